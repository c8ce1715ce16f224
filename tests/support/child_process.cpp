/*
 * Starts a program with posix_spawn and collects its standard output and error through two pipes
 * into out_ and err_. Drain is the single reader: it polls both pipes once, appends what it reads,
 * and closes a pipe at end of file. ReadLine and Wait call Drain repeatedly until a line, the exit
 * or their deadline arrives, and Wait keeps draining after reaping until both pipes are closed.
 * Run is Start, then Wait, with a kill when time runs out. ProcessEnded and AwaitProcessEnded
 * check any pid through /proc rather than through waitpid.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace zuz::test {

// Killing first means the waitpid cannot block on a program that still runs.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    int out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends from passing into the program; the copies made by
    // dup2 onto 1 and 2 are not close-on-exec, so only those stay open in it.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!workingDir_.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir_.c_str());

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The check is a prefix test on "name=": with env {"TZ","UTC"} the inherited "TZ=..."
        // entry is left out and "TZ=UTC" is appended below.
        for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Copied because posix_spawn takes non-const char pointers.
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    // args[0] is used as a path; posix_spawn does not search PATH.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends are closed so that a read sees end of file once the program closes
    // its own.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    // The read ends are kept even on failure; the destructor closes them.
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Drain(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // A time-out or poll error returns without reading anything.
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts too, so a closed pipe is read, gives 0, and is closed here.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        } else {
            // Marking the descriptor -1 makes later polls skip it, and ReadLine and Wait treat it
            // as closed.
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // A line already buffered is returned without polling; a partial line stays in out_.
        if (const auto nl = out_.find('\n'); nl != std::string::npos) {
            std::string line = out_.substr(0, nl);
            out_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Output that ended without a newline gives nullopt and stays readable through Stdout.
        if (outFd_ < 0 || left.count() <= 0) return std::nullopt;
        Drain(static_cast<int>(left.count()));
    }
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        // WNOHANG lets the loop keep draining while it waits, so a program blocked writing into a
        // full pipe can continue.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            while (outFd_ >= 0 || errFd_ >= 0) Drain(1000);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // For example, a program ended by SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (outFd_ >= 0 || errFd_ >= 0)
            Drain(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::Run(const std::vector<std::string>& argv, std::string* out, std::string* err,
                      const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs) {
    ChildProcess child;
    if (!child.Start(argv, env)) return -1;
    auto status = child.Wait(timeoutMs);
    // After a time-out the program is killed and given up to 5000 ms more; if it still has not
    // been reaped, -1 is returned.
    if (!status) {
        child.Signal(SIGKILL);
        status = child.Wait(5000);
    }
    // Outputs are handed back even when the program had to be killed.
    if (out) *out = child.out_;
    if (err) *err = child.err_;
    return status.value_or(-1);
}

bool ProcessEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // No stat file, or an empty one, means there is no such process, which counts as ended.
    if (!stat || !std::getline(stat, text)) return true;
    // "PID (COMMAND) STATE ...": the command may hold blanks and brackets of its own.
    const std::size_t close = text.rfind(')');
    // The last ')' is used because the command itself may contain one; the state letter is two
    // characters after it, as in "42 (a) b) Z ..." where 'Z' follows ") ". Text that cannot be
    // parsed counts as ended.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

bool AwaitProcessEnded(pid_t pid, int timeoutMs) {
    // Checks every 20 ms; the time-out is tested only after a failed check, so a time-out of 0
    // still checks once.
    for (int waited = 0; !ProcessEnded(pid); waited += 20) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zuz::test
