#include "publish/consumer_units.h"

#include <array>

namespace zuz::publish {
namespace {

struct UnitRow {
    std::string_view panel;
    ConsumerUnit consumer;
};

// Every unit text of the range table. Home Assistant's classes take V and mV (voltage), A and mA
// (current), kHz (frequency) and °C (temperature); it has no class for resistance, and its
// current class knows no μA, so those go without one. "μ" is U+03BC, as Unicode recommends for
// the prefix; "Ω" stays U+03A9; "°C" is U+00B0 and C, not the single-character "℃" U+2103.
constexpr std::array kUnits = std::to_array<UnitRow>({
    {"V", {"V", "voltage"}},
    {"mV", {"mV", "voltage"}},
    {"A", {"A", "current"}},
    {"mA", {"mA", "current"}},
    {"uA", {"μA", ""}},
    {"KHz", {"kHz", "frequency"}},
    {"Ω", {"Ω", ""}},
    {"KΩ", {"kΩ", ""}},
    {"MΩ", {"MΩ", ""}},
    {"℃", {"°C", "temperature"}},
});

}  // namespace

ConsumerUnit ConsumerUnitOf(std::string_view panelUnit) {
    for (const UnitRow& row : kUnits)
        if (row.panel == panelUnit) return row.consumer;
    return {panelUnit, ""};
}

}  // namespace zuz::publish
