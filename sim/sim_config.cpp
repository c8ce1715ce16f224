/*
 * Fills a BusConfig from a built-in demo, an INI file or command-line option texts, checks it, and
 * writes it back as INI text. Each Apply function checks one key's value and stores it, or returns
 * the problem text. LoadBusConfig and ParseInstrumentOption split their input into keys, route
 * them to those functions and add the duplicate and address rules. CheckBus checks a bus however
 * it was assembled. BusConfigText writes every key in a form the Apply functions accept, so its
 * output loads back.
 */
#include "sim/sim_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "reading/range_table.h"
#include "sim/parse_util.h"
#include "storage/ini_file.h"

namespace zuz::sim {
namespace {

using cmdline::Problem;
using cmdline::Quoted;

// Accepts 1 to 8 hex digits with an optional 0x and no sign, as in "0x20240001"; the length limit
// keeps the value within 32 bits.
std::optional<std::uint32_t> ParseHex32(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number, decimal or 0x hex, is taken as the code itself. Otherwise the trimmed text must equal
// a range text exactly, case included, and the first row carrying that text wins.
std::optional<std::uint8_t> ParseRange(std::string_view text) {
    if (const auto code = ParseInteger(text, 0, 255)) return static_cast<std::uint8_t>(*code);
    for (const RangeRow& row : AllRanges())
        if (!row.range.empty() && row.range == Trim(text)) return row.code;
    return std::nullopt;
}

const char* FormName(ReplyForm form) {
    switch (form) {
        case ReplyForm::Short:
            return "short";
        case ReplyForm::Mixed:
            return "mixed";
        case ReplyForm::Long:
            // Long breaks out to the final return, which also covers any value outside the enum.
            break;
    }
    return "long";
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    // The output is upper-case and zero-padded to digits: Hex(0xC1, 2) gives "C1" and
    // Hex(0x20240001, 8) gives "20240001".
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

InstrumentConfig Make(const char* name, std::uint8_t address, std::uint32_t serial,
                      std::uint8_t range, std::uint8_t flags, ReplyForm form, std::int64_t delayUs,
                      const char* reading, OverloadPattern overload = {}) {
    InstrumentConfig in;
    in.name = name;
    in.address = address;
    in.serial = serial;
    in.range = range;
    in.flags = flags;
    in.form = form;
    in.responseDelayUs = delayUs;
    ParseReadingPattern(reading, in.reading);  // the demo's own texts, each a good one
    in.overload = overload;
    return in;
}

}  // namespace

// Eight instruments at distinct addresses (1, 2, 3, 5, 8, 13, 21, 34), mixing long and short
// replies; seed, baud and the faults keep their BusConfig defaults. Delays are in microseconds, so
// 2000 is 2 ms.
BusConfig DemoBus() {
    BusConfig bus;
    const auto L = ReplyForm::Long, S = ReplyForm::Short;
    // Flags: 0x20 AC; resolution code 3 is fine for long replies, 1 for short ones.
    bus.instruments = {
        Make("volts", 1, 0x20240001, 0xC1, 0x03, L, 2000, "sine 0 150000 20"),  // 2V, ±1.50000
        Make("millivolts", 2, 0x20240002, 0xC3, 0x01, S, 3000, "ramp -15000 15000 250",
             {100, 2}),                                                           // 20mV
        Make("amperes", 3, 0x20240003, 0xB6, 0x00, L, 2500, "walk 523 7 0 999"),  // 10A, 5.23
        Make("milliamperes-ac", 5, 0x20240005, 0xD7, 0x23, L, 2000,
             "sine 120000 5000 7"),  // 20mA AC
        Make("frequency", 8, 0x20240008, 0x7E, 0x01, S, 4000,
             "list 4998 5000 5001 5003 5000 4999"),  // 10KHz
        Make("ohms", 13, 0x20240013, 0xAB, 0x03, L, 3000, "walk 100000 30 99500 100500",
             {60, 3}),                                                                // 2KΩ
        Make("temperature", 21, 0x20240021, 0x6E, 0x00, S, 3500, "walk 25 1 18 35"),  // 100℃
        Make("mains-ac", 34, 0x20240034, 0xC4, 0x20, L, 2000, "sine 2200 30 5"),      // 200V AC
    };
    return bus;
}

Problem ApplyInstrumentKey(InstrumentConfig& in, std::string_view key, std::string_view value) {
    // Keys are trimmed and matched in any case; the value is trimmed before it is checked.
    const std::string k = Lower(Trim(key));
    value = Trim(value);
    if (k == "name") {
        in.name = std::string(value);
    } else if (k == "address") {
        const auto v = ParseInteger(value, 1, 255);
        if (!v) return "address " + Quoted(value) + " is not a bus address 1..255";
        in.address = static_cast<std::uint8_t>(*v);
    } else if (k == "serial") {
        const auto v = ParseHex32(value);
        if (!v) return "serial " + Quoted(value) + " is not 1 to 8 hex digits";
        in.serial = *v;
    } else if (k == "range") {
        const auto v = ParseRange(value);
        if (!v)
            return "range " + Quoted(value) +
                   " is neither a code 0..255 nor a range text like 20mV";
        in.range = *v;
    } else if (k == "flags") {
        const auto v = ParseInteger(value, 0, 255);
        if (!v) return "flags " + Quoted(value) + " is not a byte 0..255";
        in.flags = static_cast<std::uint8_t>(*v);
    } else if (k == "form") {
        const std::string v = Lower(value);
        // "32" and "16" are accepted as other words for long and short.
        if (v == "long" || v == "32")
            in.form = ReplyForm::Long;
        else if (v == "short" || v == "16")
            in.form = ReplyForm::Short;
        else if (v == "mixed")
            in.form = ReplyForm::Mixed;
        else
            return "form " + Quoted(value) + " is not long, short or mixed";
    } else if (k == "delay_ms") {
        const auto v = ParseNumber(value);
        if (!v || *v < 0 || *v > 10000) return "delay_ms " + Quoted(value) + " is not 0..10000";
        // Stored in microseconds and rounded: "2.5" gives 2500.
        in.responseDelayUs = std::llround(*v * 1000);
    } else if (k == "reading") {
        // On a bad text, the reading and overload parsers leave the instrument's pattern as it
        // was.
        if (const Problem why = ParseReadingPattern(value, in.reading))
            return "reading " + Quoted(value) + ": " + *why;
    } else if (k == "overload") {
        if (const Problem why = ParseOverloadPattern(value, in.overload))
            return "overload " + Quoted(value) + ": " + *why;
    } else {
        return "unknown instrument key " + Quoted(key) +
               " (name, address, serial, range, flags, form, delay_ms, reading, overload)";
    }
    return {};
}

Problem ApplyFaultKey(FaultRates& rates, FaultShape& shape, std::string_view key,
                      std::string_view value) {
    const std::string k = Lower(Trim(key));
    // The six rates share one 0..1 check, so they are looked up through pointers to their fields.
    const std::map<std::string, double*> rateKeys = {
        {"no_reply", &rates.noReply}, {"bad_checksum", &rates.badChecksum},
        {"split", &rates.split},      {"garbage", &rates.garbage},
        {"delayed", &rates.delayed},  {"duplicate", &rates.duplicate},
    };
    // Parsed once up front; each branch then applies its own limits.
    const auto v = ParseNumber(value);
    if (const auto it = rateKeys.find(k); it != rateKeys.end()) {
        if (!v || *v < 0 || *v > 1) return k + " " + Quoted(Trim(value)) + " is not a rate 0..1";
        *it->second = *v;
    } else if (k == "late_ms") {
        if (!v || *v < 0 || *v > 10000)
            return "late_ms " + Quoted(Trim(value)) + " is not 0..10000";
        shape.lateUs = std::llround(*v * 1000);
    } else if (k == "split_gap_ms") {
        if (!v || *v < 1 || *v > 1000)
            return "split_gap_ms " + Quoted(Trim(value)) + " is not 1..1000";
        // Stored in microseconds, so "0.5" gives 500; the 1 ms floor keeps the largest gap at 1000
        // or more.
        shape.splitGapMaxUs = std::llround(*v * 1000);
    } else {
        return "unknown fault key " + Quoted(key) +
               " (no_reply, bad_checksum, split, garbage, delayed, duplicate, late_ms, "
               "split_gap_ms)";
    }
    return {};
}

Problem ApplyBusKey(BusConfig& bus, std::string_view key, std::string_view value) {
    const std::string k = Lower(Trim(key));
    if (k == "seed") {
        // The upper bound 2^62 is also the largest magnitude that ParseInteger accepts.
        const auto v = ParseInteger(value, 0, std::int64_t{1} << 62);
        if (!v) return "seed " + Quoted(Trim(value)) + " is not a whole number >= 0";
        bus.seed = static_cast<std::uint64_t>(*v);
    } else if (k == "baud") {
        const auto v = ParseInteger(value, 50, 4000000);
        if (!v) return "baud " + Quoted(Trim(value)) + " is not a baud rate 50..4000000";
        bus.baud = static_cast<std::uint32_t>(*v);
    } else {
        return "unknown bus key " + Quoted(key) + " (seed, baud)";
    }
    return {};
}

// Reads comma-separated key=value items such as "address=7, form=short, reading=ramp 0 100 5".
// Values may hold blanks but not commas, and empty items are skipped. It starts from a default
// instrument and replaces instrument only when every item applies and an address was given.
Problem ParseInstrumentOption(std::string_view text, InstrumentConfig& instrument) {
    InstrumentConfig in;
    bool hasAddress = false;
    std::set<std::string> seen;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        // Only the first '=' splits the item, so the value keeps any later ones.
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return Quoted(item) + " is not key=value";
        }
        const std::string key = Lower(Trim(item.substr(0, eq)));
        // Keys are compared after lower-casing, so "Address" and "address" count as the same key.
        if (!seen.insert(key).second) {
            return Quoted(key) + " given twice";
        }
        if (Problem problem = ApplyInstrumentKey(in, key, item.substr(eq + 1))) return problem;
        hasAddress = hasAddress || key == "address";
    }
    if (!hasAddress) return "an instrument needs address=N";
    instrument = std::move(in);
    return {};
}

Problem LoadBusConfig(const std::string& path, BusConfig& bus) {
    // Prefixes "path:line: " to a problem, or just "path: " when line is 0 for problems that
    // concern the whole file.
    auto failAt = [&](int line, const std::string& problem) -> Problem {
        return path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + problem;
    };
    IniFile ini;
    if (const IniReadResult read = ReadIniFile(path, ini); !read.ok())
        return failAt(0, "cannot read the file: " + IniReadFailureText(path, read));
    if (const auto bad = ini.MalformedLines(); !bad.empty())
        return failAt(bad.front().first, "not a [section], key = value line or comment: " +
                                             Quoted(bad.front().second));

    // Holds one entry per instrument section: where its settings live, the line of its first key
    // for ordering and messages, and the line of its address key (0 while none has been seen).
    struct Section {
        std::size_t index;  // into bus.instruments
        int firstLine;
        int addressLine = 0;
        std::string title;
    };
    std::map<std::string, Section> instruments;
    std::set<std::pair<std::string, std::string>> seen;
    for (const IniFile::Entry& e : ini.Entries()) {
        // Section names are trimmed and lower-cased, so a section header repeated in any case
        // merges with the first one, and a key repeated across them is reported as given twice.
        const std::string section = Lower(Trim(e.section));
        const std::string key = Lower(e.key);
        if (section.empty())
            return failAt(e.line, "key " + Quoted(e.key) + " comes before any [section]");
        if (!seen.insert({section, key}).second)
            return failAt(e.line, Quoted(e.key) + " given twice in [" + e.section + "]");
        Problem problem;
        if (section == "bus") {
            problem = ApplyBusKey(bus, key, e.value);
        } else if (section == "faults") {
            problem = ApplyFaultKey(bus.faults, bus.faultShape, key, e.value);
        } else if (section.rfind("instrument", 0) == 0) {
            auto [it, added] = instruments.try_emplace(
                section, Section{bus.instruments.size(), e.line, 0, e.section});
            if (added) {
                InstrumentConfig in;
                // Drops the ten letters of "instrument" from the title as written, then any
                // leading ':', '-' or '_', so "[instrument - volts]" and "[instrument:volts]" both
                // name "volts".
                std::string_view name = Trim(std::string_view(e.section).substr(10));
                while (!name.empty() &&
                       (name.front() == ':' || name.front() == '-' || name.front() == '_'))
                    name.remove_prefix(1);
                in.name = std::string(Trim(name));
                bus.instruments.push_back(in);
            }
            problem = ApplyInstrumentKey(bus.instruments[it->second.index], key, e.value);
            if (key == "address") it->second.addressLine = e.line;
        } else {
            return failAt(e.line, "unknown section [" + e.section +
                                      "] (use [bus], [faults] or [instrument NAME])");
        }
        if (problem) return failAt(e.line, *problem);
    }

    std::map<std::uint8_t, const Section*> byAddress;
    std::vector<const Section*> inFileOrder;
    // The map is ordered by section name, so the sections are re-sorted by first line. An address
    // used twice then stays with the earlier section, and the later one is reported.
    for (const auto& [name, s] : instruments) inFileOrder.push_back(&s);
    std::sort(inFileOrder.begin(), inFileOrder.end(),
              [](auto* a, auto* b) { return a->firstLine < b->firstLine; });
    for (const Section* s : inFileOrder) {
        if (s->addressLine == 0) return failAt(s->firstLine, "[" + s->title + "] has no address");
        const std::uint8_t address = bus.instruments[s->index].address;
        const auto [it, added] = byAddress.try_emplace(address, s);
        if (!added)
            return failAt(s->addressLine, "address " + std::to_string(address) +
                                              " is already taken by [" + it->second->title + "]");
    }
    // Counts every instrument in bus, including any it held before the file was read.
    if (bus.instruments.empty())
        return failAt(0, "no [instrument NAME] section: the bus would be empty");
    return {};
}

// "5:10:2.5" gives address 5, fromUs 10000000 and untilUs 12500000. The 1e9 s limits keep the
// microsecond values far inside int64_t, and fractions of a microsecond are truncated.
Problem ParseSilenceOption(std::string_view text, Silence& silence) {
    const std::size_t first = text.find(':');
    // The second colon is searched for only after a first one was found. The third field takes the
    // rest of the text, so an extra colon makes it fail to parse.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return "is not ADDR:FROM_S:FOR_S";
    const auto address = ParseInteger(text.substr(0, first), 1, 255);
    const auto from = ParseNumber(text.substr(first + 1, second - first - 1));
    const auto length = ParseNumber(text.substr(second + 1));
    if (!address) return "the address is not 1..255";
    if (!from || !length || *from < 0 || *length <= 0 || *from > 1e9 || *length > 1e9)
        return "FROM_S must be 0 or more and FOR_S above 0 seconds";
    silence.address = static_cast<std::uint8_t>(*address);
    silence.fromUs = static_cast<std::int64_t>(*from * 1e6);
    silence.untilUs = silence.fromUs + static_cast<std::int64_t>(*length * 1e6);
    return {};
}

Problem CheckBus(const BusConfig& bus) {
    if (bus.instruments.empty()) return "no instrument on the bus";
    std::set<std::uint8_t> addresses;
    // set::insert fails on the second instrument at an address, and that instrument's address is
    // the one reported.
    for (const auto& in : bus.instruments)
        if (!addresses.insert(in.address).second)
            return "two instruments at address " + std::to_string(in.address);
    return {};
}

std::string BusConfigText(const BusConfig& bus) {
    // %g writes up to six significant digits, so 2000 microseconds prints as "2" and 0.05 as
    // "0.05".
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    std::string text = "[bus]\nseed = " + std::to_string(bus.seed) +
                       "\nbaud = " + std::to_string(bus.baud) + "\n\n";
    const FaultRates& f = bus.faults;
    text += "[faults]\nno_reply = " + number(f.noReply) +
            "\nbad_checksum = " + number(f.badChecksum) + "\nsplit = " + number(f.split) +
            "\ngarbage = " + number(f.garbage) + "\ndelayed = " + number(f.delayed) +
            "\nduplicate = " + number(f.duplicate) +
            "\nlate_ms = " + number(bus.faultShape.lateUs / 1000.0) +
            "\nsplit_gap_ms = " + number(bus.faultShape.splitGapMaxUs / 1000.0) + "\n";
    // Unnamed instruments are numbered 1, 2, ... in bus order. Two instruments that share a name
    // would load back as one section and fail as keys given twice.
    int unnamed = 0;
    for (const auto& in : bus.instruments) {
        const RangeRow* row = FindRange(in.range);
        // A name that would not read back as a section name loses the offending characters.
        std::string name = in.name.empty() ? std::to_string(++unnamed) : in.name;
        for (char& ch : name)
            if (ch == ']' || ch == '\r' || ch == '\n') ch = '_';
        text += "\n[instrument " + name + "]\n";
        text += "address = " + std::to_string(in.address) + "\n";
        text += "serial = " + Hex(in.serial, 8) + "\n";
        // A range text names one code only when no other code shares it (the temperature codes do).
        int sharing = 0;
        // sharing counts the rows that carry this code's range text. It stays 0 when the code has
        // no row or no text, and it can be 1 only when row is set, so the dereference below
        // happens only then.
        if (row && !row->range.empty())
            for (const RangeRow& r : AllRanges()) sharing += r.range == row->range;
        text +=
            "range = " + (sharing == 1 ? std::string(row->range) : "0x" + Hex(in.range, 2)) + "\n";
        // Flags go out as 0x hex, which ParseInteger reads back.
        text += "flags = 0x" + Hex(in.flags, 2) + "\n";
        text += std::string("form = ") + FormName(in.form) + "\n";
        text += "delay_ms = " + number(in.responseDelayUs / 1000.0) + "\n";
        text += "reading = " + ReadingPatternText(in.reading) + "\n";
        // Overload is written only when set, since every = 0 is the default and means never.
        if (in.overload.every != 0)
            text += "overload = " + std::to_string(in.overload.every) + " " +
                    std::to_string(in.overload.length) + "\n";
    }
    return text;
}

}  // namespace zuz::sim
