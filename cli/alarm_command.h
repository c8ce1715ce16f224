// The logger's --on-alarm command: a program started for every alarm event, with the event's
// details in its environment, never through a shell (the program and its arguments are the
// words the user gave; only the environment holds data).
//
// Children run on their own; the logger's loop is never held by them. A child gets /dev/null as
// stdin and the logger's stderr as its stdout (the logger's stdout is its own log), default
// signal handling, and a process group of its own, so that one that outlives its time limit is
// ended with everything it started. Bounds: at most `maxRunning` children at once (an event
// beyond that starts nothing, and the caller says so), each ended with SIGKILL after `timeLimit`.
// Reap() collects the children that have ended; the logger calls it from a timer while any run.
// At the logger's end, EndAll() ends what still runs, so that no command outlives the logger.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuz::cli {

using EnvironmentVars = std::vector<std::pair<std::string, std::string>>;

class AlarmCommandRunner {
public:
    using Clock = std::chrono::steady_clock;
    // True for the name of a variable of the logger's environment that a command must not get
    // (a password).
    using WithheldVariable = std::function<bool(std::string_view name)>;

    AlarmCommandRunner(std::vector<std::string> argv, std::size_t maxRunning,
                       Clock::duration timeLimit, WithheldVariable withheld = {});
    // Kills what still runs (each process group), without the grace of EndAll.
    ~AlarmCommandRunner();
    AlarmCommandRunner(const AlarmCommandRunner&) = delete;
    AlarmCommandRunner& operator=(const AlarmCommandRunner&) = delete;

    enum class Outcome { Started, Busy, Failed };
    struct StartResult {
        Outcome outcome = Outcome::Started;
        int error = 0;  // Failed: the errno value (ENOENT for a program that is not there)
    };
    // Starts the command with the logger's environment, less the withheld variables, plus
    // `vars` (which replace variables of the same name).
    StartResult Start(const EnvironmentVars& vars, Clock::time_point now);

    // A child that has ended: its exit status (or 128 + signal), and whether it was ended for
    // running past the time limit or by EndAll.
    struct Ended {
        int status = 0;
        bool timedOut = false;
        bool endedAtExit = false;
    };
    // Collects the children that have ended, and ends those past their time limit (they are
    // collected at a later call). Never waits.
    std::vector<Ended> Reap(Clock::time_point now);

    // Ends every child still running: each gets `grace` to end on its own, then its process
    // group SIGTERM and, `termGrace` later, SIGKILL. Waits for them (the one call that does):
    // returns after grace + termGrace and a moment for the kills at most, with the children
    // that ended meanwhile. A child the kernel has not let go of by then is left to the system.
    std::vector<Ended> EndAll(Clock::duration grace, Clock::duration termGrace);

    std::size_t Running() const { return children_.size(); }
    const std::string& Program() const { return argv_.front(); }

private:
    struct Child {
        pid_t pid;
        Clock::time_point deadline;
        bool killed = false;
        bool endedAtExit = false;
    };
    // Collects the children that have ended (at most one wait each, never blocking).
    void Collect(std::vector<Ended>& ended);

    std::vector<std::string> argv_;
    std::size_t maxRunning_;
    Clock::duration timeLimit_;
    WithheldVariable withheld_;
    std::vector<Child> children_;
};

}  // namespace zuz::cli
