// The unit a consumer of our payloads is given beside the panel's own unit text. The panels
// write units as the instruments' front plates do ("KHz", "KΩ", "℃", "uA"); MQTT consumers such
// as Home Assistant expect SI spellings ("kHz", "kΩ", "°C", "μA") and, for Home Assistant, a
// device class that says what is measured. The number is never rescaled: the SI unit is the unit
// the panel's number is in, only spelt as SI spells it.
#pragma once

#include <string_view>

namespace zuz::publish {

struct ConsumerUnit {
    std::string_view si;           // the SI spelling of the panel's unit
    std::string_view deviceClass;  // Home Assistant's sensor device class; empty: none fits
};

// The SI spelling and device class of a panel's unit text. A unit we do not know is passed on
// as it is, without a device class (Home Assistant refuses a class with a unit it does not
// know for it, but takes any unit without one).
ConsumerUnit ConsumerUnitOf(std::string_view panelUnit);

}  // namespace zuz::publish
