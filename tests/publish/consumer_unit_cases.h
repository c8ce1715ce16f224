// What every unit of the range table is for consumers, written out apart from the code: the SI
// spelling and Home Assistant's sensor device class (empty: Home Assistant has none that takes
// the unit: no class for resistance, none for μA in its current class).
#pragma once

#include <string_view>

namespace zuz::publish {

struct ConsumerUnitCase {
    std::string_view panel, si, deviceClass;
};

inline constexpr ConsumerUnitCase kConsumerUnitCases[] = {
    {"V", "V", "voltage"}, {"mV", "mV", "voltage"},
    {"A", "A", "current"}, {"mA", "mA", "current"},
    {"uA", "μA", ""},      {"KHz", "kHz", "frequency"},
    {"Ω", "Ω", ""},        {"KΩ", "kΩ", ""},
    {"MΩ", "MΩ", ""},      {"℃", "°C", "temperature"},
};

}  // namespace zuz::publish
