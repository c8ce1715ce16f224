// A timer of the loop for a span longer than one run of the loop's timer can be (its period is
// an unsigned count of milliseconds): it runs in pieces of at most kLongestTimerMs, and says
// when the whole span is over (--duration, --give-up-after).
#pragma once

#include <algorithm>

#include "loop/event_loop.h"

namespace zuz::cli {

class LongTimer {
public:
    static constexpr long long kLongestTimerMs = 1LL << 30;

    LongTimer(EventLoop& loop, unsigned id) : loop_(loop), id_(id) {}

    // Starts the span of `totalMs` from now (again, when it runs).
    void Start(long long totalMs) {
        left_ = totalMs;
        NextPiece();
    }
    // The loop's timer `id` has fired: true when the span is over (the timer stopped), false
    // when its next piece has started.
    bool Tick() {
        if (left_ > 0) {
            NextPiece();
            return false;
        }
        loop_.StopTimer(id_);
        return true;
    }
    void Stop() { loop_.StopTimer(id_); }

private:
    void NextPiece() {
        const long long piece = std::min(left_, kLongestTimerMs);
        left_ -= piece;
        loop_.StartTimer(id_, unsigned(piece));
    }

    EventLoop& loop_;
    unsigned id_;
    long long left_ = 0;
};

}  // namespace zuz::cli
