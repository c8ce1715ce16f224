// The programs' loop with real descriptors (pipes): handlers that change the watch list while a
// round is being handed out, and a hang-up that a handler answers by unwatching. Runs end on
// a timer or a handler's Quit, so nothing here depends on the machine's speed.
#include "loop/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace zuz {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    int ReadEnd() const { return fd[0]; }
    void Send() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    void Drain() {
        char buffer[16];
        while (read(fd[0], buffer, sizeof buffer) > 0) {
        }
    }
    void CloseWriteEnd() {
        close(fd[1]);
        fd[1] = -1;
    }
};

TEST(EventLoopTest, DescriptorUnwatchedDuringARoundIsNotCalledInIt) {
    EventLoop loop;
    Pipe a, b;
    int aCalls = 0, bCalls = 0;
    // Whichever comes first in the round removes the other.
    loop.Watch(a.ReadEnd(), [&](short) {
        ++aCalls;
        a.Drain();
        loop.Unwatch(b.ReadEnd());
        loop.Quit();
    });
    loop.Watch(b.ReadEnd(), [&](short) {
        ++bCalls;
        b.Drain();
        loop.Unwatch(a.ReadEnd());
        loop.Quit();
    });
    a.Send();
    b.Send();
    loop.Run();
    EXPECT_EQ(aCalls + bCalls, 1);
}

TEST(EventLoopTest, HandlerMayAddWatchesWhileBeingCalled) {
    // Enough new entries to move the list's storage under the running handler.
    EventLoop loop;
    Pipe first;
    std::vector<Pipe> more(40);
    int added = 0, calledLater = 0;
    loop.Watch(first.ReadEnd(), [&](short) {
        first.Drain();
        for (Pipe& p : more) {
            loop.Watch(p.ReadEnd(), [&](short) {
                ++calledLater;
                p.Drain();
                if (calledLater == int(more.size())) loop.Quit();
            });
            ++added;
        }
        for (Pipe& p : more) p.Send();
        loop.Unwatch(first.ReadEnd());
    });
    first.Send();
    loop.Run();
    EXPECT_EQ(added, 40);
    EXPECT_EQ(calledLater, 40);
}

TEST(EventLoopTest, HangUpIsReportedAndUnwatchingEndsIt) {
    EventLoop loop;
    Pipe p;
    std::vector<short> seen;
    loop.Watch(p.ReadEnd(), [&](short revents) {
        seen.push_back(revents);
        p.Drain();
        if (revents & POLLHUP) loop.Unwatch(p.ReadEnd());
    });
    p.Send();
    p.CloseWriteEnd();
    // The loop goes on waiting after the hang-up; a timer ends the run.
    loop.onTimer = [&](unsigned) { loop.Quit(); };
    loop.StartTimer(1, 30);
    loop.Run();
    ASSERT_EQ(seen.size(), 1u) << "no call after unwatching";
    EXPECT_TRUE(seen[0] & POLLHUP);
    EXPECT_TRUE(seen[0] & POLLIN) << "bytes sent before the hang-up are still there to read";
    EXPECT_LE(loop.WakeUps(), 3u) << "the loop did not spin on the closed pipe";
}

TEST(EventLoopTest, TasksRunEarliestFirstAndInTheOrderAddedWhenDueTogether) {
    EventLoop loop;
    const auto now = EventLoop::Clock::now();
    std::vector<int> order;
    auto note = [&](int n) { return [&order, n] { order.push_back(n); }; };
    loop.RunAt(now + std::chrono::milliseconds(3), [&] {
        order.push_back(4);
        loop.Quit();
    });
    loop.RunAt(now + std::chrono::milliseconds(1), note(2));
    loop.RunAt(now + std::chrono::milliseconds(1), note(3));
    loop.RunAt(now - std::chrono::milliseconds(5), note(1));
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventLoopTest, TaskDueNowFromAHandlerRunsInTheSameRound) {
    // The simulator's reply without delay: read a request, send the reply, one wake-up.
    EventLoop loop;
    Pipe p;
    bool ran = false;
    loop.Watch(p.ReadEnd(), [&](short) {
        p.Drain();
        loop.RunAt(EventLoop::Clock::now(), [&] {
            ran = true;
            loop.Quit();
        });
    });
    p.Send();
    loop.Run();
    EXPECT_TRUE(ran);
    EXPECT_EQ(loop.WakeUps(), 1u);
}

}  // namespace
}  // namespace zuz
