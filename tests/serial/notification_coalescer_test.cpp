// At most one notification call on its way to the owner, and no report left behind without one.
#include "serial/notification_coalescer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "serial/serial_events.h"

namespace zuz {
namespace {

TEST(NotificationCoalescer, ReportsWhileACallIsOnItsWayMergeIntoIt) {
    NotificationCoalescer c;
    EXPECT_TRUE(c.Add(EV_RXCHAR));                   // queue a call
    EXPECT_FALSE(c.Add(EV_RXCHAR));                  // merged
    EXPECT_FALSE(c.Add(EV_ERR | (CE_FRAME << 16)));  // merged, error flags too
    EXPECT_EQ(c.Take(), EV_RXCHAR | EV_ERR | (CE_FRAME << 16));
    EXPECT_TRUE(c.Add(EV_ERR | (CE_PORT_GONE << 16)));  // after the call ran: a new one
    EXPECT_EQ(c.Take(), EV_ERR | (CE_PORT_GONE << 16));
    EXPECT_EQ(c.Take(), 0u);  // a call whose bits an earlier one took finds nothing
}

// The watcher and the owner at full speed: every report is handled by a call queued after it,
// and never more than one call waits.
TEST(NotificationCoalescer, NoReportIsLeftWithoutACallUnderContention) {
    NotificationCoalescer c;
    std::mutex mutex;
    std::condition_variable changed;
    int queuedCalls = 0;
    int mostQueued = 0;
    bool producerDone = false;
    constexpr int kReports = 200000;

    std::thread watcher([&] {
        for (int i = 0; i < kReports; ++i) {
            if (c.Add(EV_RXCHAR)) {
                std::lock_guard<std::mutex> lock(mutex);
                mostQueued = std::max(mostQueued, ++queuedCalls);
                changed.notify_one();
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        producerDone = true;
        changed.notify_one();
    });
    int calls = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return queuedCalls > 0 || producerDone; });
        if (queuedCalls == 0) break;
        --queuedCalls;
        lock.unlock();
        c.Take();
        ++calls;
    }
    watcher.join();
    // Whatever was reported last has been taken by a call that came after it.
    EXPECT_EQ(c.Take(), 0u);
    EXPECT_EQ(mostQueued, 1);
    EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace zuz
