/*
 * Turns zuzavadi-log's arguments into LoggerOptions and holds its help text. ParseLoggerArguments
 * builds a table of cmdline::Option entries whose closures check each value, write it into a local
 * LoggerOptions and note the option's name in `given`. cmdline::ParseCommandLine runs those
 * closures. Checks that involve several options (the standalone actions, the missing --port,
 * --rotate without --record and the like) run afterwards. Only a set that passes all of them is
 * moved into `parsed`, which is left untouched on any refusal. The helpers above parse unsigned
 * decimals, seconds with up to three decimals, blank-separated words and --alarm's colon fields.
 */
#include "cli/logger_options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cmdline/command_line.h"
#include "core/monitor_core.h"  // the baud list and the channel counts
#include "core/status_text.h"
#include "publish/broker_url.h"
#include "publish/metrics_address.h"
#include "storage/alarm_limit_keys.h"

namespace zuz::cli {
namespace {

// The same bound caps --duration, --give-up-after, --summary and --stats, and the whole-seconds
// part of any value read by ParseSecondsAsMs. In milliseconds it is 10^12, far inside long long.
constexpr long long kMaxDurationSeconds = 1000000000LL;  // about 31 years: keeps ms in range

// The words quoted come from the command line: escaped, so that the message stays one line.
cmdline::Problem Refuse(const std::string& what) {
    // The whole message, including the program name, is escaped, so a control character typed in
    // an argument cannot break it into several lines.
    return EscapeControls(cmdline::UsageMessage("zuzavadi-log", what));
}

// Whole seconds above the limit ("9999999999", "1000000000.5"): worth saying what the limit is.
bool AboveDurationLimit(std::string_view text) {
    // Lets a number that is merely too large get a message naming the limit, rather than the
    // generic "not a number" from ParseSecondsAsMs. Example: "1000000000.5" has a whole part equal
    // to the limit and a nonzero fraction, so it is above. "1000000000.000" is not. Text with
    // non-digits returns false and is left to the later parse.
    const std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    const std::string limit = std::to_string(kMaxDurationSeconds);
    if (whole.size() != limit.size()) return whole.size() > limit.size();
    // Digit strings of equal length compare lexicographically exactly as they compare as numbers.
    // Example: "1000000001" is greater than "1000000000".
    if (whole != limit) return whole > std::string_view(limit);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return fraction.find_first_not_of('0') != std::string_view::npos;
}

// Plain decimal digits only: no sign, no blanks, no base prefix. Nullopt for anything else or
// for a value above `limit`.
std::optional<unsigned long long> ParseUnsigned(std::string_view text, unsigned long long limit) {
    // Every 19-digit decimal is below 2^64, so value * 10 + digit cannot wrap. A 20-digit text is
    // refused before the limit is even compared.
    if (text.empty() || text.size() > 19) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    // The limit is tested only on the finished value. Leading zeros are accepted, so "007" is 7.
    if (value > limit) return std::nullopt;
    return value;
}

// Seconds with up to three decimals ("90", "2.5", "0.250"), as milliseconds.
std::optional<long long> ParseSecondsAsMs(std::string_view text) {
    // Example: "2.5" gives 2 * 1000 + 5 scaled to 500, which is 2500 ms. "0.250" gives 250 ms.
    // "1." and "1.2345" are refused by the fraction's length. ".5" is refused because its empty
    // whole part fails ParseUnsigned. The largest result is 10^12 + 999.
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3))
        return std::nullopt;
    const auto seconds = ParseUnsigned(whole, kMaxDurationSeconds);
    if (!seconds) return std::nullopt;
    long long ms = static_cast<long long>(*seconds) * 1000;
    if (!fraction.empty()) {
        const auto digits = ParseUnsigned(fraction, 999);
        if (!digits) return std::nullopt;
        long long scaled = static_cast<long long>(*digits);
        // Each missing decimal place multiplies by 10, so one digit counts tenths and two count
        // hundredths.
        for (std::size_t i = fraction.size(); i < 3; ++i) scaled *= 10;
        ms += scaled;
    }
    return ms;
}

// Formats an array such as kBaudRates or kChannelCounts into a message, with each element read as
// unsigned and separated by ", ".
template <typename T, std::size_t N>
std::string JoinList(const T (&values)[N]) {
    std::string out;
    for (unsigned v : values) {
        if (!out.empty()) out += ", ";
        out += std::to_string(v);
    }
    return out;
}

// The words of a value split at blanks (space, tab); empty words are dropped.
std::vector<std::string> SplitAtBlanks(std::string_view text) {
    // Example: "notify  -x\tnow" gives "notify", "-x" and "now". at = end + 1 steps over one
    // separator, and a run of separators only yields empty words, which are skipped. There is no
    // quoting, so no word can hold a blank.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        if (end > at) words.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// "CH:LOW:HIGH[:HYST[:DELAY_S]]" into `alarm`, or the few words on what is wrong (and `alarm`
// is unchanged); the channel's range is checked once --channels is known.
cmdline::Problem ParseAlarmOption(std::string_view text, AlarmOption& alarm) {
    // Splits at every colon, keeping empty fields. Example: "3::850" gives "3", "" and "850", and
    // "1:0:100:" gives four fields, the last one empty. With no further colon, substr(at, npos)
    // takes the rest of the text.
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 5) return "is not CH:LOW:HIGH[:HYST[:DELAY_S]]";
    AlarmOption option;
    const auto channel = ParseUnsigned(parts[0], kMaxChannels);
    if (!channel || *channel == 0) return "has no channel from 1 to 20 before the first ':'";
    option.channel = unsigned(*channel);
    // Empty: that side has no limit.
    const auto limit = [](std::string_view part, std::optional<double>& out) {
        if (part.empty()) return true;
        out = AlarmNumberFromText(part);
        return out.has_value();
    };
    if (!limit(parts[1], option.limits.low)) return "has a LOW that is not a number";
    if (!limit(parts[2], option.limits.high)) return "has a HIGH that is not a number";
    if (!option.limits.Watched()) return "gives neither LOW nor HIGH";
    // Equal LOW and HIGH are refused too, because there would be no value inside the limits.
    if (option.limits.low && option.limits.high && *option.limits.low >= *option.limits.high)
        return "has a LOW that is not below HIGH";
    // A missing or empty HYST field keeps the hysteresis of a default-built AlarmOption. A
    // negative value is refused.
    if (parts.size() > 3 && !parts[3].empty()) {
        const auto h = AlarmNumberFromText(parts[3]);
        if (!h || *h < 0) return "has a HYST that is not a number of 0 or more";
        option.limits.hysteresis = *h;
    }
    // DELAY_S goes through ParseSecondsAsMs, so up to three decimals are allowed, and it must not
    // exceed kMaxAlarmDelayMs.
    if (parts.size() > 4 && !parts[4].empty()) {
        const auto ms = ParseSecondsAsMs(parts[4]);
        if (!ms || *ms > kMaxAlarmDelayMs)
            return "has a DELAY_S that is not a number of seconds from 0 to 86400";
        option.limits.onDelayMs = *ms;
    }
    // Everything is built in a local and copied only on success, which keeps `alarm` unchanged
    // after any refusal.
    alarm = option;
    return std::nullopt;
}

}  // namespace

cmdline::Problem ParseLoggerArguments(const std::vector<std::string>& arguments,
                                      LoggerOptions& parsed) {
    // A help request wins over every other argument: parsed is reset to defaults with only the
    // Help action set.
    if (cmdline::AsksForHelp(arguments)) {
        parsed = LoggerOptions{};
        parsed.action = LoggerOptions::Action::Help;
        return std::nullopt;
    }

    using cmdline::Problem;
    using cmdline::Quoted;
    LoggerOptions options;
    // Every run of a handler appends its name, repeats included. So given.size() > 1 also catches
    // "--version --version", and named() checks whether an option was typed at all, not only what
    // value it left.
    std::vector<std::string_view> given;  // the options used, for the ones that stand alone
    // Builds an option whose handler ignores its value argument, records the name and runs `set`.
    auto flag = [&](std::string_view name, auto set) {
        return cmdline::Option{name, 0, false, false, [&given, name, set](const std::string&) {
                                   given.push_back(name);
                                   set();
                                   return Problem();
                               }};
    };
    // Builds an option whose handler passes the value to `set` and returns whatever Problem it
    // gives. Options that accept any value return an empty Problem.
    auto valued = [&](std::string_view name, auto set) {
        return cmdline::Option{name, 0, true, false, [&given, name, set](const std::string& v) {
                                   given.push_back(name);
                                   return Problem(set(v));
                               }};
    };
    // A period in whole seconds, 0 for none (--summary, --stats).
    auto wholeSeconds = [](std::string_view name, unsigned long long* target) {
        return [name, target](const std::string& v) -> Problem {
            const auto seconds = ParseUnsigned(v, kMaxDurationSeconds);
            if (!seconds)
                return std::string(name) + " " + Quoted(v) +
                       " is not a whole number of seconds from 0 to " +
                       std::to_string(kMaxDurationSeconds);
            *target = *seconds;
            return std::nullopt;
        };
    };
    const std::vector<cmdline::Option> table = {
        valued("--port",
               [&](const std::string& v) {
                   options.port = v;
                   return Problem();
               }),
        valued("--baud",
               [&](const std::string& v) -> Problem {
                   // The 1 << 30 bound only limits the parse. The rate must then be one of
                   // kBaudRates, which the message lists.
                   const auto rate = ParseUnsigned(v, 1u << 30);
                   if (!rate || std::find(std::begin(kBaudRates), std::end(kBaudRates), *rate) ==
                                    std::end(kBaudRates))
                       return "--baud " + Quoted(v) + " is not one of " + JoinList(kBaudRates);
                   options.baudRate = unsigned(*rate);
                   return std::nullopt;
               }),
        valued("--poll",
               [&](const std::string& v) -> Problem {
                   if (v == "fast")
                       options.pollFast = true;
                   else if (v == "schedule")
                       options.pollFast = false;
                   else
                       return "--poll " + Quoted(v) + " is not fast or schedule";
                   return std::nullopt;
               }),
        valued("--poll-interval",
               [&](const std::string& v) -> Problem {
                   // 0 passes ParseUnsigned and is refused here, because a schedule tick must be
                   // at least 1 ms.
                   const auto ms = ParseUnsigned(v, 1000);
                   if (!ms || *ms == 0)
                       return "--poll-interval " + Quoted(v) +
                              " is not a whole number of milliseconds from 1 to 1000";
                   options.pollIntervalMs = unsigned(*ms);
                   return std::nullopt;
               }),
        valued("--channels",
               [&](const std::string& v) -> Problem {
                   // The 1000 bound only limits the parse. IsValidChannelCount then accepts only
                   // the listed counts.
                   const auto count = ParseUnsigned(v, 1000);
                   if (!count || !IsValidChannelCount(unsigned(*count)))
                       return "--channels " + Quoted(v) + " is not one of " +
                              JoinList(kChannelCounts);
                   options.channelCount = unsigned(*count);
                   return std::nullopt;
               }),
        flag("--fixed", [&] { options.fixedAddresses = true; }),
        valued("--record",
               [&](const std::string& v) {
                   // "auto" is stored as an engaged but empty path, meaning an automatic name,
                   // while an absent optional means no recording. So "--record auto" satisfies the
                   // --rotate check below, and RecordPathProblem treats the empty path as free.
                   options.recordPath = v == "auto" ? std::string() : v;
                   return Problem();
               }),
        valued("--interval",
               [&](const std::string& v) -> Problem {
                   // 0 is allowed and means one row per rotation, so the range is 0 to 255.
                   const auto seconds = ParseUnsigned(v, 255);
                   if (!seconds)
                       return "--interval " + Quoted(v) +
                              " is not a whole number of seconds from 0 to 255";
                   options.saveInterval = unsigned(*seconds);
                   return std::nullopt;
               }),
        valued("--rotate",
               [&](const std::string& v) -> Problem {
                   if (v == "hourly")
                       options.rotate = RecordingPeriod::Hour;
                   else if (v == "daily")
                       options.rotate = RecordingPeriod::Day;
                   else
                       return "--rotate " + Quoted(v) + " is not hourly or daily";
                   return std::nullopt;
               }),
        valued("--duration",
               [&](const std::string& v) -> Problem {
                   // The limit test comes first so that a huge value gets the message naming the
                   // limit. Zero is refused after parsing, so "0" and "0.000" both fail.
                   if (AboveDurationLimit(v))
                       return "--duration " + Quoted(v) + " is above the limit of " +
                              std::to_string(kMaxDurationSeconds) + " seconds";
                   const auto ms = ParseSecondsAsMs(v);
                   if (!ms || *ms == 0)
                       return "--duration " + Quoted(v) + " is not a number of seconds above 0";
                   options.durationMs = *ms;
                   return std::nullopt;
               }),
        flag("--print", [&] { options.printReadings = true; }),
        flag("--debug", [&] { options.debugFrames = true; }),
        valued("--format",
               [&](const std::string& v) -> Problem {
                   if (v == "text")
                       options.format = LogFormat::Text;
                   else if (v == "json")
                       options.format = LogFormat::Json;
                   else
                       return "--format " + Quoted(v) + " is not text or json";
                   return std::nullopt;
               }),
        valued("--summary", wholeSeconds("--summary", &options.summarySeconds)),
        valued("--stats", wholeSeconds("--stats", &options.statsSeconds)),
        flag("--reconnect", [&] { options.reconnect = true; }),
        flag("--no-reconnect", [&] { options.reconnect = false; }),
        valued("--give-up-after",
               [&](const std::string& v) -> Problem {
                   // Uses the same two-step check as --duration: the limit message first, then the
                   // requirement that the value be above 0.
                   if (AboveDurationLimit(v))
                       return "--give-up-after " + Quoted(v) + " is above the limit of " +
                              std::to_string(kMaxDurationSeconds) + " seconds";
                   const auto ms = ParseSecondsAsMs(v);
                   if (!ms || *ms == 0)
                       return "--give-up-after " + Quoted(v) +
                              " is not a number of seconds above 0";
                   options.giveUpAfterMs = *ms;
                   return std::nullopt;
               }),
        valued("--mqtt",
               [&](const std::string& v) -> Problem {
                   // The URL is parsed only to check it, and the raw text is stored. The error
                   // message quotes the URL without its password, so the password never reaches
                   // the terminal or the journal.
                   publish::BrokerAddress address;
                   if (const Problem why = publish::ParseBrokerUrl(v, address))
                       return "--mqtt " + Quoted(publish::UrlWithoutPassword(v)) + " " + *why;
                   options.mqtt.url = v;
                   return std::nullopt;
               }),
        valued("--mqtt-ca",
               [&](const std::string& v) {
                   options.mqtt.caFile = v;
                   return Problem();
               }),
        valued("--mqtt-auth",
               [&](const std::string& v) {
                   options.mqtt.authFile = v;
                   return Problem();
               }),
        valued("--mqtt-topic",
               [&](const std::string& v) -> Problem {
                   // The prefix is checked here. An empty prefix is replaced by the default only
                   // after all options are read, and only when --mqtt is given.
                   if (!publish::IsUsableTopicPrefix(v))
                       return "--mqtt-topic " + Quoted(v) +
                              " may not hold '#' or '+' nor begin or end with '/'";
                   options.mqtt.topicPrefix = v;
                   return std::nullopt;
               }),
        flag("--mqtt-discovery", [&] { options.mqtt.discovery = true; }),
        valued("--metrics",
               [&](const std::string& v) -> Problem {
                   // The address is parsed straight into options.metrics, so a refusal can leave
                   // that field partly set. The whole parse is then refused and `parsed` is never
                   // touched.
                   if (const Problem why = publish::ParseMetricsAddress(v, options.metrics))
                       return "--metrics " + Quoted(v) + " " + *why;
                   return std::nullopt;
               }),
        cmdline::Option{"--alarm", 0, true, true,
                        [&](const std::string& v) -> Problem {
                            // --alarm is built without `valued`, so it records its own name. A
                            // channel named twice is refused whatever the limits. The channel's
                            // range against --channels is checked only after every option is read.
                            given.push_back("--alarm");
                            AlarmOption option;
                            if (const Problem why = ParseAlarmOption(v, option))
                                return "--alarm " + Quoted(v) + " " + *why;
                            for (const AlarmOption& other : options.alarms)
                                if (other.channel == option.channel)
                                    return "--alarm " + Quoted(v) + " names channel " +
                                           std::to_string(option.channel) + " again";
                            options.alarms.push_back(option);
                            return std::nullopt;
                        }},
        valued("--on-alarm",
               [&](const std::string& v) -> Problem {
                   // A value made only of blanks splits into no words and is refused.
                   options.onAlarm = SplitAtBlanks(v);
                   if (options.onAlarm.empty())
                       return "--on-alarm " + Quoted(v) + " names no program";
                   return std::nullopt;
               }),
        valued("--config",
               [&](const std::string& v) {
                   // --config and --check-config each set the action. Combining them with any
                   // other option is refused below by the standalone check.
                   options.action = LoggerOptions::Action::RunCabinet;
                   options.configFile = v;
                   return Problem();
               }),
        valued("--check-config",
               [&](const std::string& v) {
                   options.action = LoggerOptions::Action::CheckCabinet;
                   options.configFile = v;
                   return Problem();
               }),
        flag("--list-ports", [&] { options.action = LoggerOptions::Action::ListPorts; }),
        flag("--version", [&] { options.action = LoggerOptions::Action::Version; }),
    };
    // Parsing stops at the first Problem from the table or from a handler, and that Problem
    // becomes the whole message.
    if (const Problem problem = cmdline::ParseCommandLine(table, arguments))
        return Refuse(*problem);

    // Every action other than Run must stand alone. Example: "--config cab.toml --duration 5"
    // leaves 2 names in `given` and gets "--config stands alone". "--list-ports" is the name used
    // when the action is ListPorts.
    if (options.action != LoggerOptions::Action::Run) {
        if (given.size() > 1) {
            const char* alone = "--list-ports";
            if (options.action == LoggerOptions::Action::Version) alone = "--version";
            if (options.action == LoggerOptions::Action::RunCabinet) alone = "--config";
            if (options.action == LoggerOptions::Action::CheckCabinet) alone = "--check-config";
            return Refuse(std::string(alone) + " stands alone, without other options");
        }
        parsed = std::move(options);
        return std::nullopt;
    }
    // The checks after this point run in order, and the first one that fails is the one reported.
    if (options.port.empty()) return Refuse("--port DEVICE is missing");
    if (options.rotate != RecordingPeriod::None && !options.recordPath)
        return Refuse("--rotate needs --record");
    const auto named = [&](std::string_view name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    // Both given is refused whatever their order, even though the later one would otherwise decide
    // the setting.
    if (named("--reconnect") && named("--no-reconnect"))
        return Refuse("--reconnect and --no-reconnect contradict each other");
    // Because this check uses the final channelCount, "--alarm 5:0:1 --channels 8" and the reverse
    // order behave the same.
    for (const AlarmOption& alarm : options.alarms)
        if (alarm.channel > options.channelCount)
            return Refuse("--alarm names channel " + std::to_string(alarm.channel) +
                          ", beyond --channels " + std::to_string(options.channelCount));
    // A command to run on alarms needs limits to come from somewhere: an --alarm, or the
    // Settings.ini limits that --fixed reads.
    if (!options.onAlarm.empty() && options.alarms.empty() && !options.fixedAddresses)
        return Refuse("--on-alarm needs --alarm or the limits of --fixed");
    // giveUpAfterMs is set only by --give-up-after, so this refuses combining it with
    // --no-reconnect.
    if (options.giveUpAfterMs && !options.reconnect)
        return Refuse("--give-up-after needs reconnecting (not with --no-reconnect)");
    // Each MQTT sub-option is refused on its own name when no --mqtt URL was given. A CA file with
    // a non-TLS URL is refused separately.
    if (options.mqtt.url.empty()) {
        for (const std::string_view name :
             {"--mqtt-ca", "--mqtt-auth", "--mqtt-topic", "--mqtt-discovery"})
            if (named(name)) return Refuse(std::string(name) + " needs --mqtt URL");
    } else if (publish::CaFileWithoutTls(options.mqtt)) {
        return Refuse("--mqtt-ca needs an mqtts:// address");
    }
    // The default prefix is filled in last, so the value that --mqtt-topic checked is never
    // overwritten when one was given.
    if (!options.mqtt.url.empty() && options.mqtt.topicPrefix.empty())
        options.mqtt.topicPrefix = publish::DefaultTopicPrefix();
    parsed = std::move(options);
    return std::nullopt;
}

// The limits stated here repeat those in the checks above and in logger.h: 1 to 1000 ms for
// --poll-interval, 0 to 255 for --interval, 1000000000 s for --duration, and 4 commands, 60 s and
// 2 s for --on-alarm. A change on either side needs the same change on the other.
std::string LoggerUsageText() {
    // The usage lines and the "Options:" heading are in the form help2man reads: the man page's
    // SYNOPSIS and OPTIONS are made from this text.
    return "Usage: zuzavadi-log --port DEVICE [OPTION]...\n"
           "  or:  zuzavadi-log --config FILE | --check-config FILE\n"
           "  or:  zuzavadi-log --list-ports | --help | --version\n"
           "\n"
           "Connects to the master controller on DEVICE (8N1), finds the instruments and reads "
           "them\n"
           "in an endless rotation, as the window's Connect does. Every status text is printed on\n"
           "stdout as \"YYYY-mm-dd HH:MM:SS -- text\"; under journald each goes to the journal\n"
           "with its priority and the fields ZUZAVADI_BUS, ZUZAVADI_EVENT, ZUZAVADI_CHANNEL.\n"
           "\n"
           "Options:\n"
           "  --port DEVICE      the serial device, e.g. /dev/ttyUSB0 or, for a USB adapter that\n"
           "                     may come back under another number, its /dev/serial/by-id/ name\n"
           "                     (see --list-ports)\n"
           "  --baud RATE        line speed (default 115200)\n"
           "  --channels N       number of channels (default 2); the scan stops at N instruments\n"
           "  --poll MODE        schedule (default): one request per tick of --poll-interval;\n"
           "                     fast: the next request as soon as a reply is in, or after a\n"
           "                     reply time-out from the line speed and the measured turn-around\n"
           "  --poll-interval MS the schedule's tick, 1 to 1000 ms (default 50; one instrument\n"
           "                     alone: twice it), never shorter than a reply can take\n"
           "  --fixed            probe the addresses listed in Settings.ini in the working\n"
           "                     directory instead of scanning (their remarks go to the header)\n"
           "  --record PATH      record to PATH (CSV, GB18030) once finding is over; PATH must be\n"
           "                     new or an empty file, and is created then; 'auto' makes the\n"
           "                     automatic name SampleYYYYmmddHHMMSS.csv in the working\n"
           "                     directory. A row is on the disk (fdatasync) before it counts\n"
           "                     as stored\n"
           "  --interval S       one row every S seconds (1..255); 0 (default) one row per "
           "rotation\n"
           "  --rotate P         with --record: a new file each local hour or day (P: hourly or\n"
           "                     daily), named with the period's start: PATH-YYYY-mm-dd_HH.csv or\n"
           "                     PATH-YYYY-mm-dd.csv, automatic names SampleYYYYmmddHH0000.csv;\n"
           "                     a name that is taken gets -2, -3 ...\n"
           "  --duration S       end after S seconds (decimals allowed, at most 1000000000);\n"
           "                     default: run until SIGINT or SIGTERM\n"
           "  --print            also print one line per reading: time, channel, title, value, "
           "unit\n"
           "  --format F         text (default) or json: one JSON object a line on stdout for\n"
           "                     every reading (with --print) and event (kind: reading, stale,\n"
           "                     alarm, found, status, lost, recovered, summary); the status\n"
           "                     lines then go to stderr as text\n"
           "  --summary S        every S seconds one line: rows stored, readings per second,\n"
           "                     channels without a fresh value, warnings and errors since the\n"
           "                     last one; no line per row stored then. 0 (default): none\n"
           "  --stats S          every S seconds and at the end one line of the bus's figures\n"
           "                     since connecting: requests, replies, time-outs, bad frames,\n"
           "                     late replies given back, reply latency (median and 99th\n"
           "                     percentile of the latest 1024), readings per second (latest\n"
           "                     10 s); with --mqtt also on PREFIX/stats (every 10 s without\n"
           "                     --stats). 0 (default): none, but --print says it at the end\n"
           "  --debug            print every frame sent (->) and received (<-) on stderr, as hex\n"
           "                     with the time: HH:MM:SS.mmm -> AA 55 04 FE 01 80 01 83\n"
           "  --reconnect        (default) when the port is lost, reopen it by the same name\n"
           "                     once a second; rows stop meanwhile, a row of empty fields\n"
           "                     marks the gap\n"
           "  --no-reconnect     end when the port is lost (exit status 1)\n"
           "  --give-up-after S  end (exit status 1) when a lost port has not come back in S\n"
           "                     seconds; default: keep trying\n"
           "  --mqtt URL         also publish to an MQTT broker: mqtt://HOST[:PORT] (1883) or\n"
           "                     mqtts://HOST[:PORT] (TLS, 8883); readings wait in memory while\n"
           "                     the broker is unreachable (polling never waits for it), and it\n"
           "                     is tried again after 1, 2, 4 ... s, at most 30 apart\n"
           "  --mqtt-ca FILE     the CA certificate that signed the broker's (mqtts://)\n"
           "  --mqtt-auth FILE   user name (first line) and password (second line), a regular\n"
           "                     file of at most 64 KiB that only its owner should read; without\n"
           "                     it ZUZAVADI_MQTT_USER and ZUZAVADI_MQTT_PASSWORD are used if set\n"
           "  --mqtt-topic P     topic prefix (default zuzavadi/<hostname>): P/status,\n"
           "                     P/<channel>/description, P/<channel>/reading\n"
           "  --mqtt-discovery   also send Home Assistant discovery configs\n"
           "  --metrics [ADDRESS:]PORT\n"
           "                     serve Prometheus metrics on http://ADDRESS:PORT/metrics: each\n"
           "                     channel's last value, age, stale, overload and alarm, the bus's\n"
           "                     figures (as --stats), whether it is up, the rows stored. A bare\n"
           "                     PORT listens on 127.0.0.1 only; ADDRESS is numeric: 0.0.0.0 or\n"
           "                     a.b.c.d, [::] or [IPv6]\n"
           "  --alarm CH:LOW:HIGH[:HYST[:DELAY_S]]\n"
           "                     watch channel CH (1..N): an alarm when its value, in the unit\n"
           "                     its panel shows, goes below LOW or above HIGH (leave one empty\n"
           "                     for a one-sided limit: 3::850), when it overloads, or when its\n"
           "                     instrument stops answering (no data). It rises once the value\n"
           "                     has stayed outside DELAY_S seconds (default 0) and clears when\n"
           "                     the value is back inside by HYST (default 0). Once per channel;\n"
           "                     replaces that channel's limits from Settings.ini (--fixed reads\n"
           "                     AlarmLow, AlarmHigh, AlarmHyst, AlarmDelay in its sections)\n"
           "  --on-alarm 'PROGRAM [ARG...]'\n"
           "                     run PROGRAM (searched in PATH; the value is split at blanks, no\n"
           "                     shell) at every alarm raised, cleared or acknowledged, with\n"
           "                     ZUZAVADI_ALARM_EVENT (raised, cleared, acknowledged),\n"
           "                     _CHANNEL, _CAUSE (low, high, overload, no-data), _VALUE and\n"
           "                     _LIMIT (empty when none), _UNIT, _TITLE, _TIME (local, with ms\n"
           "                     and zone), _TEXT (the status line's text) and _LOG (the alarm\n"
           "                     log's path) in its environment, but no ZUZAVADI_MQTT_ variable;\n"
           "                     its output goes to stderr. At most 4 run at once (an alarm\n"
           "                     beyond that runs nothing and is said); one still running after\n"
           "                     60 s, or 2 s after the run has ended, is ended with everything\n"
           "                     it started\n"
           "  --config FILE      run the buses of a cabinet file (TOML, see below) in one\n"
           "                     process, each line marked with its bus's name\n"
           "  --check-config FILE\n"
           "                     say whether a cabinet file is good (exit status 0) or what is\n"
           "                     wrong with it (FILE:LINE: reason, exit status 2); runs nothing\n"
           "  --list-ports       list the serial ports the window would offer, one per line\n"
           "  -h, --help         this text\n"
           "  --version          print the version\n"
           "\n"
           "Every alarm is printed as a status line and appended to the alarm log: PATH with\n"
           "'.alarms.csv' for '.csv' while recording, else alarms.csv in the working directory\n"
           "(time,channel,event,cause,value,limit,unit,title; GB18030).\n"
           "SIGHUP reopens the recording file (after log rotation moved it away): rows go on in\n"
           "the file at PATH, a new or empty one getting the header rows first.\n"
           "Under systemd (Type=notify) the logger says when it is ready and feeds the watchdog\n"
           "(WatchdogSec=) while it runs.\n"
           "\n"
           "A cabinet file (--config) holds a section [bus.NAME] per bus, whose keys are the\n"
           "options above without their dashes (port = \"/dev/ttyUSB0\", channels = 8,\n"
           "record = \"auto\", print = true, alarm = [\"1:0:100\"]), plus folder (default: NAME\n"
           "under the process's folder; relative paths of the bus are in it) and settings (its\n"
           "Settings.ini); [process] holds folder, duration, format, on-alarm and metrics, [mqtt]\n"
           "the one connection's url, ca, auth, discovery and topic (each bus's topics go under\n"
           "TOPIC/NAME unless it gives mqtt-topic). A port missing at the start is waited for\n"
           "as a lost one is. One --metrics endpoint serves every bus, by its name.\n"
           "\n"
           "Exit status:\n"
           "  0  after a normal end (duration, SIGINT, SIGTERM)\n"
           "  1  the port cannot be opened, Settings.ini is missing with --fixed, the\n"
           "     --mqtt-auth or --mqtt-ca file cannot be used, the --metrics port cannot be\n"
           "     listened on, recording cannot start, or the port is lost and not reopened\n"
           "     (--no-reconnect, --give-up-after)\n"
           "  2  bad arguments, a bad cabinet file, or a --record PATH that would overwrite data\n";
}

}  // namespace zuz::cli
