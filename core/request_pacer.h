// Keeps the bus's requests a safe gap apart, whatever the host's timer does after a late tick.
//
// The window's timers and the logger's loop keep a periodic schedule: a tick that comes late
// (a busy or virtual machine, a stopped process) is followed by the next one at the old time,
// possibly a few milliseconds later. Two requests that close together let the first reply come
// after the second request, and it is then credited to the wrong channel. So the scan and poll
// timers are re-armed at every tick:
//
//   next tick = max(this tick's due time + period, last request + gap, this tick + gap)
//
// with a gap of nine tenths of the period (45 ms at 50 ms). On time, the schedule is the plain
// periodic one and the average rate stays that of the period; a tick up to a tenth of a period
// late is absorbed; a later one shifts the schedule instead of bunching requests. The gap is
// long enough for a request and its reply at the lowest baud rate (about 23 ms at 9600 baud).
// A tick that still comes sooner than the gap after the last request (a host whose timer fires
// early) sends nothing and is re-armed for the rest.
//
// Times are on the monotonic clock; delays are whole milliseconds, rounded up, so that a
// re-armed tick never comes before its time.
#pragma once

#include <chrono>
#include <optional>

namespace zuz {

class RequestPacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The cycle has (re)started the paced timer `id` with `periodMs`, at `now`.
    void Begin(unsigned id, unsigned periodMs, TimePoint now);
    // The cycle has stopped timer `id`; another paced timer is not affected.
    void End(unsigned id);
    // The paced timer that runs, if any.
    std::optional<unsigned> Running() const { return running_; }
    bool Runs(unsigned id) const { return running_ == id; }

    // A request was written at `at`.
    void NoteRequest(TimePoint at) { lastRequest_ = at; }

    // A tick at `now`: nullopt when a request may go out now, else the delay (ms, at least 1)
    // after which to tick again (the due time becomes the end of the gap).
    std::optional<unsigned> HoldBack(TimePoint now);
    // After the tick's step, with the timer still running: the delay (ms) to the next tick.
    unsigned NextDelayMs(TimePoint now);

    // The nominal period of the running timer (0 when none runs).
    unsigned PeriodMs() const { return running_ ? periodMs_ : 0; }

private:
    static unsigned CeilMs(std::chrono::steady_clock::duration d);
    // The least time between two requests while a timer of `periodMs` runs.
    static unsigned GapMs(unsigned periodMs);
    TimePoint EarliestRequest() const;

    std::optional<unsigned> running_;
    unsigned periodMs_ = 0;
    TimePoint due_{};
    std::optional<TimePoint> lastRequest_;
};

}  // namespace zuz
