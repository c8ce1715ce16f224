/*
 * Advances a simulated clock by jumping straight to the earliest timer tick or scheduled event,
 * pushing it past any stall window it falls in, and handling each in time order until the run's
 * end.
 */
#include "fake_loop.h"

#include <limits>

namespace zuz::test {

void FakeLoop::StartTimer(unsigned id, unsigned periodMs) {
    timers_[id] = Timer{periodMs, now_ + periodMs};
}

void FakeLoop::StopTimer(unsigned id) {
    timers_.erase(id);
}

void FakeLoop::After(Ms delay, std::function<void()> action) {
    events_.emplace(now_ + delay, std::move(action));
}

void FakeLoop::Stall(Ms delay, Ms length) {
    stalls_.emplace_back(now_ + delay, now_ + delay + length);
}

void FakeLoop::Run(Ms duration, const std::function<void(unsigned)>& onTimer) {
    const Ms end = now_ + duration;
    for (;;) {
        Ms nextTimer = std::numeric_limits<Ms>::max();
        unsigned timerId = 0;
        for (const auto& [id, t] : timers_)
            if (t.due < nextTimer) nextTimer = t.due, timerId = id;
        const Ms nextEvent =
            events_.empty() ? std::numeric_limits<Ms>::max() : events_.begin()->first;
        Ms next = std::min(nextTimer, nextEvent);
        for (const auto& [from, to] : stalls_)
            if (next >= from && next < to) next = to;
        if (next > end) break;
        now_ = next;
        // A timer tick wins a tie with an event.
        if (nextTimer <= nextEvent) {
            Timer& t = timers_[timerId];
            t.due += t.period;
            // Period 10, due 20, stall until 45: it fires at 45, due becomes 30, already past, so
            // the next tick is at 55.
            if (t.due <= now_) t.due = now_ + t.period;
            onTimer(timerId);
        } else {
            // Taken out before it runs, so the action may schedule further events.
            auto action = std::move(events_.begin()->second);
            events_.erase(events_.begin());
            action();
        }
    }
    now_ = end;
}

}  // namespace zuz::test
