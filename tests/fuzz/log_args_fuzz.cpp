// The logger's argument parser on any words: it never fails to answer, refusals name the
// program and point to --help, accepted options lie inside their lists, and the options it
// accepted, written back as arguments, parse to the same options.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/logger_options.h"
#include "fuzz_check.h"
#include "storage/alarm_limit_keys.h"

namespace {

using zuz::cli::LoggerOptions;

// Turns parsed options back into command-line words, so that ParseLoggerArguments(AsArguments(o))
// can be compared with o. Actions other than Run come back as their single option. Run writes its
// fields, and optional ones appear only when they are set.
std::vector<std::string> AsArguments(const LoggerOptions& o) {
    switch (o.action) {
        case LoggerOptions::Action::Help:
            return {"--help"};
        case LoggerOptions::Action::Version:
            return {"--version"};
        case LoggerOptions::Action::ListPorts:
            return {"--list-ports"};
        case LoggerOptions::Action::RunCabinet:
            return {"--config=" + o.configFile};
        case LoggerOptions::Action::CheckCabinet:
            return {"--check-config=" + o.configFile};
        case LoggerOptions::Action::Run:
            break;
    }
    // Some options are written as "--name=value" and some as "--name value", so the round trip
    // goes through both spellings.
    std::vector<std::string> a = {"--port=" + o.port,
                                  "--baud",
                                  std::to_string(o.baudRate),
                                  "--channels",
                                  std::to_string(o.channelCount),
                                  "--interval=" + std::to_string(o.saveInterval)};
    if (o.fixedAddresses) a.push_back("--fixed");
    if (o.printReadings) a.push_back("--print");
    if (o.debugFrames) a.push_back("--debug");
    // The flags are written only in one sense, so the round trip holds only if a parse without
    // --no-reconnect gives reconnect true and one without --fixed gives fixedAddresses false.
    if (!o.reconnect) a.push_back("--no-reconnect");
    if (o.pollFast) a.push_back("--poll=fast");
    a.push_back("--poll-interval=" + std::to_string(o.pollIntervalMs));
    if (o.format == zuz::cli::LogFormat::Json) a.push_back("--format=json");
    a.push_back("--summary=" + std::to_string(o.summarySeconds));
    a.push_back("--stats=" + std::to_string(o.statsSeconds));
    // Milliseconds are written as seconds with three decimals: 1500 gives "1.500" and 250 gives
    // "0.250". Reading them back must return the same whole milliseconds.
    if (o.giveUpAfterMs) {
        char text[40];
        std::snprintf(text, sizeof text, "%lld.%03lld", *o.giveUpAfterMs / 1000,
                      *o.giveUpAfterMs % 1000);
        a.push_back(std::string("--give-up-after=") + text);
    }
    if (o.rotate != zuz::RecordingPeriod::None)
        a.push_back(o.rotate == zuz::RecordingPeriod::Hour ? "--rotate=hourly" : "--rotate=daily");
    // An empty recordPath is written as "auto", so "--record=auto" must parse back to an empty
    // path and not to a file named auto.
    if (o.recordPath)
        a.push_back("--record=" + (o.recordPath->empty() ? std::string("auto") : *o.recordPath));
    if (o.durationMs) {
        char text[40];
        std::snprintf(text, sizeof text, "%lld.%03lld", *o.durationMs / 1000, *o.durationMs % 1000);
        a.push_back(std::string("--duration=") + text);
    }
    if (!o.mqtt.url.empty()) {
        // The prefix always: an accepted run has it filled in (zuzavadi/<hostname> by default).
        a.insert(a.end(), {"--mqtt=" + o.mqtt.url, "--mqtt-topic=" + o.mqtt.topicPrefix});
        if (!o.mqtt.caFile.empty()) a.push_back("--mqtt-ca=" + o.mqtt.caFile);
        if (!o.mqtt.authFile.empty()) a.push_back("--mqtt-auth=" + o.mqtt.authFile);
        if (o.mqtt.discovery) a.push_back("--mqtt-discovery");
    }
    if (!o.metrics.empty()) a.push_back("--metrics=" + o.metrics);
    for (const zuz::cli::AlarmOption& alarm : o.alarms) {
        // An unset limit leaves its field empty. Channel 2 with only a high limit and a 2000 ms
        // delay gives "2::high:hysteresis:2.000".
        const auto number = [](const std::optional<double>& v) {
            return v ? zuz::AlarmNumberText(*v) : std::string();
        };
        char delay[40];
        // The casts make the %lld conversions match, whatever integer type onDelayMs has.
        std::snprintf(delay, sizeof delay, "%lld.%03lld", (long long)alarm.limits.onDelayMs / 1000,
                      (long long)alarm.limits.onDelayMs % 1000);
        a.push_back("--alarm=" + std::to_string(alarm.channel) + ":" + number(alarm.limits.low) +
                    ":" + number(alarm.limits.high) + ":" +
                    zuz::AlarmNumberText(alarm.limits.hysteresis) + ":" + delay);
    }
    if (!o.onAlarm.empty()) {
        std::string command;
        // The words are joined with single spaces. This splits back into the same words only
        // because the Run checks below require each word to be non-empty and free of spaces and
        // tabs.
        for (const std::string& word : o.onAlarm) command += (command.empty() ? "" : " ") + word;
        // Joined to its name: a command that begins with "--" is never taken from the next word.
        a.push_back("--on-alarm=" + command);
    }
    return a;
}

bool IsOneOf(unsigned v, std::initializer_list<unsigned> list) {
    for (unsigned x : list)
        if (x == v) return true;
    return false;
}

}  // namespace

// A fuzz input becomes a word list. Each 0x00 byte ends a word, and the bytes after the last one
// form a final word.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Words are separated by 0x00.
    std::vector<std::string> words;
    std::string word;
    bool any = false;
    // The any flag keeps empty input apart from input ending in 0x00: "a\0" gives the words "a"
    // and "", while zero bytes give no words at all.
    for (std::size_t i = 0; i < size; ++i) {
        any = true;
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (any) words.push_back(word);
    if (words.size() > 64) return 0;

    LoggerOptions o;
    const zuz::cmdline::Problem refusal = zuz::cli::ParseLoggerArguments(words, o);
    bool asksHelp = false;
    for (const auto& w : words) asksHelp |= w == "--help" || w == "-h";

    // When the parser refuses, the message must start with the program name and end with the help
    // hint. A refusal must never happen when --help or -h was given.
    if (refusal) {
        CHECK(!asksHelp);
        CHECK(refusal->rfind("zuzavadi-log: ", 0) == 0);
        const std::string tail = "(see zuzavadi-log --help)";
        CHECK(refusal->size() > tail.size() &&
              refusal->compare(refusal->size() - tail.size(), tail.size(), tail) == 0);
        return 0;
    }
    // The Help action is chosen exactly when a help word is present.
    CHECK(asksHelp == (o.action == LoggerOptions::Action::Help));
    if (o.action == LoggerOptions::Action::Run) {
        CHECK(!o.port.empty());
        CHECK(IsOneOf(o.baudRate, {9600, 19200, 38400, 57600, 115200}));
        CHECK(IsOneOf(o.channelCount, {2, 4, 6, 8, 9, 10, 12, 15, 16, 20}));
        CHECK(o.saveInterval <= 255);
        CHECK(!o.durationMs || *o.durationMs > 0);
        for (const zuz::cli::AlarmOption& alarm : o.alarms) {
            CHECK(alarm.channel >= 1 && alarm.channel <= o.channelCount);
            CHECK(alarm.limits.Watched());
            // When both limits are set, low must lie strictly below high.
            CHECK(!alarm.limits.low || !alarm.limits.high ||
                  *alarm.limits.low < *alarm.limits.high);
            CHECK(alarm.limits.hysteresis >= 0);
            // The on-delay is capped at 86400000 ms, which is 24 × 3600 × 1000, one day.
            CHECK(alarm.limits.onDelayMs >= 0 && alarm.limits.onDelayMs <= 86400000);
        }
        for (const std::string& word : o.onAlarm)
            CHECK(!word.empty() && word.find_first_of(" \t") == std::string::npos);
    }
    // Each accepted action other than Help is rewritten and parsed again into fresh options. Those
    // must compare equal, so every field the parser sets has to be reproduced by AsArguments.
    if (o.action != LoggerOptions::Action::Help) {
        LoggerOptions again;
        CHECK(!zuz::cli::ParseLoggerArguments(AsArguments(o), again));
        CHECK(again == o);
    }
    return 0;
}
