// The command line of zuzavadi-log, parsed without touching the system: a pure function from
// the arguments to the options, or to the line that refuses them. Safe on any input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/log_format.h"
#include "cmdline/command_line.h"
#include "publish/mqtt_settings.h"
#include "storage/alarm_limits.h"
#include "storage/recording_period.h"

namespace zuz::cli {

// One --alarm CH:LOW:HIGH[:HYST[:DELAY_S]].
struct AlarmOption {
    unsigned channel = 1;  // 1 … the channel count
    AlarmLimits limits;
    bool operator==(const AlarmOption&) const = default;
};

// The longest --alarm on-delay, as in Settings.ini: a day.
inline constexpr long long kMaxAlarmDelayMs = 86400LL * 1000;

struct LoggerOptions {
    // RunCabinet, CheckCabinet: --config FILE, --check-config FILE (the buses are in the file).
    enum class Action { Run, ListPorts, Help, Version, RunCabinet, CheckCabinet };
    Action action = Action::Run;
    std::string configFile;  // --config, --check-config

    std::string port;              // --port DEVICE (required for Run)
    unsigned baudRate = 115200;    // --baud, one of the baud list's rates
    unsigned channelCount = 2;     // --channels, one of the channel counts
    bool fixedAddresses = false;   // --fixed: addresses and remarks from Settings.ini
    bool pollFast = false;         // --poll fast: each reply sends the next request
    unsigned pollIntervalMs = 50;  // --poll-interval, 1..1000 (50: the monitor's schedule)
    // --record: nullopt = no recording; "" = the automatic name in the working directory.
    std::optional<std::string> recordPath;
    unsigned saveInterval = 0;  // --interval, 0..255 seconds (0: one row per rotation)
    RecordingPeriod rotate = RecordingPeriod::None;  // --rotate hourly|daily
    // --duration in milliseconds; nullopt = until a signal or a lost port.
    std::optional<long long> durationMs;
    bool printReadings = false;  // --print
    bool debugFrames = false;    // --debug: every frame sent and received, as hex, on stderr
    LogFormat format = LogFormat::Text;  // --format text|json
    // --summary: one line of figures every so many seconds; 0: none, and a line per row stored.
    unsigned long long summarySeconds = 0;
    // --stats: the bus's figures every so many seconds (and at the end); 0: none.
    unsigned long long statsSeconds = 0;
    // --reconnect (default) / --no-reconnect: reopen a lost port, or end with exit status 1.
    bool reconnect = true;
    // --give-up-after in milliseconds: end (status 1) when a lost port has not come back in
    // that time; nullopt = keep trying.
    std::optional<long long> giveUpAfterMs;
    // --mqtt URL, --mqtt-ca FILE, --mqtt-auth FILE, --mqtt-topic PREFIX, --mqtt-discovery;
    // url empty: no publishing. The topic prefix is filled in (zuzavadi/<hostname>).
    publish::MqttSettings mqtt;
    // --metrics [ADDRESS:]PORT: the Prometheus endpoint's bind address, with the loopback
    // address filled in for a bare port ("127.0.0.1:9464"); empty: no endpoint.
    std::string metrics;
    // --alarm, in command-line order, one per channel; they replace Settings.ini's limits of
    // their channels (--fixed).
    std::vector<AlarmOption> alarms;
    // --on-alarm: the program and its arguments (the option's value split at blanks); empty:
    // none.
    std::vector<std::string> onAlarm;

    bool operator==(const LoggerOptions&) const = default;
};

// `arguments` are the words after the program's name. "--name value" and "--name=value" are
// both accepted. --help wins over everything else; --version, --list-ports, --config and
// --check-config stand alone. The options go into `options`; a refusal is the one line to
// print ("zuzavadi-log: ... (see zuzavadi-log --help)", naming the argument at fault, its
// control characters escaped), and `options` is then unchanged.
cmdline::Problem ParseLoggerArguments(const std::vector<std::string>& arguments,
                                      LoggerOptions& options);

// The text --help prints.
std::string LoggerUsageText();

}  // namespace zuz::cli
