/*
 * Runs the logger process. The constructor builds one LoggerOutput and one LoggerSession per bus
 * on a shared EventLoop, and watches two eventfds: one asks the loop to stop, the other asks every
 * session to reopen its recording. Run takes the sessions through LoadSettings, publisher and
 * metrics setup, and Connect, then runs the loop. Afterwards it calls Finish and Disconnect and
 * tears down the publisher, the metrics endpoint and the --on-alarm commands, in that order.
 * Sessions call back through ILoggerSessionOwner: OnBusEnded ends the run or one cabinet bus, and
 * OnAlarmEvent starts an --on-alarm command. The exit status is the first code given to Stop,
 * raised to the worst code with which a cabinet bus ended alone.
 */
#include "cli/logger.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/alarm_log.h"
#include "core/monitor_texts.h"
#include "publish/publish_texts.h"
#include "publish/publisher_from_settings.h"

namespace zuz::cli {
namespace {

// Reading the eventfd's 8-byte counter resets it to zero, so several writes that arrived together
// count as one request. Only EINTR is retried. Any other failure, including EAGAIN on the
// nonblocking descriptor, just ends the drain.
void DrainEventFd(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

// lstat judges a symbolic link itself, not its target. Any lstat failure, not only a missing file,
// counts as free and leaves the decision to the recording's own exclusive create. Example: an
// existing regular file of size 0 passes, while one of 10 bytes gets the "exists and is not empty"
// problem.
cmdline::Problem RecordPathProblem(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;  // missing: recording creates it
    const std::string named = "--record '" + path + "' ";
    if (S_ISDIR(st.st_mode)) return named + "is a directory";
    if (S_ISLNK(st.st_mode)) return named + "is a symbolic link; give the path of a new file";
    // A FIFO, /dev/null and the like would take rows that no file keeps.
    if (!S_ISREG(st.st_mode)) return named + "is not a regular file; give the path of a new file";
    if (st.st_size == 0) return std::nullopt;
    return named + "exists and is not empty; nothing was changed (choose a new path or 'auto')";
}

// The process's own output never prints readings (false). On the command line it is labelled with
// the port, so its lines carry the same name as the bus's lines. In a cabinet its label is empty.
Logger::Logger(const LoggerOptions& run, std::vector<LoggerBus> buses, const IClock& clock,
               LogStreams streams, ServiceNotifier notifier)
    : options_(run),
      clock_(clock),
      // The command line's one bus: its port names every line, the process's too. A cabinet's
      // own lines (the broker's, --on-alarm's) are no bus's.
      output_(run.format, false, streams,
              buses.size() == 1 && buses[0].name.empty() ? run.port : ""),
      notifier_(std::move(notifier)),
      buses_(std::move(buses)) {
    // Both descriptors are nonblocking and close-on-exec. A constructor cannot fail, so a failed
    // eventfd leaves -1, which Run reports before starting anything.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reopenFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Buses beyond kMaxBuses are dropped. kMaxBuses is kDurationTimer divided by
    // kSessionTimerSpan, so the session index passed in SessionConfig never reaches the logger's
    // own timer numbers.
    buses_.resize(std::min(buses_.size(), kMaxBuses));
    for (std::size_t i = 0; i < buses_.size(); ++i) {
        const LoggerBus& bus = buses_[i];
        // Each bus writes through its own output, labelled with its cabinet name or else its port.
        // The publisher is handed over as a lambda because publisher_ and busPublishers_ are
        // filled only later, in Run's StartPublishing.
        outputs_.push_back(std::make_unique<LoggerOutput>(
            run.format, bus.options.printReadings, streams,
            bus.name.empty() ? bus.options.port : bus.name, bus.name));
        sessions_.push_back(std::make_unique<LoggerSession>(
            bus.options, SessionConfig{unsigned(i), bus.paths, bus.givenSettings}, *bus.port, loop_,
            clock_, *outputs_.back(), static_cast<ILoggerSessionOwner&>(*this),
            [this, i] { return BusPublisher(i); }, !bus.name.empty()));
    }
    // Every timer id, the logger's own and the sessions', arrives here and is dispatched by
    // OnTimer.
    loop_.onTimer = [this](unsigned id) { OnTimer(id); };
    // A stop request asks to stop with kExitOk. Stop keeps the first code it was given, so a
    // signal that arrives after a failure does not hide that failure.
    loop_.Watch(stopFd_, [this](short) {
        DrainEventFd(stopFd_);
        Stop(kExitOk);
    });
    // A reopen request (SIGHUP) goes to every session, each of which takes its recording file
    // again.
    loop_.Watch(reopenFd_, [this](short) {
        DrainEventFd(reopenFd_);
        for (auto& session : sessions_) session->ReopenRecording();
    });
    // The runner exists only with --on-alarm. Every later use checks alarmCommand_, so without it
    // alarm events do nothing here. publish::IsCredentialVariable is handed to the runner as its
    // test for credential variables.
    if (!options_.onAlarm.empty())
        alarmCommand_.emplace(options_.onAlarm, kAlarmCommandsAtOnce, kAlarmCommandTimeLimit,
                              publish::IsCredentialVariable);
}

// The sessions are destroyed first, while the loop, the outputs and the descriptors still exist.
// Only descriptors that eventfd actually opened are closed.
Logger::~Logger() {
    sessions_.clear();  // each closes its port
    if (stopFd_ >= 0) close(stopFd_);
    if (reopenFd_ >= 0) close(reopenFd_);
}

// Touches only write(2) and errno, and restores errno so that the interrupted code sees its own
// value. A failed write is ignored.
void Logger::WriteFromSignal(int fd) {
    const int savedErrno = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    errno = savedErrno;
}

// The order matters. Settings are loaded before publishing and metrics start, and both of those
// come before Connect, so every session has its publisher and metrics before its first reading.
// Any failure returns 1 before the loop has run. READY=1 goes out only once every session has
// connected.
int Logger::Run() {
    if (stopFd_ < 0 || reopenFd_ < 0) {
        ShowStatus(std::string("eventfd: ") + std::strerror(errno), kError);
        return kExitFailure;
    }
    for (auto& session : sessions_)
        if (!session->LoadSettings()) return kExitFailure;
    if (!StartPublishing()) return kExitFailure;
    if (!StartMetrics()) return kExitFailure;
    for (auto& session : sessions_)
        if (!session->Connect()) return kExitFailure;
    Notify("READY=1");
    // The watchdog is fed once at once and then from the timer every watchdogMs. With watchdogMs 0
    // no timer starts.
    if (notifier_.watchdogMs != 0) {
        Notify("WATCHDOG=1");
        loop_.StartTimer(kWatchdogTimer, notifier_.watchdogMs);
    }

    // The duration timer starts just before the loop, so connecting does not count against
    // --duration.
    if (options_.durationMs) duration_.Start(*options_.durationMs);
    loop_.Run();

    // Buses that already ended alone were finished by EndAlone and are skipped here. Every
    // remaining bus is finished before STOPPING=1, and all buses are disconnected after it.
    for (auto& session : sessions_)
        if (!session->EndedAlone()) session->Finish();
    Notify("STOPPING=1");
    for (auto& session : sessions_) session->Disconnect();
    duration_.Stop();
    loop_.StopTimer(kWatchdogTimer);
    // The publisher stops only after the sessions have disconnected, and its last status texts are
    // then printed as lines.
    if (publisher_) {
        publisher_->Stop();
        ShowPublisherTexts();
    }
    metrics_.reset();
    // Commands still running get the exit grace and then the term grace. Those that end are
    // reported, followed by the count of alarms that found no free place.
    if (alarmCommand_) {
        loop_.StopTimer(kAlarmCommandTimer);
        ShowEndedAlarmCommands(
            alarmCommand_->EndAll(kAlarmCommandExitGrace, kAlarmCommandTermGrace));
        EndAlarmCommandsBusy();
    }
    // Example: on the command line a lost port calls Stop(1), so the result is 1. In a cabinet
    // where bus A ended alone with 1 and SIGTERM later stopped the rest with 0, exitCode_ is 0 and
    // worstBusEnd_ is 1, so the result is 1.
    return std::max(exitCode_.value_or(kExitOk), worstBusEnd_);
}

// Without --mqtt nothing starts and the run goes on. The publisher's notify descriptor is watched
// so its status texts are printed from the loop. A cabinet gets one IBusPublisher per bus, in the
// same order as sessions_. The command line's bus gets none and falls back to publisher_ in
// BusPublisher.
bool Logger::StartPublishing() {
    if (options_.mqtt.url.empty()) return true;
    if (const cmdline::Problem problem = publish::StartPublisher(options_.mqtt, publisher_)) {
        ShowStatus(publish::SetupFailedText(*problem), kError);
        return false;
    }
    loop_.Watch(publisher_->NotifyFd(), [this](short) { ShowPublisherTexts(); });
    // A cabinet's buses share the connection, each under its own prefix; the command line's
    // one bus is the publisher's own.
    if (IsCabinet())
        for (const LoggerBus& bus : buses_)
            busPublishers_.push_back(publisher_->AddBus(bus.options.mqtt.topicPrefix));
    for (std::size_t i = 0; i < sessions_.size(); ++i) sessions_[i]->AddPublisher(*BusPublisher(i));
    return true;
}

// Each bus is registered on the one endpoint under its cabinet name, or else under its port. The
// serving line is shown only after every bus is registered.
bool Logger::StartMetrics() {
    if (options_.metrics.empty()) return true;
    if (const cmdline::Problem problem =
            publish::MetricsEndpoint::Start(options_.metrics, clock_.Now(), metrics_)) {
        ShowStatus(publish::MetricsCannotListenText(options_.metrics, *problem), kError);
        return false;
    }
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        const LoggerBus& bus = buses_[i];
        sessions_[i]->AddMetrics(metrics_->AddBus(bus.name.empty() ? bus.options.port : bus.name));
    }
    ShowStatus(publish::MetricsServingText(options_.metrics));
    return true;
}

// Example: in a cabinet of 3 buses, index 1 gets busPublishers_[1]. On the command line
// busPublishers_ is empty, so index 0 gets publisher_, which is nullptr when there is no --mqtt.
publish::IBusPublisher* Logger::BusPublisher(std::size_t index) const {
    if (index < busPublishers_.size()) return busPublishers_[index].get();
    return publisher_.get();
}

// Texts that say the broker is connected are shown with a default note. Every other publisher text
// is shown as a warning.
void Logger::ShowPublisherTexts() {
    for (const std::string& text : publisher_->TakeStatusTexts())
        ShowStatus(text, publish::IsConnectedText(text) ? StatusNote{} : kWarning);
}

// Each session counts the report, so a process error also appears in every bus's --summary error
// count.
void Logger::ShowStatus(const std::string& text, StatusNote note) {
    const StatusReport report{clock_.Now(), text, note};
    for (auto& session : sessions_) session->CountStatus(report);  // --summary's errors
    output_.Status(report);
}

// On the command line the bus's code ends the whole run. In a cabinet the code is only remembered,
// and the bus is ended on a later loop turn rather than inside the callback that reported it. The
// captured reference stays valid because sessions_ is cleared only in the destructor.
void Logger::OnBusEnded(LoggerSession& bus, int exitCode) {
    if (!IsCabinet()) {
        Stop(exitCode);  // the command line's one bus is the run
        return;
    }
    worstBusEnd_ = std::max(worstBusEnd_, exitCode);
    // Ended from the loop, once the core's handler that found it is over.
    loop_.RunAt(EventLoop::Clock::now(), [this, &bus] { EndBus(bus); });
}

// Counts the other buses still running. Example: with 3 buses, one of which ended earlier, the
// ending bus finds 1 other and its text names it. When none is left, the run stops with the worst
// code recorded.
void Logger::EndBus(LoggerSession& bus) {
    const auto others = std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return s.get() != &bus && !s->EndedAlone();
    });
    bus.EndAlone(others > 0 ? "总线已停止运行，其余 " + std::to_string(others) + " 条总线继续运行"
                            : std::string("总线已停止运行，所有总线均已停止"));
    if (others == 0) Stop(worstBusEnd_);
}

// Quit ends the loop after the current handler returns. Later Stop calls keep the first exit code.
void Logger::Stop(int exitCode) {
    if (!exitCode_) exitCode_ = exitCode;
    loop_.Quit();
}

// TakeTurned is called on every running session, even after one has returned false, so each
// session's flag is taken on every tick. Example: A turned and B did not, so this tick sends no
// WATCHDOG=1 and B must turn before a later tick feeds it.
void Logger::OnTimer(unsigned id) {
    if (id == kWatchdogTimer) {
        // Fed from the loop itself: a loop that hangs stops feeding, and systemd steps in. A
        // cabinet feeds it only while the timers of every bus still running run too.
        bool turning = true;
        if (IsCabinet())
            for (auto& session : sessions_)
                if (!session->EndedAlone()) turning = session->TakeTurned() && turning;
        if (turning) Notify("WATCHDOG=1");
        return;
    }
    if (id == kDurationTimer) {
        if (duration_.Tick()) Stop(kExitOk);
        return;
    }
    if (id == kAlarmCommandTimer) {
        ReapAlarmCommands();
        return;
    }
    // Any other id is offered to the sessions in order until one of them claims it.
    for (auto& session : sessions_)
        if (session->OnTimer(id)) return;
}

// channel is 0-based. The modulo keeps the index inside Channels(), and channel + 1 gives the
// 1-based number that --alarm uses.
void Logger::OnAlarmEvent(const MonitorCore& core, unsigned channel, const AlarmEvent& event) {
    if (!alarmCommand_) return;
    const ChannelReading& c = core.Channels()[channel % kMaxChannels];
    const EnvironmentVars vars = {
        {"ZUZAVADI_ALARM_EVENT", AlarmEventWord(event.kind)},
        {"ZUZAVADI_ALARM_CHANNEL", std::to_string(channel + 1)},
        {"ZUZAVADI_ALARM_CAUSE", AlarmCauseWord(event.cause)},
        {"ZUZAVADI_ALARM_VALUE", AlarmValueText(event.value)},
        {"ZUZAVADI_ALARM_LIMIT", AlarmValueText(event.limit)},
        {"ZUZAVADI_ALARM_UNIT", c.UnitText()},
        {"ZUZAVADI_ALARM_TITLE", c.TitleText()},
        {"ZUZAVADI_ALARM_TIME", AlarmTimeText(event.atMs)},
        {"ZUZAVADI_ALARM_TEXT", AlarmEventText(channel + 1, event, c.UnitText())},
        {"ZUZAVADI_ALARM_LOG", core.AlarmLogPath()},
    };
    const auto result = alarmCommand_->Start(vars, AlarmCommandRunner::Clock::now());
    switch (result.outcome) {
        case AlarmCommandRunner::Outcome::Started:
            // A successful start forgets the last failure, so the same failure is shown again if
            // it comes back.
            alarmCommandFailure_.clear();
            break;
        case AlarmCommandRunner::Outcome::Busy:
            // A burst of alarms fills every place at once, and a place that comes free is taken
            // by the next event: said once, not at each event that finds no place.
            if (alarmCommandsSkipped_++ == 0)
                ShowStatus(
                    "报警命令未执行: 已有" + std::to_string(kAlarmCommandsAtOnce) + "个在运行",
                    kWarning);
            break;
        case AlarmCommandRunner::Outcome::Failed: {
            // A command that cannot run is said once, not at every alarm, until one runs again.
            const std::string failure = "报警命令无法运行: " + alarmCommand_->Program() + " (" +
                                        std::strerror(result.error) + ")";
            // The text includes strerror, so a different error is shown once again, while the same
            // one is not repeated.
            if (failure != alarmCommandFailure_) ShowStatus(failure, kError);
            alarmCommandFailure_ = failure;
            break;
        }
    }
    // The reaping timer runs only while commands run and is started once, not at each event.
    if (alarmCommand_->Running() > 0 && !loop_.TimerRunning(kAlarmCommandTimer))
        loop_.StartTimer(kAlarmCommandTimer, kAlarmCommandReapMs);
}

// Once nothing is running, the timer stops and the skip count of the busy stretch is reported and
// reset.
void Logger::ReapAlarmCommands() {
    if (!alarmCommand_) return;
    ShowEndedAlarmCommands(alarmCommand_->Reap(AlarmCommandRunner::Clock::now()));
    if (alarmCommand_->Running() == 0) {
        loop_.StopTimer(kAlarmCommandTimer);
        EndAlarmCommandsBusy();
    }
}

// A command that exits with 0 and was neither timed out nor ended by the logger's exit shows
// nothing. Ending at exit is checked before a timeout, so each command gets only one line.
void Logger::ShowEndedAlarmCommands(const std::vector<AlarmCommandRunner::Ended>& ended) {
    for (const AlarmCommandRunner::Ended& e : ended) {
        if (e.endedAtExit)
            ShowStatus("报警命令随程序退出已终止: " + alarmCommand_->Program(), kWarning);
        else if (e.timedOut)
            ShowStatus("报警命令超时已终止: " + alarmCommand_->Program(), kWarning);
        else if (e.status != 0)
            ShowStatus("报警命令失败: " + alarmCommand_->Program() + " (退出码 " +
                           std::to_string(e.status) + ")",
                       kWarning);
    }
}

// Example: 5 skipped events give one line with 5. A single skip gives no second line, because its
// first notice already said it.
void Logger::EndAlarmCommandsBusy() {
    if (alarmCommandsSkipped_ > 1)
        ShowStatus("报警命令未执行共" + std::to_string(alarmCommandsSkipped_) + "次", kWarning);
    alarmCommandsSkipped_ = 0;
}

}  // namespace zuz::cli
