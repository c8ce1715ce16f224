// The connection supervisor on its own, with a bus cycle and no core: the port's steps (open,
// lost, reopened) and the paced requests, on the timers of a session that is not the first.
#include "core/connection_supervisor.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "protocol/frame.h"
#include "test_host.h"

namespace zuz::test {
namespace {

// The session's timers start at 300: every timer the supervisor runs is found there.
constexpr unsigned kBase = 300;

// The bus cycle's host gives its timers and request notes to the supervisor, as the core does.
struct SupervisedBus : IBusCycleHost {
    SupervisedBus() {
        port.instruments[4] = {.serial = 4};
        port.onArrival = [this] { cycle.OnBytesArrived(); };
        cycle.SetPort(&port);
        cycle.SetSettings({1, false});
        supervisor.SetPortName("/dev/ttyFAKE3");
    }
    void StartTimer(unsigned id, unsigned periodMs) override {
        supervisor.StartCycleTimer(id, periodMs);
    }
    void StopTimer(unsigned id) override { supervisor.StopCycleTimer(id); }
    ChannelReading& Channel(unsigned i) override { return channels[i]; }
    std::chrono::steady_clock::time_point Monotonic() const override {
        return host.loop.Monotonic();
    }
    void OnRequestWritten() override { supervisor.NoteRequestWritten(); }
    void Run(FakeLoop::Ms ms) {
        host.loop.Run(ms, [this](unsigned id) {
            if (id == kBase + TIMER_RECONNECT) reopened = supervisor.TryReopen();
            if (id == kBase + TIMER_SCAN || id == kBase + TIMER_POLL)
                supervisor.OnRequestTick(id - kBase);
        });
    }

    TestHost host;  // the IMonitorHost (its own core stays unused)
    SimBus port{host.loop};
    std::array<ChannelReading, kMaxChannels> channels;
    BusCycle cycle{*this};
    ConnectionSupervisor supervisor{host, host.loop, cycle, SessionTimers(host, kBase)};
    std::optional<ConnectionSupervisor::Reopen> reopened;
};

TEST(ConnectionSupervisor, APortThatDoesNotOpenLeavesTheBusUnconnected) {
    SupervisedBus s;
    s.host.openError = 13;
    EXPECT_EQ(s.supervisor.Open(9600), 13);
    EXPECT_FALSE(s.cycle.Connected());
    EXPECT_FALSE(s.host.shownConnected);
    EXPECT_EQ(s.host.openedPort, "/dev/ttyFAKE3");
}

// Requests go out on the session's timers, a gap apart; a loss stops them and is noted once;
// the port is let go and tried once a second until it opens, set up again at the same rate.
TEST(ConnectionSupervisor, PacesTheRequestsAndReopensALostPortOnTheSessionsTimers) {
    SupervisedBus s;
    ASSERT_EQ(s.supervisor.Open(19200), 0);
    EXPECT_TRUE(s.cycle.Connected());
    EXPECT_TRUE(s.host.shownConnected);
    EXPECT_EQ(s.host.baudRate, 19200u);
    s.cycle.BeginFinding();
    EXPECT_TRUE(s.host.loop.TimerRunning(kBase + TIMER_SCAN));
    EXPECT_FALSE(s.host.loop.TimerRunning(TIMER_SCAN));
    s.Run(1000);
    ASSERT_EQ(s.cycle.FoundCount(), 1u);
    EXPECT_TRUE(s.host.loop.TimerRunning(kBase + TIMER_POLL));
    ASSERT_GT(s.port.requests.size(), 10u);
    for (std::size_t i = 1; i < s.port.requests.size(); ++i)
        EXPECT_GE(s.port.requests[i].time - s.port.requests[i - 1].time, 45) << i;

    EXPECT_TRUE(s.supervisor.MarkLost());
    EXPECT_FALSE(s.supervisor.MarkLost());  // said once
    EXPECT_TRUE(s.supervisor.Lost());
    EXPECT_FALSE(s.host.loop.TimerRunning(kBase + TIMER_POLL));
    s.supervisor.RetryAfterLoss();
    EXPECT_EQ(s.host.closeCount, 1);
    EXPECT_TRUE(s.host.loop.TimerRunning(kBase + TIMER_RECONNECT));

    const std::size_t requestsAtLoss = s.port.requests.size();
    s.host.openError = 2;
    s.host.baudRate = 0;
    s.Run(2500);
    EXPECT_EQ(s.reopened, ConnectionSupervisor::Reopen::StillAway);
    EXPECT_EQ(s.host.openCount, 3);                     // the connect and two tries
    EXPECT_EQ(s.port.requests.size(), requestsAtLoss);  // nothing goes to a lost port

    s.host.openError = 0;
    s.Run(1000);
    EXPECT_EQ(s.reopened, ConnectionSupervisor::Reopen::Reopened);
    EXPECT_FALSE(s.supervisor.Lost());
    EXPECT_FALSE(s.host.loop.TimerRunning(kBase + TIMER_RECONNECT));
    EXPECT_EQ(s.host.baudRate, 19200u);

    s.supervisor.Close();
    EXPECT_FALSE(s.cycle.Connected());
    EXPECT_FALSE(s.host.shownConnected);
    EXPECT_EQ(s.host.closeCount, 2);
}

}  // namespace
}  // namespace zuz::test
