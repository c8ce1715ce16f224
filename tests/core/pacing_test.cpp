// The scan and poll requests on a host whose timer ticks come late (a busy or virtual machine,
// a stopped process), in fast time: the fake loop's stalls make a tick late and then behave as
// the window's timers and the logger's loop do, which keep their old schedule afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "test_host.h"

namespace zuz::test {
namespace {

// The least time between two requests: nine tenths of the 50 ms period.
constexpr FakeLoop::Ms kGap = 45;

// The shortest gap between two consecutive requests, in ms (a large number with fewer than two).
FakeLoop::Ms ShortestGap(const TestHost& h) {
    FakeLoop::Ms shortest = 1 << 30;
    for (std::size_t i = 1; i < h.bus.requests.size(); ++i)
        shortest = std::min(shortest, h.bus.requests[i].time - h.bus.requests[i - 1].time);
    return shortest;
}

std::vector<int> ReadAddresses(const TestHost& h) {
    std::vector<int> out;
    for (const auto& r : h.bus.requests)
        if (r.command == CMD_READ) out.push_back(r.address);
    return out;
}

struct PollingHost : TestHost {
    PollingHost() {
        core.SetBusSettings({3, false});
        bus.instruments[2] = {.serial = 2};
        bus.instruments[4] = {.serial = 4};
        bus.instruments[7] = {.serial = 7};
        core.Connect(kDefaultBaudRate);
        Run(8 * 50);  // probes 1..7, the scan ends at tick 8
    }
};

// A stall makes one tick late by `late` ms. Whatever the lateness, no request follows the one
// before sooner than the gap; a tick up to 5 ms late keeps the schedule, a later one shifts it
// (the next request comes the gap after the late one); the rotation order does not change.
TEST(Pacing, ALateTickShiftsTheScheduleInsteadOfBunchingRequests) {
    for (const FakeLoop::Ms late : {1, 5, 25, 30, 45, 49, 50, 75, 120, 1000}) {
        SCOPED_TRACE(late);
        PollingHost h;
        ASSERT_EQ(h.core.Bus().FoundCount(), 3);
        h.Run(3 * 50);
        const std::size_t before = h.bus.requests.size();
        h.loop.Stall(50, late);  // the next tick, due 50 ms on, comes `late` ms late
        h.Run(50 + late + 10 * 50);
        EXPECT_GE(ShortestGap(h), kGap);
        ASSERT_GT(h.bus.requests.size(), before + 5);
        // The late request went out at its tick, and the schedule runs on from it.
        EXPECT_EQ(h.bus.requests[before].time, h.bus.requests[before - 1].time + 50 + late);
        EXPECT_EQ(h.bus.requests[before + 1].time,
                  h.bus.requests[before].time + std::max(kGap, 50 - late));
        EXPECT_EQ(h.bus.requests[before + 2].time, h.bus.requests[before + 1].time + 50);
        const std::vector<int> reads = ReadAddresses(h);
        for (std::size_t i = 0; i < reads.size(); ++i)
            EXPECT_EQ(reads[i], (std::vector<int>{2, 4, 7})[i % 3]) << i;
    }
}

// Stalls during the scan and the poll alike, of many lengths: the gap holds throughout, every
// instrument is found and asked in turn.
TEST(Pacing, RepeatedStallsKeepEveryGapAndTheRotation) {
    PollingHost h;
    h.Run(100);
    for (int i = 0; i < 16; ++i) {
        h.loop.Stall(7 + 13 * i % 40, 30 + i % 16);
        h.Run(200 + 17 * i);
    }
    EXPECT_GE(ShortestGap(h), kGap);
    const std::vector<int> reads = ReadAddresses(h);
    ASSERT_GT(reads.size(), 40u);
    for (std::size_t i = 0; i < reads.size(); ++i)
        ASSERT_EQ(reads[i], (std::vector<int>{2, 4, 7})[i % 3]) << i;
    for (unsigned c = 0; c < 3; ++c) EXPECT_NE(h.core.Channels()[c].ValueText(), "----") << c;
}

// Recording per rotation through the same stalls: still one row per completed rotation, written
// at the tick that starts the next one.
TEST(Pacing, StallsKeepOneRowPerRotation) {
    char dir[] = "/tmp/zuz-pacing-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/rows.csv";
    {
        PollingHost h;
        h.core.SetSavePath(path);
        h.core.ToggleRecording(true);
        const std::size_t readsBefore = ReadAddresses(h).size();
        for (int i = 0; i < 16; ++i) {
            h.loop.Stall(11 * i % 50, 30 + i % 16);
            h.Run(230);
        }
        const std::size_t reads = ReadAddresses(h).size() - readsBefore;
        ASSERT_GT(reads, 40u);
        EXPECT_EQ(h.core.RecordCount(), (reads - 1) / 3);
        h.core.Disconnect();
    }
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Pacing, ScanProbesStayAPeriodApartThroughAStall) {
    TestHost h;
    h.core.SetBusSettings({2, false});
    h.bus.instruments[9] = {};
    h.bus.instruments[12] = {};
    h.core.Connect(kDefaultBaudRate);
    h.Run(160);
    h.loop.Stall(0, 44);  // the tick due at 200 comes at 204
    h.Run(1000);
    EXPECT_GE(ShortestGap(h), kGap);
    EXPECT_EQ(h.core.Bus().FoundCount(), 2);
    std::vector<int> probes;
    for (const auto& r : h.bus.requests)
        if (r.command == CMD_PROBE) probes.push_back(r.address);
    EXPECT_EQ(probes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// Without stalls the schedule is the plain one: a request every period, exactly.
TEST(Pacing, OnTimeTicksKeepThePeriod) {
    PollingHost h;
    h.Run(1000);
    for (std::size_t i = 1; i < h.bus.requests.size(); ++i)
        EXPECT_EQ(h.bus.requests[i].time - h.bus.requests[i - 1].time, i == 7 ? 100 : 50)
            << i;  // tick 8 ends the scan
    EXPECT_EQ(h.loop.TimerPeriod(TIMER_POLL), 50u);
}

// A host whose timer fires too soon after the last request (here the tick is called by hand):
// nothing is sent, and the timer comes back when the gap is over.
TEST(Pacing, ATickTooSoonSendsNothingAndComesBackWhenTheGapIsOver) {
    PollingHost h;
    h.Run(60);  // a poll request at 450, now 460
    const std::size_t before = h.bus.requests.size();
    h.core.OnTimer(TIMER_POLL);
    EXPECT_EQ(h.bus.requests.size(), before);
    EXPECT_TRUE(h.loop.TimerRunning(TIMER_POLL));
    EXPECT_EQ(h.loop.TimerPeriod(TIMER_POLL), 35u);  // 450 + the gap
    h.Run(35);
    ASSERT_EQ(h.bus.requests.size(), before + 1);
    EXPECT_EQ(h.bus.requests.back().time, 495);
    EXPECT_EQ(h.loop.TimerPeriod(TIMER_POLL), 50u);
}

}  // namespace
}  // namespace zuz::test
