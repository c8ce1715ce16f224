#include "cli/alarm_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zuz::cli {
namespace {

// How often EndAll looks whether its children have ended.
constexpr auto kEndPollInterval = std::chrono::milliseconds(20);
// How long EndAll waits for the kernel to end a child after SIGKILL.
constexpr auto kAfterKill = std::chrono::milliseconds(500);

}  // namespace

AlarmCommandRunner::AlarmCommandRunner(std::vector<std::string> argv, std::size_t maxRunning,
                                       Clock::duration timeLimit, WithheldVariable withheld)
    : argv_(std::move(argv)),
      maxRunning_(maxRunning),
      timeLimit_(timeLimit),
      withheld_(std::move(withheld)) {}

AlarmCommandRunner::~AlarmCommandRunner() {
    // The logger ends them with a grace first (EndAll); whatever is left goes now.
    for (const Child& child : children_) kill(-child.pid, SIGKILL);
    for (const Child& child : children_) {
        int status = 0;
        waitpid(child.pid, &status, WNOHANG);
    }
}

AlarmCommandRunner::StartResult AlarmCommandRunner::Start(const EnvironmentVars& vars,
                                                          Clock::time_point now) {
    if (argv_.empty()) return {Outcome::Failed, EINVAL};
    if (children_.size() >= maxRunning_) return {Outcome::Busy, 0};

    // The environment: ours without the names given, then the given ones.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? std::size_t(eq - *e) : std::strlen(*e));
        bool replaced = withheld_ && withheld_(name);
        for (const auto& [n, v] : vars) replaced |= n == name;
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto& [n, v] : vars) env.push_back(n + "=" + v);
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv_;
    for (std::string& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The logger ignores SIGPIPE and catches the stop signals; the command starts afresh.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) return {Outcome::Failed, error};
    children_.push_back({pid, now + timeLimit_});
    return {Outcome::Started, 0};
}

void AlarmCommandRunner::Collect(std::vector<Ended>& ended) {
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        const pid_t done = waitpid(it->pid, &status, WNOHANG);
        if (done == it->pid || (done < 0 && errno == ECHILD)) {
            const int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                   : 0;
            ended.push_back({code, it->killed && !it->endedAtExit, it->endedAtExit});
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<AlarmCommandRunner::Ended> AlarmCommandRunner::Reap(Clock::time_point now) {
    std::vector<Ended> ended;
    Collect(ended);
    for (Child& child : children_) {
        if (!child.killed && now >= child.deadline) {
            // The whole group: a script's own children go with it.
            kill(-child.pid, SIGKILL);
            child.killed = true;
        }
    }
    return ended;
}

std::vector<AlarmCommandRunner::Ended> AlarmCommandRunner::EndAll(Clock::duration grace,
                                                                  Clock::duration termGrace) {
    std::vector<Ended> ended;
    // Waits until every child has ended or `until` has come.
    const auto awaitAll = [&](Clock::time_point until) {
        for (Collect(ended); !children_.empty() && Clock::now() < until; Collect(ended))
            std::this_thread::sleep_for(kEndPollInterval);
    };
    // What sends a command's process group `signal`, the group's leader still unreaped, so that
    // its id has not been given to another process.
    const auto signalAll = [&](int signal) {
        for (Child& child : children_) {
            kill(-child.pid, signal);
            child.endedAtExit = true;
        }
    };
    awaitAll(Clock::now() + grace);
    if (children_.empty()) return ended;
    signalAll(SIGTERM);
    awaitAll(Clock::now() + termGrace);
    if (children_.empty()) return ended;
    signalAll(SIGKILL);
    awaitAll(Clock::now() + kAfterKill);
    return ended;
}

}  // namespace zuz::cli
