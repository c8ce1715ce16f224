// The core's reading history as the bus fills it: every reading of a channel with the time it
// came in, its value as the panel shows it, overloads as such, and a gap where the channel's
// value stopped being current (stale, port lost, disconnected). Fake clock, simulated bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "test_host.h"

namespace zuz::test {
namespace {

std::int64_t EpochMs(const FakeLoop& loop) {
    return std::chrono::floor<std::chrono::milliseconds>(loop.Now().time_since_epoch()).count();
}

std::size_t CountKind(const std::vector<HistorySample>& samples, SampleKind kind) {
    return std::size_t(std::count_if(samples.begin(), samples.end(),
                                     [kind](const HistorySample& s) { return s.kind == kind; }));
}

class HistoryFeedTest : public ::testing::Test {
protected:
    // Instruments at 3 and 7, found by the scan into channels 1 and 2 of 2, then polled.
    void ConnectAndPoll() {
        h.core.SetBusSettings({2, false});
        h.bus.instruments[3] = {.serial = 0x33, .value = 123456};  // 2V fine: 1.23456
        h.bus.instruments[7] = {.serial = 0x77,
                                .range = 0xC1,
                                .flags = 0x01,
                                .shortReply = true,
                                .value = -1500};  // 2V short fine: -0.1500
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(10 * 50);
        ASSERT_TRUE(h.loop.TimerRunning(TIMER_POLL));
    }
    // The wall-clock times at which the replies to the read requests sent to `address` came
    // in (the bus answers each after its reply delay), up to now.
    std::vector<std::int64_t> ReplyTimes(std::uint8_t address) const {
        std::vector<std::int64_t> times;
        const std::int64_t epoch = EpochMs(h.loop) - h.loop.Elapsed();
        for (const LoggedRequest& r : h.bus.requests) {
            const std::int64_t at = r.time + h.bus.replyDelayMs;
            if (r.command == CMD_READ && r.address == address && at <= h.loop.Elapsed())
                times.push_back(epoch + at);
        }
        return times;
    }

    TestHost h;
};

// A host that draws no trends (the logger) keeps no history: nothing enters it, readings,
// overloads or gaps, and the alarms still follow every reading.
TEST_F(HistoryFeedTest, AHostThatKeepsNoHistoryLeavesItEmptyAndStillWatchesAlarms) {
    h.core.SetKeepHistory(false);
    AlarmLimits high;
    high.high = 1.0;  // channel 0 reads 1.23456
    h.core.SetAlarmLimits(0, high);
    ConnectAndPoll();
    h.Run(2000);
    h.bus.instruments.erase(7);  // channel 1 goes stale: a gap, were it kept
    h.Run(1000);
    EXPECT_TRUE(h.core.Channels()[1].Stale());
    EXPECT_EQ(h.core.Channels()[0].ValueText(), "1.23456");
    EXPECT_TRUE(h.core.Alarm(0).Active());
    h.core.Disconnect();
    for (unsigned ch = 0; ch < kMaxChannels; ++ch)
        EXPECT_TRUE(h.core.History().Samples(ch).empty()) << ch;
}

// Each answered read is one sample, at the time its reply came in (the bus answers 5 ms after
// the request), with the value the panel shows, in both reply forms.
TEST_F(HistoryFeedTest, EveryReadingEntersWithItsTimeAndThePanelsValue) {
    ConnectAndPoll();
    h.Run(2000);
    const struct {
        unsigned channel;
        std::uint8_t address;
        double value;
        const char* text;
    } cases[] = {{0, 3, 1.23456, "1.23456"}, {1, 7, -0.15, "-0.1500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(h.core.Channels()[c.channel].ValueText(), c.text);
        const auto& samples = h.core.History().Samples(c.channel);
        std::vector<std::int64_t> sampleTimes;
        for (const auto& s : samples) {
            EXPECT_EQ(s.kind, SampleKind::Ok);
            EXPECT_DOUBLE_EQ(s.value, c.value);
            sampleTimes.push_back(s.atMs);
        }
        EXPECT_GE(sampleTimes.size(), 15u);  // 50 ms a poll, two channels, 2 s of polling
        EXPECT_EQ(sampleTimes, ReplyTimes(c.address));  // a probe reply carries no reading
    }
    EXPECT_EQ(h.core.History().Samples(2).size(), 0u);  // no instrument there
}

// An overload is kept as an overload (no value, the line breaks there), never as a number.
TEST_F(HistoryFeedTest, AnOverloadEntersAsAnOverloadInBothReplyForms) {
    ConnectAndPoll();
    h.Run(500);
    h.bus.instruments[3].value = ChannelReading::kOverload32;
    h.bus.instruments[7].value = 0x8000;
    const std::int64_t overloadFrom = EpochMs(h.loop);
    h.Run(1000);
    for (unsigned channel : {0u, 1u}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(h.core.Channels()[channel].ValueText(), "OVLD");
        const auto& samples = h.core.History().Samples(channel);
        // A reply is what the instrument read when it was asked, the reply delay before (a
        // request sent at the very moment of the change still went out before it).
        for (const auto& s : samples)
            EXPECT_EQ(s.kind, s.atMs - h.bus.replyDelayMs <= overloadFrom ? SampleKind::Ok
                                                                          : SampleKind::Overload);
        EXPECT_GE(CountKind(samples, SampleKind::Overload), 5u);
        const HistoryStats stats =
            h.core.History().Stats(channel, overloadFrom + h.bus.replyDelayMs + 1, EpochMs(h.loop));
        EXPECT_EQ(stats.okCount, 0u);
    }
}

// An instrument that stops answering leaves one gap, at the moment its channel goes stale;
// its next answer goes on after the gap.
TEST_F(HistoryFeedTest, AStaleChannelLeavesOneGapAtTheMomentItGoesStale) {
    ConnectAndPoll();
    h.Run(500);
    const FakeInstrument kept = h.bus.instruments[7];
    h.bus.instruments.erase(7);
    std::int64_t staleAt = -1;
    for (int step = 0; step < 200 && staleAt < 0; ++step) {
        h.Run(5);
        if (h.core.Channels()[1].Stale()) staleAt = EpochMs(h.loop);
    }
    ASSERT_GE(staleAt, 0);
    h.Run(3000);  // still silent: no more gaps
    h.bus.instruments[7] = kept;
    h.bus.instruments[7].value = 2500;
    h.Run(500);

    const auto& samples = h.core.History().Samples(1);
    ASSERT_EQ(CountKind(samples, SampleKind::Gap), 1u);
    const auto gap = std::find_if(samples.begin(), samples.end(),
                                  [](const auto& s) { return s.kind == SampleKind::Gap; });
    // Found stale by the poll step that sends its fourth request, within the 5 ms just run.
    EXPECT_LE(gap->atMs, staleAt);
    EXPECT_GT(gap->atMs, staleAt - 5);
    ASSERT_NE(gap + 1, samples.end());
    EXPECT_DOUBLE_EQ((gap + 1)->value, 0.25);
    EXPECT_GT((gap + 1)->atMs, staleAt + 3000);
    EXPECT_EQ(CountKind(h.core.History().Samples(0), SampleKind::Gap), 0u);  // still answering
}

// A lost port and a disconnect each end every channel's line with a gap, once.
TEST_F(HistoryFeedTest, ALostPortAndADisconnectEachLeaveAGapOnEveryChannel) {
    ConnectAndPoll();
    h.Run(500);
    h.openError = 2;
    const std::int64_t lostAt = EpochMs(h.loop);
    h.core.OnPortEvent({.gone = PortGoneReason::HungUp});
    h.Run(2500);  // retrying: nothing comes in
    for (unsigned channel : {0u, 1u}) {
        const auto& samples = h.core.History().Samples(channel);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.back().kind, SampleKind::Gap) << channel;
        EXPECT_EQ(samples.back().atMs, lostAt) << channel;
        EXPECT_EQ(CountKind(samples, SampleKind::Gap), 1u) << channel;
    }
    h.openError = 0;
    h.Run(1500);  // back, probed and polled again
    ASSERT_EQ(h.core.History().Samples(0).back().kind, SampleKind::Ok);
    const std::int64_t disconnectAt = EpochMs(h.loop);
    h.core.Disconnect();
    for (unsigned channel : {0u, 1u}) {
        const auto& samples = h.core.History().Samples(channel);
        EXPECT_EQ(samples.back().kind, SampleKind::Gap) << channel;
        EXPECT_EQ(samples.back().atMs, disconnectAt) << channel;
        EXPECT_EQ(CountKind(samples, SampleKind::Gap), 2u) << channel;
    }
}

// The history remembers the title and unit its readings came under: the panels go blank at a
// disconnect, and what the history holds is still named as it was.
TEST_F(HistoryFeedTest, TheHistoryKeepsTheTitleAndUnitOfItsReadingsPastADisconnect) {
    EXPECT_EQ(h.core.HistoryLabelOf(0).title, "");  // nothing read yet
    ConnectAndPoll();
    h.Run(1000);
    ASSERT_TRUE(h.core.Channels()[1].HasReading());
    const std::string titles[] = {h.core.Channels()[0].TitleText(),
                                  h.core.Channels()[1].TitleText()};
    const std::string units[] = {h.core.Channels()[0].UnitText(), h.core.Channels()[1].UnitText()};
    h.core.Disconnect();
    for (unsigned channel : {0u, 1u}) {
        EXPECT_FALSE(h.core.Channels()[channel].HasReading());
        EXPECT_NE(h.core.Channels()[channel].TitleText(), titles[channel]);
        EXPECT_EQ(h.core.HistoryLabelOf(channel).title, titles[channel]);
        EXPECT_EQ(h.core.HistoryLabelOf(channel).unit, units[channel]);
    }
    EXPECT_EQ(h.core.HistoryLabelOf(2).title, "");
    // Another instrument in channel 0's place: its readings bring its own.
    h.bus.instruments.erase(3);
    h.bus.instruments[4] = {.serial = 0x44, .range = 0xC3, .value = 99};  // 20mV
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(2000);
    ASSERT_TRUE(h.core.Channels()[0].HasReading());
    EXPECT_EQ(h.core.HistoryLabelOf(0).title, h.core.Channels()[0].TitleText());
    EXPECT_EQ(h.core.HistoryLabelOf(0).unit, "mV");
}

}  // namespace
}  // namespace zuz::test
