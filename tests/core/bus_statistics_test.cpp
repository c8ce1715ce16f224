// The bus's figures as the core counts them, on the monitor's 50 ms schedule in fast time.
#include "core/bus_statistics.h"

#include <gtest/gtest.h>

#include "core/monitor_texts.h"
#include "test_host.h"

namespace zuz::test {
namespace {

struct ThreeInstruments : TestHost {
    ThreeInstruments() {
        core.SetBusSettings({3, false});
        for (std::uint8_t a = 1; a <= 3; ++a) bus.instruments[a] = {.serial = a};
        core.Connect(kDefaultBaudRate);
        Run(20'000);
    }
};

TEST(BusStatistics, CountsPerChannelLatencyAndRate) {
    ThreeInstruments h;
    const BusTrafficSnapshot f = h.core.Statistics();
    ASSERT_EQ(f.channels.size(), 3u);
    for (const ChannelTraffic& c : f.channels) {
        EXPECT_GT(c.requests, 100u);
        EXPECT_LE(c.requests - c.replies, 1u);  // the last request's reply may be on its way
        EXPECT_EQ(c.timeouts, 0u);
        EXPECT_EQ(c.badFrames, 0u);
        EXPECT_EQ(c.givenBack, 0u);
    }
    // Three probes, counted beside the channels.
    EXPECT_EQ(f.total.requests,
              f.channels[0].requests + f.channels[1].requests + f.channels[2].requests + 3);
    EXPECT_EQ(f.latencySamples, f.total.replies);  // fewer than the window holds
    EXPECT_DOUBLE_EQ(f.latencyMedianMs, 5.0);      // the simulated bus's reply delay
    EXPECT_DOUBLE_EQ(f.latency99Ms, 5.0);
    EXPECT_NEAR(f.readingsPerSecond, 20.0, 0.2);  // one every 50 ms
    EXPECT_EQ(BusStatisticsText(f).rfind("总线统计: 请求 ", 0), 0u);
}

TEST(BusStatistics, TimeOutsAndBadFramesGoToTheChannelAsked) {
    ThreeInstruments h;
    h.bus.instruments.erase(2);  // channel 1 goes silent
    const BusTrafficSnapshot before = h.core.Statistics();
    h.Run(12'000);  // 80 turns of each channel, the rate's whole window
    BusTrafficSnapshot f = h.core.Statistics();
    EXPECT_EQ(f.channels[1].timeouts - before.channels[1].timeouts, 80u);
    EXPECT_EQ(f.channels[0].timeouts, 0u);
    EXPECT_EQ(f.channels[2].timeouts, 0u);
    EXPECT_NEAR(f.readingsPerSecond, 20.0 * 2 / 3, 0.5);

    // A damaged frame while channel 0 waits for its reply.
    while (h.core.Bus().RotationIndex() != 1) h.Run(1);
    std::vector<std::uint8_t> bad = ReadReplyFrame({.value = 5});
    bad.back() ^= 0x01;
    h.bus.Inject(bad);
    h.core.OnPortEvent(kBytesArrived);
    f = h.core.Statistics();
    EXPECT_EQ(f.channels[0].badFrames, 1u);
    EXPECT_EQ(f.total.badFrames, 1u);
}

TEST(BusStatistics, ANewConnectionCountsAfresh) {
    ThreeInstruments h;
    h.core.Disconnect();
    h.core.Connect(kDefaultBaudRate);
    const BusTrafficSnapshot f = h.core.Statistics();
    EXPECT_EQ(f.total.requests, 0u);
    EXPECT_EQ(f.latencySamples, 0u);
    EXPECT_EQ(f.readingsPerSecond, 0.0);
}

}  // namespace
}  // namespace zuz::test
