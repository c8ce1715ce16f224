// Fast polling and the paced schedule, in fast time: each reply sends the next request, a
// request without a reply waits for the reply time-out of protocol/reply_timeout.h, and a reply
// that comes after its time-out goes to its own channel, never to the next one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/reply.h"
#include "protocol/reply_timeout.h"
#include "test_host.h"

namespace zuz::test {
namespace {

constexpr FakeLoop::Ms kReplyDelayMs = 2;

// Every reading's value text, by channel.
struct ValueLog : IChannelSink {
    void OnChannelEvent(const ChannelEvent& event) override {
        if (event.kind == ChannelEventKind::Value)
            texts[event.channel].insert(event.reading.ValueText());
    }
    void OnBusEvent(const BusEvent&) override {}
    std::map<unsigned, std::set<std::string>> texts;
};

struct FastHost : TestHost {
    explicit FastHost(PollPace pace = {.fast = true}) {
        core.SetBusSettings({3, false});
        for (std::uint8_t a = 1; a <= 3; ++a) bus.instruments[a] = {.serial = a, .value = 1000 * a};
        bus.replyDelayMs = kReplyDelayMs;
        core.SetPollPace(pace);
        core.AddSink(values);
        core.Connect(kDefaultBaudRate);
    }
    void RunCounting(FakeLoop::Ms ms) {
        loop.Run(ms, [this](unsigned id) {
            ++ticks[id];
            core.OnTimer(id);
        });
    }
    // Runs until the next read request goes to `address`.
    void RunUntilReadOf(std::uint8_t address) {
        for (int i = 0; i < 10000; ++i) {
            const std::size_t before = bus.requests.size();
            Run(1);
            if (bus.requests.size() > before && bus.requests.back().command == CMD_READ &&
                bus.requests.back().address == address)
                return;
        }
        FAIL() << "no read of " << int(address);
    }
    std::vector<FakeLoop::Ms> ReadGaps(std::size_t from) const {
        std::vector<FakeLoop::Ms> gaps;
        for (std::size_t i = from + 1; i < bus.requests.size(); ++i)
            gaps.push_back(bus.requests[i].time - bus.requests[i - 1].time);
        return gaps;
    }
    ValueLog values;
    std::map<unsigned, int> ticks;
};

// The time-out of a request, as the rule gives it for replies that all took `latencyUs`.
FakeLoop::Ms TimeoutMs(std::int64_t latencyUs, bool byName) {
    ReplyTimeout rule(kDefaultBaudRate);
    rule.NoteReply(latencyUs);
    return (rule.TimeoutUs(byName) + 999) / 1000;
}

TEST(ReplyTimeoutRule, WireTimesPlusAnAllowanceFromTheMeasuredTurnAround) {
    struct Case {
        std::uint32_t baud;
        std::vector<std::int64_t> latenciesUs;  // replies measured
        bool byName;
        std::int64_t allowanceUs;
    };
    // At 9600 baud a request and the longest reply take 8333 + 14583 µs on the wire.
    const std::int64_t wire9600 = 8333 + 14583;
    const Case cases[] = {
        {9600, {}, true, ReplyTimeout::kUnmeasuredUs},
        {9600, {}, false, ReplyTimeout::kCeilingUs},
        {9600, {wire9600 + 2000}, true, 2 * 2000 + 2000},
        {9600, {wire9600 + 2000, wire9600 + 10000, wire9600 + 3000}, true, 2 * 10000 + 2000},
        {9600, {wire9600 + 2000}, false, ReplyTimeout::kCeilingUs},  // names not trusted
        {9600, {wire9600}, true, ReplyTimeout::kFloorUs},            // no turn-around at all
        {9600, {100}, true, ReplyTimeout::kFloorUs},                 // read sooner than possible
        {115200, {1909 + 80000}, true, ReplyTimeout::kCeilingUs},    // a very slow controller
    };
    for (const Case& c : cases) {
        ReplyTimeout rule(c.baud);
        for (auto us : c.latenciesUs) rule.NoteReply(us);
        EXPECT_EQ(rule.TimeoutUs(c.byName), rule.TransactionWireUs() + c.allowanceUs) << c.baud;
    }
    EXPECT_EQ(ReplyTimeout(9600).TransactionWireUs(), wire9600);
    EXPECT_EQ(ReplyTimeout(115200).TransactionWireUs(), 694 + 1215);
    // Only the latest replies count: an old slow one is forgotten.
    ReplyTimeout rule(115200);
    rule.NoteReply(1909 + 50000);
    for (std::size_t i = 0; i < ReplyTimeout::kTurnaroundWindow; ++i) rule.NoteReply(1909 + 1000);
    EXPECT_EQ(rule.AllowanceUs(true), 2 * 1000 + 2000);
}

// Once the controller's names are trusted, each reply sends the next request at once: the
// requests follow each other by the reply delay, and no timer tick comes in between.
TEST(FastPolling, EachReplySendsTheNextRequestWithoutATick) {
    FastHost h;
    h.Run(1000);
    ASSERT_EQ(h.core.Bus().FoundCount(), 3);
    ASSERT_TRUE(h.core.Bus().ReadReplyNamesTrusted());
    const std::size_t from = h.bus.requests.size();
    h.ticks.clear();
    h.RunCounting(1000);
    ASSERT_GT(h.bus.requests.size(), from + 400);
    for (FakeLoop::Ms gap : h.ReadGaps(from)) ASSERT_EQ(gap, kReplyDelayMs);
    EXPECT_EQ(h.ticks[TIMER_POLL], 0);
    // The rotation is the usual one.
    for (std::size_t i = from; i + 1 < h.bus.requests.size(); ++i)
        ASSERT_EQ(h.bus.requests[i + 1].address, h.bus.requests[i].address % 3 + 1);
}

// Until the names are trusted a read waits its whole time-out (a late reply would otherwise
// meet the next request's channel); the scan goes by the replies, whose names place them.
TEST(FastPolling, ReadsWaitTheLongTimeOutUntilTheNamesAreTrusted) {
    FastHost h;
    h.Run(2000);
    std::vector<FakeLoop::Ms> probeGaps, readGaps;
    for (std::size_t i = 1; i < h.bus.requests.size(); ++i) {
        const auto& r = h.bus.requests[i];
        const auto gap = r.time - h.bus.requests[i - 1].time;
        if (r.command == CMD_PROBE) probeGaps.push_back(gap);
        if (r.command == CMD_READ && h.bus.requests[i - 1].command == CMD_READ)
            readGaps.push_back(gap);
    }
    EXPECT_EQ(probeGaps, (std::vector<FakeLoop::Ms>{kReplyDelayMs, kReplyDelayMs}));
    ASSERT_GE(readGaps.size(), ReplyTimeout::kTurnaroundWindow);
    // The first reads wait the ceiling, then the replies drive.
    const FakeLoop::Ms slow = TimeoutMs(kReplyDelayMs * 1000, false);
    for (unsigned i = 0; i + 1 < ReadReplyNames::kMatchesToTrust; ++i) EXPECT_EQ(readGaps[i], slow);
    EXPECT_EQ(readGaps.back(), kReplyDelayMs);
}

// An instrument that does not answer costs its time-out, from the measured turn-around; the
// others go on by their replies.
TEST(FastPolling, ASilentInstrumentCostsItsTimeOut) {
    FastHost h;
    h.Run(1000);
    h.bus.instruments.erase(2);
    const std::size_t from = h.bus.requests.size();
    h.ticks.clear();
    h.RunCounting(500);
    const FakeLoop::Ms timeout = TimeoutMs(kReplyDelayMs * 1000, true);
    ASSERT_GT(timeout, kReplyDelayMs);
    for (std::size_t i = from + 1; i < h.bus.requests.size(); ++i) {
        const auto gap = h.bus.requests[i].time - h.bus.requests[i - 1].time;
        ASSERT_EQ(gap, h.bus.requests[i - 1].address == 2 ? timeout : kReplyDelayMs) << i;
    }
    EXPECT_GT(h.ticks[TIMER_POLL], 10);  // one per time-out
    const auto figures = h.core.Statistics();
    ASSERT_EQ(figures.channels.size(), 3u);
    EXPECT_GT(figures.channels[1].timeouts, 10u);
    EXPECT_EQ(figures.channels[0].timeouts, 0u);
}

// A reply that comes after its time-out, while the next channel waits for its own, goes to the
// channel whose instrument it names; the next channel never shows its value.
TEST(FastPolling, ALateReplyGoesToItsOwnChannelNeverToTheNext) {
    FastHost h;
    h.Run(1000);
    h.bus.instruments.erase(1);
    h.RunUntilReadOf(1);
    const FakeLoop::Ms timeout = TimeoutMs(kReplyDelayMs * 1000, true);
    // Late: after the request to address 2 (at the time-out), before its reply.
    h.bus.Deliver(timeout + 1, EncodeReply(ReadReply{1, 0xC1, 0x03, 777777}));
    h.Run(200);
    ASSERT_EQ(h.values.texts[0].size(), 2u);  // its old value and the late one
    std::string late;
    for (const std::string& t : h.values.texts[0])
        if (!h.values.texts[2].count(t) && t != *h.values.texts[1].begin()) late = t;
    EXPECT_EQ(h.values.texts[1].size(), 1u);
    EXPECT_EQ(h.values.texts[1].count(late), 0u);
    EXPECT_EQ(h.core.Statistics().channels[0].givenBack, 1u);
    EXPECT_EQ(h.core.Bus().RedirectedReplies(), 1u);
}

// A stopped host finds the reply in the port when it runs again: it goes to the channel it
// answered, before the next request.
TEST(FastPolling, AStalledHostCreditsWhatWaitsBeforeTheNextRequest) {
    for (const FakeLoop::Ms stall : {1, 3, 30, 45}) {
        SCOPED_TRACE(stall);
        FastHost h;
        h.Run(1000);
        h.loop.Stall(1, stall);
        h.Run(300);
        EXPECT_EQ(h.values.texts[0].size(), 1u);
        EXPECT_EQ(h.values.texts[1].size(), 1u);
        EXPECT_EQ(h.values.texts[2].size(), 1u);
        EXPECT_EQ(h.core.Statistics().total.givenBack, 0u);
    }
}

// The window switches the pace while polling: the rotation goes on under the new pace either
// way, and a request sent on the schedule keeps its time-out before a fast one follows it.
TEST(FastPolling, APaceChangedWhilePollingTakesEffectAtOnce) {
    FastHost h({.fast = false});
    h.Run(3000);
    ASSERT_EQ(h.core.Bus().FoundCount(), 3);
    h.RunUntilReadOf(2);
    const std::size_t switched = h.bus.requests.size();
    h.core.SetPollPace({.fast = true});
    h.Run(1000);
    ASSERT_GT(h.bus.requests.size(), switched + 300);
    // The first fast request waits for the scheduled one's reply.
    EXPECT_GE(h.bus.requests[switched].time - h.bus.requests[switched - 1].time, kReplyDelayMs);
    for (std::size_t i = switched; i + 1 < h.bus.requests.size(); ++i)
        ASSERT_EQ(h.bus.requests[i + 1].address, h.bus.requests[i].address % 3 + 1) << i;
    EXPECT_EQ(h.values.texts[0].size(), 1u);
    EXPECT_EQ(h.values.texts[1].size(), 1u);
    EXPECT_EQ(h.values.texts[2].size(), 1u);

    h.core.SetPollPace({});
    const std::size_t back = h.bus.requests.size();
    h.Run(1000);
    ASSERT_GE(h.bus.requests.size(), back + 15);
    for (FakeLoop::Ms gap : h.ReadGaps(back)) EXPECT_EQ(gap, kPollPeriodMs);
}

// --poll-interval: the schedule's ticks at the chosen period, every guard of the 50 ms one
// kept; never faster than the reply time-out measured.
TEST(PacedPolling, RequestsFollowTheChosenInterval) {
    struct Case {
        unsigned intervalMs;
        FakeLoop::Ms gapMs;
    };
    const FakeLoop::Ms floor = TimeoutMs(kReplyDelayMs * 1000, true);
    const Case cases[] = {{20, 20}, {200, 200}, {1, floor}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        FastHost h({.fast = false, .intervalMs = c.intervalMs});
        h.Run(3000);
        ASSERT_EQ(h.core.Bus().FoundCount(), 3);
        const std::size_t from = h.bus.requests.size();
        h.Run(10 * c.gapMs);
        ASSERT_GE(h.bus.requests.size(), from + 9);
        for (FakeLoop::Ms gap : h.ReadGaps(from)) EXPECT_EQ(gap, c.gapMs);
    }
}

}  // namespace
}  // namespace zuz::test
