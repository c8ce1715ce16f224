// zuzavadi-log's heart: one bus session (core/bus_session.h) hosted on an EventLoop, doing what
// the window's Connect, Save data and Disconnect do, as the command line asks.
//
// Everything runs on the loop's thread. The loop sleeps until the next timer tick, the port
// hangs up, or the stop or reopen descriptor is written (by a signal handler:
// RequestStopFromSignal, RequestReopenFromSignal).
// Replies are read at the tick after they arrive, before its request goes out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/alarm_command.h"
#include "cli/logger_options.h"
#include "cli/logger_port.h"
#include "cli/long_timer.h"
#include "cli/reading_printer.h"
#include "core/bus_session.h"
#include "core/publisher_feed.h"
#include "loop/event_loop.h"
#include "publish/mqtt_publisher.h"

namespace zuz::cli {

// Exit statuses of zuzavadi-log.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // port not opened, Settings.ini missing, port lost...
inline constexpr int kExitUsage = 2;    // bad arguments, a --record path that holds data

// Identifiers of the --duration and watchdog timers; the session's own (the monitor's 17, 18,
// 20 and 21 plus its base) stay below them.
inline constexpr unsigned kDurationTimer = 1000;
inline constexpr unsigned kWatchdogTimer = 1001;

// What the logger tells a service manager that supervises it (systemd's notification
// protocol): "READY=1" once connected and running, "WATCHDOG=1" every watchdogMs while the
// loop turns, "STOPPING=1" when the run ends. Empty: nobody to tell.
struct ServiceNotifier {
    std::function<void(const char* state)> notify;
    unsigned watchdogMs = 0;  // 0: no watchdog
};
// Identifier of the --give-up-after timer, running while the port is lost.
inline constexpr unsigned kGiveUpTimer = 1002;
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
// (data the recording would overwrite, a directory, a FIFO, a device, a link). Nullopt when it
// is free to use. An empty path (automatic name) is always free: an automatic name never
// replaces a file. The recording itself creates the file exclusively when it starts, so a file
// that appears in between is refused then (exit status 1) and left as it is.
std::optional<std::string> RecordPathProblem(const std::string& path);

class Logger : private IMonitorHost {
public:
    // `writeLine` gets every line meant for stdout, without its line end.
    Logger(const LoggerOptions& options, ILoggerPort& port, const IClock& clock,
           std::function<void(const std::string&)> writeLine, ServiceNotifier notifier = {});
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Connects, runs until the duration ends, a stop is requested, or the port is lost and not
    // reopened (--no-reconnect, --give-up-after), then disconnects as the window does. Returns
    // the exit status.
    int Run();

    // Writing 8 bytes (any value) here asks the loop to end, between two handlers.
    int StopFd() const { return stopFd_; }
    // Writing 8 bytes here asks for the recording file to be taken again (SIGHUP).
    int ReopenFd() const { return reopenFd_; }
    // For a signal handler: async-signal-safe.
    static void RequestStopFromSignal(int stopFd) { WriteFromSignal(stopFd); }
    static void RequestReopenFromSignal(int reopenFd) { WriteFromSignal(reopenFd); }

    MonitorCore& Core() { return core_; }
    BusSession& Session() { return session_; }
    EventLoop& Loop() { return loop_; }

private:
    // The port as the core sees it: every read or write failure is noted as a lost port.
    class WatchedPort : public IBytePort {
    public:
        explicit WatchedPort(ILoggerPort& port) : port_(port) {}
        long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override;
        long Write(const std::uint8_t* data, std::size_t length) override;
        long failure = 0;

    private:
        ILoggerPort& port_;
    };

    // IMonitorHost
    void StartTimer(unsigned id, unsigned periodMs) override { loop_.StartTimer(id, periodMs); }
    void StopTimer(unsigned id) override { loop_.StopTimer(id); }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    void ShowStatusLine(const std::string& line) override { writeLine_(line); }
    long OpenPort(const std::string& portName) override;
    std::string PortErrorText(long error) const override { return port_.ErrorText(error); }
    void SetupPort(unsigned baudRate) override { port_.Setup(baudRate); }
    void ClosePort() override;
    void OnFindingOver() override;
    void OnPortLost() override;
    void OnPortRestored() override { giveUp_.Stop(); }
    RecordingTarget ChosenRecordingTarget() const override { return recordTarget_; }
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event) override;
    void ReapAlarmCommands();
    void ShowEndedAlarmCommands(const std::vector<AlarmCommandRunner::Ended>& ended);
    // The commands that filled every place have all ended: how many events ran nothing.
    void EndAlarmCommandsBusy();

    // --mqtt: sets the publisher up and starts it; false (status line says why) when it cannot.
    bool StartPublishing();
    void ShowPublisherTexts();

    void OnTimer(unsigned id);
    void OnPortReady(short revents);
    void CheckPort();
    void Stop(int exitCode);
    static void WriteFromSignal(int fd);
    void Notify(const char* state) const {
        if (notifier_.notify) notifier_.notify(state);
    }

    LoggerOptions options_;
    ILoggerPort& port_;
    const IClock& clock_;
    std::function<void(const std::string&)> writeLine_;
    ServiceNotifier notifier_;
    EventLoop loop_;
    WatchedPort watchedPort_{port_};
    StderrFrameTrace frameTrace_;  // --debug
    BusSession session_;
    MonitorCore& core_{session_.Core()};
    ReadingPrinter printer_{writeLine_};  // --print
    // --record PATH is made new; only an empty file there when the logger started may be used.
    RecordingTarget recordTarget_{RecordingStart::CreateNew, std::nullopt};

    int stopFd_ = -1;
    int reopenFd_ = -1;
    int portFd_ = -1;                            // the port's descriptor while the loop watches it
    LongTimer duration_{loop_, kDurationTimer};  // --duration
    LongTimer giveUp_{loop_, kGiveUpTimer};      // --give-up-after, while the port is lost
    std::optional<int> exitCode_;
    std::unique_ptr<publish::MqttPublisher> publisher_;  // with --mqtt
    // The alarms and the port for the publisher.
    PublisherFeed publisherFeed_{core_, [this] { return publisher_.get(); }};
    std::optional<AlarmCommandRunner> alarmCommand_;  // --on-alarm
    std::string alarmCommandFailure_;                 // said once, until a command starts
    // Events that ran no command since every place was taken; said at the first, and counted
    // until the commands running then have all ended.
    std::uint64_t alarmCommandsSkipped_ = 0;
};

}  // namespace zuz::cli
