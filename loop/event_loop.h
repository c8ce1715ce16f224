// The one thread of the logger and of the simulator: a poll() loop over a few descriptors, a
// handful of periodic timers and one-shot tasks on the monotonic clock. No timer descriptor per
// timer: the loop sleeps in ppoll() until the nearest deadline, so an idle program wakes only
// when something is due or a descriptor has something to say.
//
// Handlers run one at a time, to completion, on the thread that calls Run(); a Quit() takes
// effect between two handlers. Everything here is for that one thread, except that other
// threads and signal handlers may write to descriptors the loop watches.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zuz {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    // Starting a running timer restarts it with the new period; stopping one that does not
    // run does nothing. A period of 0 is taken as 1 ms.
    void StartTimer(unsigned id, unsigned periodMs);
    void StopTimer(unsigned id);
    bool TimerRunning(unsigned id) const;

    // Called with the timer's identifier each time it is due. A tick that comes late (the
    // machine was busy or suspended) is delivered once, and the timer goes on a full period
    // from then: ticks are never bunched up to catch up.
    std::function<void(unsigned)> onTimer;

    // Runs `task` once at `when`, in the round after it (at once when `when` has passed). Of
    // the timers and tasks due, the earliest goes first; tasks due at the same time go in the
    // order they were added, and a timer before a task.
    void RunAt(Clock::time_point when, std::function<void()> task);

    // Calls onReady with poll()'s revents whenever `fd` has one of `events` (POLLIN: readable),
    // has hung up or failed; with events 0 only the last two. The handler must consume what
    // made it ready or stop watching: poll() reports a hang-up for as long as the descriptor
    // stays open, and the loop would spin on it.
    void Watch(int fd, std::function<void(short revents)> onReady, short events = POLLIN);
    // Stops watching `fd` (before it is closed). Safe from any handler: a descriptor unwatched
    // during a round gets no further call in that round.
    void Unwatch(int fd);

    // Runs until Quit(), or until waiting fails for another reason than a signal; returns 0
    // then, or the failure's errno. Returns at once if Quit() was called before.
    int Run();
    void Quit() { quit_ = true; }
    bool Quitting() const { return quit_; }

    // Wake-ups of the loop so far (each return from ppoll), for frugality checks.
    unsigned long long WakeUps() const { return wakeUps_; }

private:
    struct Timer {
        unsigned id;
        Clock::duration period;
        Clock::time_point due;
    };
    struct Watched {
        int fd;
        std::function<void(short)> onReady;
        short events;
        bool removed = false;  // unwatched during a round; erased after it
    };
    Timer* Find(unsigned id);
    void FireDueTimers();
    std::optional<Clock::time_point> NearestDeadline() const;  // of timers and tasks

    std::vector<Timer> timers_;
    // By due time; a multimap keeps tasks due at the same time in the order they were added.
    std::multimap<Clock::time_point, std::function<void()>> tasks_;
    std::vector<Watched> watched_;
    bool quit_ = false;
    bool dispatching_ = false;
    unsigned long long wakeUps_ = 0;
};

}  // namespace zuz
