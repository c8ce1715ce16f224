// zuzavadi-log's process: its bus sessions (cli/logger_session.h, one today) on one EventLoop,
// and what belongs to the whole run: the stop and reopen signals, the service manager's
// notifications and watchdog, --duration, the MQTT publisher, the Prometheus endpoint, the
// --on-alarm commands and the exit status. Every line goes through one LoggerOutput.
//
// Everything runs on the loop's thread. The loop sleeps until the next timer tick, a port
// hangs up, or the stop or reopen descriptor is written (by a signal handler:
// RequestStopFromSignal, RequestReopenFromSignal).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/alarm_command.h"
#include "cli/logger_exit.h"
#include "cli/logger_options.h"
#include "cli/logger_output.h"
#include "cli/logger_port.h"
#include "cli/logger_session.h"
#include "cli/long_timer.h"
#include "cmdline/command_line.h"
#include "loop/event_loop.h"
#include "publish/metrics_endpoint.h"
#include "publish/mqtt_publisher.h"

namespace zuz::cli {

// Identifiers of the --duration and watchdog timers; the sessions' own (the monitor's 17, 18,
// 20 and 21 and the session's give-up timer, plus its base) stay below them.
inline constexpr unsigned kDurationTimer = 1000;
inline constexpr unsigned kWatchdogTimer = 1001;
// The sessions' timer numbers fit below the logger's own for this many buses.
inline constexpr std::size_t kMaxBuses = kDurationTimer / kSessionTimerSpan;

// What the logger tells a service manager that supervises it (systemd's notification
// protocol): "READY=1" once connected and running, "WATCHDOG=1" every watchdogMs while the
// loop turns, "STOPPING=1" when the run ends. Empty: nobody to tell.
struct ServiceNotifier {
    std::function<void(const char* state)> notify;
    unsigned watchdogMs = 0;  // 0: no watchdog
};
// Identifier of the timer that collects --on-alarm commands, running while any runs.
inline constexpr unsigned kAlarmCommandTimer = 1003;
inline constexpr unsigned kAlarmCommandReapMs = 200;
// The bounds of --on-alarm: commands running at once, and how long one may run.
inline constexpr std::size_t kAlarmCommandsAtOnce = 4;
inline constexpr std::chrono::seconds kAlarmCommandTimeLimit{60};
// At the end of the run a command still running gets kAlarmCommandExitGrace to end on its own,
// then its process group SIGTERM and, kAlarmCommandTermGrace later, SIGKILL: no command outlives
// the logger, and the end waits 3 s for them at most.
inline constexpr std::chrono::seconds kAlarmCommandExitGrace{2};
inline constexpr std::chrono::seconds kAlarmCommandTermGrace{1};

// Why a --record path may not be used: something is there that is not an empty regular file
// (data the recording would overwrite, a directory, a FIFO, a device, a link). Nothing when it
// is free to use. An empty path (automatic name) is always free: an automatic name never
// replaces a file. The recording itself creates the file exclusively when it starts, so a file
// that appears in between is refused then (exit status 1) and left as it is.
cmdline::Problem RecordPathProblem(const std::string& path);

// One bus of a run: its options (its port, line, recording, alarms), its files and its port.
struct LoggerBus {
    // Empty for the command line's one bus: its lines name no bus. A cabinet's bus names its
    // lines ("[NAME] " after the time), waits for a port missing at the start and keeps its
    // files in its own folder.
    std::string name;
    LoggerOptions options;
    SessionPaths paths;
    ILoggerPort* port = nullptr;
    // A cabinet's bus with its addresses and remarks in the file: used in place of its
    // Settings.ini (SessionConfig::givenSettings).
    std::optional<SettingsFields> givenSettings = std::nullopt;
};

class Logger : private ILoggerSessionOwner {
public:
    // `run`: the run's own options (--duration, --format, --mqtt, --on-alarm); `buses` at most
    // kMaxBuses. `streams` take the lines (cli/logger_output.h says which go where).
    Logger(const LoggerOptions& run, std::vector<LoggerBus> buses, const IClock& clock,
           LogStreams streams, ServiceNotifier notifier = {});
    // The command line's one bus.
    Logger(const LoggerOptions& options, ILoggerPort& port, const IClock& clock, LogStreams streams,
           ServiceNotifier notifier = {})
        : Logger(options, {LoggerBus{{}, options, {}, &port}}, clock, std::move(streams),
                 std::move(notifier)) {}
    // Every line to `writeLine` (stdout), without its line end.
    Logger(const LoggerOptions& options, ILoggerPort& port, const IClock& clock,
           std::function<void(const std::string&)> writeLine, ServiceNotifier notifier = {})
        : Logger(options, port, clock, LogStreams{std::move(writeLine), {}, nullptr},
                 std::move(notifier)) {}
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Connects, runs until the duration ends, a stop is requested, or the port is lost and not
    // reopened (--no-reconnect, --give-up-after), then disconnects as the window does. Returns
    // the exit status. A cabinet's bus whose run ends so (or whose recording cannot start) ends
    // alone while the others go on; the run ends when every bus has ended, and its exit status
    // is the worst the buses' endings would give on the command line (1 when one bus ended on
    // its own, even if the others ran to the duration or a signal).
    int Run();

    // Writing 8 bytes (any value) here asks the loop to end, between two handlers.
    int StopFd() const { return stopFd_; }
    // Writing 8 bytes here asks for the recording file to be taken again (SIGHUP).
    int ReopenFd() const { return reopenFd_; }
    // For a signal handler: async-signal-safe.
    static void RequestStopFromSignal(int stopFd) { WriteFromSignal(stopFd); }
    static void RequestReopenFromSignal(int reopenFd) { WriteFromSignal(reopenFd); }

    // The first bus's (the only one of a command line).
    MonitorCore& Core() { return sessions_.front()->Core(); }
    BusSession& Session() { return sessions_.front()->Session(); }
    LoggerSession& Bus(std::size_t index) { return *sessions_.at(index); }
    EventLoop& Loop() { return loop_; }

private:
    // ILoggerSessionOwner
    void OnBusEnded(LoggerSession& bus, int exitCode) override;
    // A cabinet's bus `bus` ends alone (see OnBusEnded); the run ends with the last.
    void EndBus(LoggerSession& bus);
    // The buses come from a cabinet file (they have names): each may end alone.
    bool IsCabinet() const { return !buses_.front().name.empty(); }
    void OnAlarmEvent(const MonitorCore& core, unsigned channel, const AlarmEvent& event) override;
    // A status line of the process's own.
    void ShowStatus(const std::string& text, StatusNote note = {});
    void ReapAlarmCommands();
    void ShowEndedAlarmCommands(const std::vector<AlarmCommandRunner::Ended>& ended);
    // The commands that filled every place have all ended: how many events ran nothing.
    void EndAlarmCommandsBusy();

    // --mqtt: sets the publisher up and starts it; false (status line says why) when it cannot.
    bool StartPublishing();
    void ShowPublisherTexts();
    // --metrics: the endpoint listening and every bus's metrics added to its session; false
    // (status line says why) when the address cannot be listened on.
    bool StartMetrics();
    // What bus `index` publishes through, or nullptr.
    publish::IBusPublisher* BusPublisher(std::size_t index) const;

    void OnTimer(unsigned id);
    void Stop(int exitCode);
    static void WriteFromSignal(int fd);
    void Notify(const char* state) const {
        if (notifier_.notify) notifier_.notify(state);
    }

    LoggerOptions options_;
    const IClock& clock_;
    LoggerOutput output_;  // the process's own lines
    ServiceNotifier notifier_;
    EventLoop loop_;
    std::vector<LoggerBus> buses_;                          // what each session was given
    std::vector<std::unique_ptr<LoggerOutput>> outputs_;    // one per bus
    std::vector<std::unique_ptr<LoggerSession>> sessions_;  // one per bus

    int stopFd_ = -1;
    int reopenFd_ = -1;
    LongTimer duration_{loop_, kDurationTimer};  // --duration
    std::optional<int> exitCode_;
    int worstBusEnd_ = kExitOk;                          // of a cabinet's buses that ended alone
    std::unique_ptr<publish::MqttPublisher> publisher_;  // with --mqtt: the one connection
    // A cabinet's buses on it, each under its own topic prefix.
    std::vector<std::unique_ptr<publish::IBusPublisher>> busPublishers_;
    std::unique_ptr<publish::MetricsEndpoint> metrics_;  // --metrics
    std::optional<AlarmCommandRunner> alarmCommand_;     // --on-alarm
    std::string alarmCommandFailure_;                    // said once, until a command starts
    // Events that ran no command since every place was taken; said at the first, and counted
    // until the commands running then have all ended.
    std::uint64_t alarmCommandsSkipped_ = 0;
};

}  // namespace zuz::cli
