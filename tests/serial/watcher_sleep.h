// Waiting for a port's watcher thread to have nothing left to do, instead of waiting a while.
//
// The watcher has nothing left to do when it is blocked in ppoll() without a time-out: it then
// wakes only for the device or the port's own wake-up event, never for time passing. Once that
// holds, whatever it did about the input so far is done, and a watcher that spun on unread
// input, or came back on a timer to report it again, never gets there. The kernel shows it in
// /proc: the thread's state ('S', asleep) and the call it is blocked in with its arguments. A
// wake-up (new input, a read's wake event) makes the thread runnable at once, so a thread seen
// asleep in ppoll() has taken in everything that woke it before.
#pragma once

#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pty_pair.h"
#include "serial/watched_serial_port.h"

namespace zuz::test {

inline std::string TaskPath(int tid) {
    return "/proc/self/task/" + std::to_string(tid);
}

// The thread's state letter from /proc ('R', 'S', ...), 0 when the thread does not exist.
inline char ThreadState(int tid) {
    std::ifstream stat(TaskPath(tid) + "/stat");
    std::string line;
    if (tid <= 0 || !std::getline(stat, line)) return 0;
    // "tid (name) state ...": the name may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Asleep in ppoll() with no time-out: its state before and after, and the call in between
// ("number fds nfds timeout ..." while blocked, "running" otherwise).
inline bool SleepsWithoutTimeout(int tid) {
    if (ThreadState(tid) != 'S') return false;
    std::ifstream syscallFile(TaskPath(tid) + "/syscall");
    std::istringstream words([&] {
        std::string line;
        std::getline(syscallFile, line);
        return line;
    }());
    long number = -1;
    std::string fds, count, timeout;
    if (!(words >> number >> fds >> count >> timeout)) return false;
    return number == SYS_ppoll && timeout == "0x0" && ThreadState(tid) == 'S';
}

// Waits (kPatience at most) until the port's watcher sleeps without a time-out; false when it
// never does (or /proc/self/task/N/syscall cannot be read here).
inline bool WaitUntilWatcherSleeps(const WatchedSerialPort& port) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!SleepsWithoutTimeout(port.WatcherThreadId())) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits (kPatience at most) until the thread `tid` has ended: nothing can come from it after.
inline bool WaitUntilThreadGone(int tid) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    auto alive = [tid] {
        const char state = ThreadState(tid);
        return state != 0 && state != 'Z' && state != 'X';
    };
    while (alive()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zuz::test
