// zuzavadi-log: the monitor without a window. See `zuzavadi-log --help`.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cabinet_file.h"
#include "cli/journal_stream.h"
#include "cli/logger.h"
#include "cli/logger_options.h"
#include "cli/serial_logger_port.h"
#include "cli/systemd_journal.h"
#include "cli/systemd_notifier.h"
#include "core/status_text.h"
#include "serial/port_list.h"

namespace {

int g_stopFd = -1;
int g_reopenFd = -1;

void OnStopSignal(int) {
    zuz::cli::Logger::RequestStopFromSignal(g_stopFd);
}

void OnReopenSignal(int) {
    zuz::cli::Logger::RequestReopenFromSignal(g_reopenFd);
}

// How long a line may wait for an output whose reader has stalled (a full pipe, a terminal on
// hold). The loop writes its lines itself, so a write without a limit would hold scan, poll,
// --duration and the signals with it. A line that has waited that long is dropped; later lines
// do not wait at all until one goes through again.
constexpr int kOutputWaitMs = 250;
bool g_stalled[3] = {false, false, false};

// One line to stdout or stderr, at once: whoever follows the log (journald, a pipe) sees it as
// it happens.
void WriteLineTo(int fd, const std::string& line) {
    bool& stalled = g_stalled[fd];
    std::string text = line;
    text += '\n';
    const char* p = text.data();
    std::size_t left = text.size();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(stalled ? 0 : kOutputWaitMs);
    while (left > 0) {
        // A stop signal interrupts the wait (and a write, as the handlers do not restart calls);
        // the deadline still bounds the whole line.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd out{fd, POLLOUT, 0};
        const int ready = poll(&out, 1, std::max(0, int(wait.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            stalled = true;
            return;
        }
        if (ready < 0 || (out.revents & (POLLERR | POLLNVAL)))
            return;  // a closed output must not stop the recording
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
    stalled = false;
}

void WriteLine(const std::string& line) {
    WriteLineTo(STDOUT_FILENO, line);
}

void WriteErrorLine(const std::string& line) {
    WriteLineTo(STDERR_FILENO, line);
}

// Messages may quote paths from the command line: escaped, so each stays one line.
void PrintError(const std::string& message) {
    std::fprintf(stderr, "%s\n", zuz::EscapeControls(message).c_str());
}

// With --rotate the path itself is never written: each period's file is made new.
zuz::cmdline::Problem RecordProblem(const zuz::cli::LoggerOptions& options) {
    if (!options.recordPath || options.rotate != zuz::RecordingPeriod::None) return std::nullopt;
    return zuz::cli::RecordPathProblem(*options.recordPath);
}

// The run of one or several buses, until it ends; the exit status.
int RunBuses(const zuz::cli::LoggerOptions& run, std::vector<zuz::cli::LoggerBus> buses) {
    // A reader that goes away must not kill a recording with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    zuz::SystemClock clock;
    // Under journald the lines go to the journal with their priority and fields: the status
    // lines' stream (stdout; stderr with --format json) is the journal's.
    zuz::cli::SystemdJournal journal;
    const int statusFd = run.format == zuz::cli::LogFormat::Json ? STDERR_FILENO : STDOUT_FILENO;
    const bool underJournal = zuz::cli::IsJournalStream(std::getenv("JOURNAL_STREAM"), statusFd);
    zuz::cli::Logger logger(
        run, std::move(buses), clock,
        zuz::cli::LogStreams{WriteLine, WriteErrorLine, underJournal ? &journal : nullptr},
        zuz::cli::SystemdNotifier());

    g_stopFd = logger.StopFd();
    g_reopenFd = logger.ReopenFd();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a stop signal breaks off a write to a stalled stdout (see WriteLine).
    action.sa_flags = 0;
    constexpr int kStopSignals[] = {SIGINT, SIGTERM};
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    // SIGHUP asks a daemon to reopen its files (logrotate's postrotate): the recording takes
    // its path again and the run goes on. A run in a terminal is ended with Ctrl-C.
    action.sa_handler = OnReopenSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);

    const int status = logger.Run();
    // The loop is over: later signals end the process the ordinary way.
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    return status;
}

// --config FILE, --check-config FILE: the file is read and checked whole before anything
// starts.
int RunCabinet(const zuz::cli::LoggerOptions& options) {
    zuz::cli::Cabinet cabinet;
    if (const zuz::cmdline::Problem refusal =
            zuz::cli::ReadCabinetFile(options.configFile, cabinet)) {
        PrintError(*refusal);
        return zuz::cli::kExitUsage;
    }
    std::string names;
    for (const zuz::cli::CabinetBus& bus : cabinet.buses) {
        if (const auto problem = RecordProblem(bus.options)) {
            PrintError(options.configFile + ": bus '" + bus.name + "': " + *problem);
            return zuz::cli::kExitUsage;
        }
        names += (names.empty() ? "" : ", ") + bus.name;
    }
    if (options.action == zuz::cli::LoggerOptions::Action::CheckCabinet) {
        WriteLine(zuz::EscapeControls(options.configFile) + ": 配置有效，共 " +
                  std::to_string(cabinet.buses.size()) + " 条总线: " + names);
        return zuz::cli::kExitOk;
    }
    // Each bus keeps its files in a folder of its own, made here if it is not there yet.
    for (const zuz::cli::CabinetBus& bus : cabinet.buses) {
        std::error_code error;
        std::filesystem::create_directories(bus.folder, error);
        if (error) {
            PrintError("zuzavadi-log: " + bus.folder + ": " + error.message());
            return zuz::cli::kExitFailure;
        }
    }
    std::vector<std::unique_ptr<zuz::cli::SerialLoggerPort>> ports;
    std::vector<zuz::cli::LoggerBus> buses;
    for (zuz::cli::CabinetBus& bus : cabinet.buses) {
        ports.push_back(std::make_unique<zuz::cli::SerialLoggerPort>());
        buses.push_back({bus.name, std::move(bus.options), bus.paths, ports.back().get(),
                         std::move(bus.givenSettings)});
    }
    return RunBuses(cabinet.process, std::move(buses));
}

}  // namespace

int main(int argc, char** argv) {
    using zuz::cli::LoggerOptions;
    // The system's reasons (a file that cannot be created, a port that cannot be opened) in the
    // user's language, as the window gives them. Numbers keep their point: a reading or a CSV
    // field must not turn "12.3456" into "12,3456".
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    zuz::SystemTextsAsUtf8();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    LoggerOptions options;
    if (const zuz::cmdline::Problem refusal = zuz::cli::ParseLoggerArguments(arguments, options)) {
        PrintError(*refusal);
        return zuz::cli::kExitUsage;
    }

    switch (options.action) {
        case LoggerOptions::Action::Help:
            std::fputs(zuz::cli::LoggerUsageText().c_str(), stdout);
            return zuz::cli::kExitOk;
        case LoggerOptions::Action::Version:
            WriteLine(std::string("zuzavadi-log ") + ZUZ_VERSION);
            return zuz::cli::kExitOk;
        case LoggerOptions::Action::ListPorts:
            for (const std::string& port : zuz::ListSerialPorts()) WriteLine(port);
            return zuz::cli::kExitOk;
        case LoggerOptions::Action::Run:
        case LoggerOptions::Action::RunCabinet:
        case LoggerOptions::Action::CheckCabinet:
            break;
    }

    if (options.action == LoggerOptions::Action::CheckCabinet ||
        options.action == LoggerOptions::Action::RunCabinet)
        return RunCabinet(options);

    if (const auto problem = RecordProblem(options)) {
        PrintError("zuzavadi-log: " + *problem);
        return zuz::cli::kExitUsage;
    }
    zuz::cli::SerialLoggerPort port;
    return RunBuses(options, {zuz::cli::LoggerBus{{}, options, {}, &port}});
}
