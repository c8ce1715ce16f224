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
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zuz::cli {

using EnvironmentVars = std::vector<std::pair<std::string, std::string>>;

class AlarmCommandRunner {
public:
    using Clock = std::chrono::steady_clock;

    AlarmCommandRunner(std::vector<std::string> argv, std::size_t maxRunning,
                       Clock::duration timeLimit);
    ~AlarmCommandRunner();
    AlarmCommandRunner(const AlarmCommandRunner&) = delete;
    AlarmCommandRunner& operator=(const AlarmCommandRunner&) = delete;

    enum class Outcome { Started, Busy, Failed };
    struct StartResult {
        Outcome outcome = Outcome::Started;
        int error = 0;  // Failed: the errno value (ENOENT for a program that is not there)
    };
    // Starts the command with the logger's environment plus `vars` (which replace variables of
    // the same name).
    StartResult Start(const EnvironmentVars& vars, Clock::time_point now);

    // A child that has ended: its exit status (or 128 + signal) and whether it was ended for
    // running past the time limit.
    struct Ended {
        int status = 0;
        bool timedOut = false;
    };
    // Collects the children that have ended, and ends those past their time limit (they are
    // collected at a later call). Never waits.
    std::vector<Ended> Reap(Clock::time_point now);

    std::size_t Running() const { return children_.size(); }
    const std::string& Program() const { return argv_.front(); }

private:
    struct Child {
        pid_t pid;
        Clock::time_point deadline;
        bool killed = false;
    };
    std::vector<std::string> argv_;
    std::size_t maxRunning_;
    Clock::duration timeLimit_;
    std::vector<Child> children_;
};

}  // namespace zuz::cli
