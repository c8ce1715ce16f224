// The simulator's configuration: the built-in demo bus, the INI file, and the command-line
// forms of an instrument.
//
// File format (names ignore letter case; ';' or '#' start a comment line):
//   [bus]         seed = N, baud = N
//   [faults]      no_reply, bad_checksum, split, garbage, delayed, duplicate = rate 0..1;
//                 late_ms = extra delay of a delayed reply; split_gap_ms = longest gap in a split
//   [instrument NAME]   one section per instrument (any section whose name starts with
//                 "instrument"): address (required, 1..255), serial (hex), range (code or range
//                 text such as "20mV"), flags, form (long|short), delay_ms, reading, overload
// The reading and overload texts are described in reading_generator.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/command_line.h"
#include "sim/bus_simulator.h"

namespace zuz::sim {

// Eight instruments at addresses 1, 2, 3, 5, 8, 13, 21 and 34 covering volts, millivolts,
// amperes, milliamperes, kilohertz, ohms and degrees, AC and DC, fine and standard resolution,
// long and short replies, with overloads now and then. No faults.
BusConfig DemoBus();

// Each refuses what the user wrote with what is wrong with it, in a line that quotes the words at
// fault (cmdline::Problem; nothing when all is well): the simulator prints it as it is.

// One key of an instrument (file) or of the --instrument option: the key is unknown or the
// value wrong.
cmdline::Problem ApplyInstrumentKey(InstrumentConfig& instrument, std::string_view key,
                                    std::string_view value);
// One key of the [faults] section or a fault option (same names).
cmdline::Problem ApplyFaultKey(FaultRates& rates, FaultShape& shape, std::string_view key,
                               std::string_view value);
// One key of the [bus] section.
cmdline::Problem ApplyBusKey(BusConfig& bus, std::string_view key, std::string_view value);

// "address=5,range=20mV,form=short,reading=sine 0 1000 5": the instrument keys, comma-separated,
// into `instrument` (unchanged when refused).
cmdline::Problem ParseInstrumentOption(std::string_view text, InstrumentConfig& instrument);

// "ADDR:FROM_S:FOR_S" of --silent: the instrument at ADDR answers nothing from FROM_S seconds
// after the start for FOR_S seconds (decimals allowed). `silence` is unchanged when refused.
cmdline::Problem ParseSilenceOption(std::string_view text, Silence& silence);

// Reads a configuration file into `bus` (which starts empty of instruments). Refused with
// "FILE:LINE: problem" (or "FILE: problem" when no line is to blame).
cmdline::Problem LoadBusConfig(const std::string& path, BusConfig& bus);

// Problems that no single key shows: no instrument, two instruments at one address.
cmdline::Problem CheckBus(const BusConfig& bus);

// The configuration as a file text that LoadBusConfig reads back to the same bus.
std::string BusConfigText(const BusConfig& bus);

}  // namespace zuz::sim
