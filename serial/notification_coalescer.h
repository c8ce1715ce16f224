// Keeps at most one serial notification on its way to the owner's thread. A line flooded with
// noise makes the watcher report input after every read; handing each report over as a call of
// its own fills the owner's queue with calls that find little or nothing left to read, and its
// timers wait behind them. The coalescer merges the reports that come while a call is on its
// way into that call.
//
//   watcher thread:  if (coalescer.Add(wParam)) <queue a call to the owner>;
//   owner's call:    if (std::uint32_t wParam = coalescer.Take()) <handle wParam>;
//
// No report is lost: bits added before a Take are taken by it, and an Add that comes after a
// Take has begun asks for a new call. Take runs on the owner's thread only.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuz {

class NotificationCoalescer {
public:
    // Watcher thread: merges the event and error bits; true when the caller must queue a call
    // (none is on its way).
    bool Add(std::uint32_t wParam) {
        bits_.fetch_or(wParam);
        return !queued_.exchange(true);
    }
    // The queued call, on the owner's thread: the bits merged since the last Take (0 when an
    // earlier call has taken them already). The flag is cleared before the bits are taken, so a
    // report that comes in between is either taken now or queues a call of its own.
    std::uint32_t Take() {
        queued_.store(false);
        return bits_.exchange(0);
    }

private:
    std::atomic<std::uint32_t> bits_{0};
    std::atomic<bool> queued_{false};
};

}  // namespace zuz
