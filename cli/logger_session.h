// One bus of the logger: its port watched by the logger's EventLoop, its BusSession (the core,
// its timers, its files), the sinks the command line asks for (--print, the MQTT publisher's
// feed) and the steps the window's Connect, Save data and Disconnect would take. The process
// around it (signals, the service manager, --duration, the exit status, the publisher, the
// --on-alarm commands) is the Logger's (cli/logger.h), which may hold several sessions.
//
// Everything runs on the loop's thread. Replies are read at the tick after they arrive, before
// its request goes out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/logger_options.h"
#include "cli/logger_output.h"
#include "cli/logger_port.h"
#include "cli/long_timer.h"
#include "cli/run_summary.h"
#include "core/bus_session.h"
#include "core/metrics_feed.h"
#include "core/publisher_feed.h"
#include "loop/event_loop.h"
#include "publish/mqtt_publisher.h"

namespace zuz::cli {

// The session's --give-up-after and --summary timers, by the session's own numbers (beside the
// core's).
inline constexpr unsigned kGiveUpTimer = 30;
inline constexpr unsigned kSummaryTimer = 31;
inline constexpr unsigned kStatsTimer = 32;
// The period of PREFIX/stats when --mqtt is given without --stats.
inline constexpr unsigned kDefaultStatsSeconds = 10;
// A cabinet's bus whose port was missing at the start tries it again this often, as the core
// does for a lost one.
inline constexpr unsigned kConnectRetryTimer = 33;
inline constexpr unsigned kConnectRetryMs = 1000;
// --metrics: the core's figures, alarms and health pulled for the endpoint (core/metrics_feed.h).
inline constexpr unsigned kMetricsTimer = 34;

class LoggerSession;

// What a session asks of the process that runs it.
class ILoggerSessionOwner {
public:
    virtual ~ILoggerSessionOwner() = default;
    // The bus's run has ended on its own (its port lost for good, its recording refused), with
    // the exit status the logger gives for that. Said once, from within the core's handlers:
    // the owner ends the whole run, or this bus alone (LoggerSession::EndAlone) from the loop.
    virtual void OnBusEnded(LoggerSession& bus, int exitCode) = 0;
    // An alarm event of the session's channel `channel` (0-based): the status line has said it,
    // the alarm log has it and the publisher's feed has had it.
    virtual void OnAlarmEvent(const MonitorCore& core, unsigned channel,
                              const AlarmEvent& event) = 0;
};

class LoggerSession : private IMonitorHost {
public:
    // `options`: the bus's port, line, channels, recording and alarms; `publisher` gives the
    // bus's MQTT publisher (the process's one connection), or nullptr. `waitForPort`: a port that
    // does not open at the start is tried again, quietly, until it does (a cabinet's bus: the
    // others run meanwhile).
    LoggerSession(const LoggerOptions& options, const SessionConfig& config, ILoggerPort& port,
                  EventLoop& loop, const IClock& clock, LoggerOutput& output,
                  ILoggerSessionOwner& owner, std::function<publish::IBusPublisher*()> publisher,
                  bool waitForPort = false);
    ~LoggerSession() override;
    LoggerSession(const LoggerSession&) = delete;
    LoggerSession& operator=(const LoggerSession&) = delete;

    // --fixed: the addresses from the session's Settings.ini before connecting, as the window
    // refuses its Fixed address box without the file. False (said) when it cannot be read.
    bool LoadSettings();
    // The publisher's sinks (its feed, then the publisher), added once it runs.
    void AddPublisher(publish::IBusPublisher& publisher);
    // --metrics: the bus's metrics, a sink and pulled every kMetricsPullMs from now on.
    void AddMetrics(std::shared_ptr<publish::BusMetrics> metrics);
    // The output's and --summary's sinks, then the connection. False (said) when the port does
    // not open, unless the session waits for it.
    bool Connect();
    // After the loop: --print's counts of replies that came late.
    void Finish();
    // As the window's Disconnect (the recording ends), while connected.
    void Disconnect() {
        summaryTimer_.Stop();
        statsTimer_.Stop();
        loop_.StopTimer(session_.TimerId(kMetricsTimer));
        if (core_.Connected()) core_.Disconnect();
    }
    // A status line of the process's (the publisher's, --on-alarm's), for --summary's count.
    void CountStatus(const StatusReport& report) { summary_.Count(report); }
    // A timer of the loop: true when it was this session's (the port read first, then the
    // core's tick).
    bool OnTimer(unsigned id);
    // A bus whose run ended on its own while the others go on: the status line says `why`,
    // then the bus ends as at the end of the run (Finish, Disconnect). Its timers and its port
    // are left alone from then on.
    void EndAlone(const std::string& why);
    // After EndAlone.
    bool EndedAlone() const { return endedAlone_; }
    // SIGHUP: the recording takes its path again.
    void ReopenRecording() { core_.ReopenRecording(); }
    // Whether one of the session's timers ran since the last call: its part of the loop turns.
    bool TakeTurned() { return std::exchange(turned_, false); }

    MonitorCore& Core() { return core_; }
    BusSession& Session() { return session_; }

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
    // Unused: the core gives every line with its note to ShowStatus.
    void ShowStatusLine(const std::string& /*line*/) override {}
    void ShowStatus(const StatusReport& report) override;
    long OpenPort(const std::string& portName) override;
    std::string PortErrorText(long error) const override { return port_.ErrorText(error); }
    void SetupPort(unsigned baudRate) override { port_.Setup(baudRate); }
    void ClosePort() override;
    void OnFindingOver() override;
    void OnPortLost() override;
    void OnPortRestored() override { giveUp_.Stop(); }
    RecordingTarget ChosenRecordingTarget() const override { return recordTarget_; }
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event) override;
    // After finding: a line per instrument found.
    void ShowFoundInstruments();
    void ShowSummary();
    // --stats's line and the MQTT stats topic; the timer again when `again`.
    void ShowStatistics(bool again, bool said);
    unsigned long long StatsSeconds() const;

    // Said once to the owner (ILoggerSessionOwner::OnBusEnded); nothing more is done until
    // the owner ends the run or the bus.
    void EndOnItsOwn(int exitCode);
    void OnPortReady(short revents);
    void CheckPort();
    void RetryConnect();

    const LoggerOptions& options_;
    ILoggerPort& port_;
    EventLoop& loop_;
    const IClock& clock_;
    LoggerOutput& output_;
    ILoggerSessionOwner& owner_;
    WatchedPort watchedPort_{port_};
    StderrFrameTrace frameTrace_;  // --debug
    BusSession session_;
    MonitorCore& core_{session_.Core()};
    RunSummary summary_{clock_.Now()};                                // --summary
    LongTimer summaryTimer_{loop_, session_.TimerId(kSummaryTimer)};  // --summary's period
    LongTimer statsTimer_{loop_, session_.TimerId(kStatsTimer)};      // --stats's period
    std::function<publish::IBusPublisher*()> publisher_;
    // --record PATH is made new; only an empty file there when the logger started may be used.
    RecordingTarget recordTarget_{RecordingStart::CreateNew, std::nullopt};
    int portFd_ = -1;  // the port's descriptor while the loop watches it
    LongTimer giveUp_{loop_, session_.TimerId(kGiveUpTimer)};  // --give-up-after, while lost
    // The alarms and the port for the publisher.
    PublisherFeed publisherFeed_;
    std::shared_ptr<publish::BusMetrics> metrics_;  // --metrics
    bool waitForPort_;
    bool quiet_ = false;  // retrying a missing port: its failures are not said again
    bool turned_ = false;
    bool endedOnItsOwn_ = false;  // said to the owner
    bool endedAlone_ = false;     // EndAlone done
};

}  // namespace zuz::cli
