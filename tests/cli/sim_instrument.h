// An instrument of the simulator as the logger's end-to-end tests set it up (one constant
// reading), with its --instrument option and the texts a panel shows for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "reading/channel_reading.h"

namespace zuz::test {

struct Instrument {
    int address;
    const char* serial;
    std::uint8_t range;
    const char* rangeName;
    std::uint8_t flags;
    bool shortForm;
    int reading;

    std::string Option() const {
        char flagText[8];
        std::snprintf(flagText, sizeof flagText, "0x%02X", flags);
        return "address=" + std::to_string(address) + ",serial=" + serial + ",range=" + rangeName +
               ",flags=" + flagText + ",form=" + (shortForm ? "short" : "long") +
               ",reading=constant " + std::to_string(reading);
    }
    ChannelReading Panel() const {
        ChannelReading c;
        c.SetFlags(flags);
        c.SetRange(range);
        c.SetSerialNo(std::uint32_t(std::stoul(serial, nullptr, 16)));
        if (shortForm)
            c.SetValue16(std::int16_t(reading));
        else
            c.SetValue32(reading);
        return c;
    }
};

}  // namespace zuz::test
