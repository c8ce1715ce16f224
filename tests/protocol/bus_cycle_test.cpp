#include "protocol/bus_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "protocol/frame.h"
#include "protocol/reply.h"

namespace zuz {
namespace {

using Bytes = std::vector<std::uint8_t>;

class RecordingHost : public IBusCycleHost {
public:
    ChannelReading& Channel(unsigned i) override { return channels.at(i); }
    void StartTimer(unsigned id, unsigned periodMs) override { started.push_back({id, periodMs}); }
    void StopTimer(unsigned id) override { stopped.push_back(id); }
    void OnRotationComplete() override { ++rotations; }
    void OnFindingOver(const FindingOutcome& outcome) override { outcomes.push_back(outcome); }
    void OnChannelEvent(unsigned channel, ChannelEventKind kind) override {
        events.push_back({channel, kind});
    }
    std::array<ChannelReading, kMaxChannels> channels;
    std::vector<std::pair<unsigned, ChannelEventKind>> events;
    std::vector<std::pair<unsigned, unsigned>> started;
    std::vector<unsigned> stopped;
    std::vector<FindingOutcome> outcomes;
    int rotations = 0;
};

// A port with bytes waiting; remembers the size of every read it returned.
class QueuePort : public IBytePort {
public:
    long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override {
        std::size_t n = 0;
        while (n < length && !input.empty()) buffer[n++] = input.front(), input.pop_front();
        *count = n;
        reads.push_back(n);
        return 0;
    }
    long Write(const std::uint8_t* data, std::size_t length) override {
        written.emplace_back(data, data + length);
        return 0;
    }
    std::deque<std::uint8_t> input;
    std::vector<std::size_t> reads;
    std::vector<Bytes> written;
};

Bytes ReadReplyFrame(std::uint8_t range, std::uint8_t flags, std::int32_t value) {
    return EncodeReply(ReadReply{0, range, flags, value});
}

Bytes ShortReplyFrame(std::int16_t value) {
    return EncodeReply(ShortReadReply{0, value});
}

Bytes ProbeReplyFrame(std::uint8_t address, std::uint8_t range, std::uint8_t flags,
                      std::uint32_t serial) {
    return EncodeReply(ProbeReply{address, range, flags, serial});
}

// A bus cycle of its own, with its host and port, connected: one for each case of a table.
struct Cycle {
    explicit Cycle(BusCycleSettings settings) {
        bus.SetPort(&port);
        bus.SetConnected(true);
        bus.SetSettings(settings);
    }
    void Arrive(const Bytes& bytes) {
        port.input.insert(port.input.end(), bytes.begin(), bytes.end());
        bus.OnBytesArrived();
    }
    RecordingHost host;
    QueuePort port;
    BusCycle bus{host};
};

struct Fixture : ::testing::Test {
    RecordingHost host;
    QueuePort port;
    BusCycle bus{host};
    void SetUp() override {
        bus.SetPort(&port);
        bus.SetConnected(true);
    }
    // Finding is over with the instruments at `addresses` (fixed-address mode), and nothing
    // has been read yet; the probes sent are forgotten.
    void Polling(std::initializer_list<std::uint8_t> addresses) {
        BusAddressTable table{};
        std::copy(addresses.begin(), addresses.end(), table.begin());
        bus.SetSettings({std::uint8_t(addresses.size()), true});
        bus.SetAddressTable(table);
        bus.BeginFinding();
        for (std::size_t tick = 0; tick <= addresses.size(); ++tick) bus.ScanStep();
        ASSERT_EQ(bus.RotationIndex(), 0);
        port.written.clear();
    }
    // Poll ticks until `channel` is the one addressed last, as a reply to it would find it.
    void Address(unsigned channel) {
        for (unsigned tick = 0; tick <= kMaxChannels && bus.RotationIndex() != channel + 1; ++tick)
            bus.PollStep();
        ASSERT_EQ(bus.RotationIndex(), channel + 1);
    }
    void Arrive(const Bytes& bytes) {
        port.input.insert(port.input.end(), bytes.begin(), bytes.end());
        bus.OnBytesArrived();
    }
};

using BusCycleTest = Fixture;

// What a reply means is decided here, once: a probe reply is the instrument's identity, a read
// reply a value, or an overload when it carries the overload mark in either form; a channel
// that misses its turns becomes stale. Its consumers never see the command byte.
TEST_F(BusCycleTest, EachCreditedReplyIsReportedWithWhatItMeans) {
    using K = ChannelEventKind;
    const struct {
        const char* name;
        Bytes reply;
        ChannelEventKind kind;
    } cases[] = {
        {"long value", ReadReplyFrame(0xC2, 0x03, 12345), K::Value},
        {"long overload", ReadReplyFrame(0xC2, 0x03, ChannelReading::kOverload32), K::Overload},
        {"short value", ShortReplyFrame(-7), K::Value},
        {"short overload", ShortReplyFrame(ChannelReading::kOverload16), K::Overload},
        // The long form's value with the short form's mark in it is a value, and back.
        {"long, short mark", ReadReplyFrame(0xC2, 0x03, std::int32_t(0xFFFF8000)), K::Value},
        {"short, zero", ShortReplyFrame(0), K::Value},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.events.clear();
        Polling({5, 6});
        Address(1);
        Arrive(c.reply);
        EXPECT_EQ(host.events, (std::vector<std::pair<unsigned, ChannelEventKind>>{{1, c.kind}}));
    }

    // Probing: the identity, on the channel of the address.
    host.events.clear();
    BusAddressTable table{};
    table[0] = 9;
    bus.SetSettings({1, true});
    bus.SetAddressTable(table);
    bus.BeginFinding();
    bus.ScanStep();
    Arrive(ProbeReplyFrame(9, 0xC2, 0x03, 77));
    EXPECT_EQ(host.events, (std::vector<std::pair<unsigned, ChannelEventKind>>{{0, K::Identity}}));

    // Silence: stale after kStaleTurns unanswered turns, said once.
    host.events.clear();
    bus.ScanStep();  // finding over
    for (unsigned turn = 0; turn < 3 * kStaleTurns; ++turn) bus.PollStep();
    EXPECT_EQ(host.events, (std::vector<std::pair<unsigned, ChannelEventKind>>{{0, K::Stale}}));
}

// Reads until one comes back short; a flood is read a limited amount at a time, the rest at the
// next notification, every byte in order.
TEST_F(BusCycleTest, DrainReadsUntilAShortReadOrTheLimit) {
    constexpr std::size_t c = kReadChunk;
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {2 * c + 50, {c, c, 50}},
        {c, {c, 0}},
        {0, {0}},
        {99, {99}},
        {kDrainLimit + 10, std::vector<std::size_t>(kDrainLimit / c, c)}};
    for (const auto& [waiting, reads] : cases) {
        port.reads.clear();
        port.input.clear();
        Arrive(Bytes(waiting, 0x00));
        EXPECT_EQ(port.reads, reads) << waiting << " bytes waiting";
    }
    EXPECT_EQ(port.input.size(), 10u);  // the flood's rest waits for the next notification
    bus.OnBytesArrived();
    EXPECT_TRUE(port.input.empty());
}

TEST_F(BusCycleTest, AReplyInAFloodOfNoiseIsStillFound) {
    Polling({1});
    Address(0);
    Bytes flood(kDrainLimit + 3 * kReadChunk / 2, 0x13);
    const Bytes reply = ReadReplyFrame(0xC2, 0x03, 123456);
    flood.insert(flood.end(), reply.begin(), reply.end());
    Arrive(flood);
    EXPECT_EQ(host.channels[0].ValueText(), "----");  // not read yet
    bus.OnBytesArrived();
    EXPECT_EQ(host.channels[0].ValueText(), "12.3456");
}

TEST_F(BusCycleTest, BytesArrivingWhileDisconnectedAreNotRead) {
    port.input.assign(10, 0x00);
    bus.SetConnected(false);
    bus.OnBytesArrived();
    EXPECT_TRUE(port.reads.empty());
    EXPECT_EQ(port.input.size(), 10u);  // the bytes stay in the port
}

TEST_F(BusCycleTest, RequestsResetTheReceiverAndAreWrittenOnlyWhileConnected) {
    bus.FeedByte(0xAA);
    bus.FeedByte(0x55);
    bus.FeedByte(0x0A);
    bus.SendProbe(1);
    EXPECT_TRUE(bus.Receiver().IsIdle());
    ASSERT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.written[0], (Bytes{0xAA, 0x55, 0x04, 0xF4, 0x01, 0x80, 0x01, 0x79}));

    bus.SetConnected(false);
    bus.FeedByte(0xAA);
    bus.SendRead(2);
    EXPECT_TRUE(bus.Receiver().IsIdle());
    EXPECT_EQ(port.written.size(), 1u);
}

TEST_F(BusCycleTest, AReplySplitOverThreeNotificationsIsReassembled) {
    Polling({1, 2});
    Address(0);
    const Bytes reply = ReadReplyFrame(0xC2, 0x03, 123456);
    Arrive(Bytes(reply.begin(), reply.begin() + 3));
    Arrive(Bytes(reply.begin() + 3, reply.begin() + 9));
    Arrive(Bytes(reply.begin() + 9, reply.end()));
    EXPECT_EQ(host.channels[0].ValueText(), "12.3456");
    EXPECT_EQ(host.channels[0].RangeText(), "20V");
}

TEST_F(BusCycleTest, TwoFramesInOneReadAreBothDispatchedInOrder) {
    Polling({1});
    Address(0);
    Bytes both = ReadReplyFrame(0xC2, 0x03, 1);
    const Bytes second = ShortReplyFrame(-1000);
    both.insert(both.end(), second.begin(), second.end());
    Arrive(both);
    EXPECT_EQ(host.channels[0].ValueText(), "-10.00");  // short reply, standard format of 20V
    EXPECT_EQ(host.channels[0].Flags(), 0x03);
}

TEST_F(BusCycleTest, ReadingRepliesGoToTheChannelAddressedLast) {
    Polling({1, 2, 3});
    Arrive(ReadReplyFrame(0xC2, 0x03, 5));  // nothing addressed yet: ignored
    EXPECT_EQ(host.channels[0].ValueText(), "----");
    Address(2);
    Arrive(ReadReplyFrame(0xC4, 0x20, 1234));
    EXPECT_EQ(host.channels[2].TypeText(), "AC");
    EXPECT_EQ(host.channels[2].RangeText(), "200V");
    EXPECT_EQ(host.channels[2].ValueText(), "123.4");
    Arrive(ShortReplyFrame(567));  // only the value changes
    EXPECT_EQ(host.channels[2].ValueText(), "056.7");
    EXPECT_EQ(host.channels[2].TypeText(), "AC");
}

// The host ran the next tick before it got to the bytes of a reply (a busy or stopped
// process): the reply waits in the port when the next request is about to go out, and is read
// before it, for the channel it answered.
TEST_F(BusCycleTest, AReplyWaitingInThePortAtTheNextTickGoesToTheChannelItAnswered) {
    Polling({1, 2});
    Address(0);
    const Bytes reply = ReadReplyFrame(0xC2, 0x03, 1234);  // names no instrument
    port.input.assign(reply.begin(), reply.end());         // no notification yet
    bus.PollStep();                                        // the request to channel 1
    EXPECT_EQ(host.channels[0].ValueText(), "00.1234");
    EXPECT_EQ(host.channels[1].ValueText(), "----");
    ASSERT_EQ(port.written.size(), 2u);
    EXPECT_EQ(port.written.back(), EncodeReadRequest(2));

    // One instrument whose every reply is still waiting at its next turn: each counts as its
    // answer before the turn is judged, so it never goes stale.
    Polling({1});
    for (int turn = 0; turn < 2 * int(kStaleTurns); ++turn) {
        bus.PollStep();
        port.input.assign(reply.begin(), reply.end());
    }
    EXPECT_FALSE(host.channels[0].Stale());
}

// A read reply that comes after the next request has gone out lands on the channel addressed
// last, unless the controller names the instrument in its read replies (offset 5) and those
// names have proved right often enough in a row to be trusted.
TEST_F(BusCycleTest, ALateReadReplyGoesToTheChannelItNamesOnceTheNamesHaveProvedRight) {
    struct Case {
        const char* name;
        std::uint8_t named;          // what the controller puts at offset 5 of its timely replies
        unsigned timely;             // timely replies before the late one
        std::uint8_t strayName = 0;  // a reply naming this instead comes just before, if not 0
        bool reconnect = false;      // a new connection after the timely replies
        unsigned landsOn = 1;        // the channel that gets the late reply
        bool portBack = false;       // the port was lost and came back after them
    };
    constexpr unsigned kTrust = ReadReplyNames::kMatchesToTrust;
    const Case cases[] = {
        {"names proved right", 0xFF, kTrust, 0, false, 0},
        {"one reply too few to trust", 0xFF, kTrust - 1},
        {"a controller that names nothing", 0, 2 * kTrust},
        {"a name of no channel in use ends the trust", 0xFF, kTrust, 50},
        {"a name above the bus addresses ends the trust", 0xFF, kTrust, 0xC8},
        {"a new connection starts without trust", 0xFF, kTrust, 0, true},
        {"a port that comes back keeps the trust", 0xFF, kTrust, 0, false, 0, true},
    };
    constexpr std::uint8_t kAddresses[] = {3, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.SetConnected(false);  // each case on a connection of its own
        bus.SetConnected(true);
        Polling({kAddresses[0], kAddresses[1]});
        const std::uint64_t redirectedBefore = bus.RedirectedReplies();
        // Timely replies, each naming the instrument asked (0xFF) or nothing (0).
        for (unsigned i = 0; i < c.timely; ++i) {
            bus.PollStep();
            const std::uint8_t asked = kAddresses[(bus.RotationIndex() - 1) % 2];
            Arrive(EncodeReply(ReadReply{c.named == 0xFF ? asked : c.named, 0xC2, 0x03, 100}));
        }
        if (c.reconnect) {
            bus.SetConnected(false);
            bus.SetConnected(true);
            Polling({kAddresses[0], kAddresses[1]});
        }
        if (c.portBack) {
            bus.ResumeFinding();  // probes the known addresses again, then polls
            for (int tick = 0; tick < 3; ++tick) bus.ScanStep();
            ASSERT_FALSE(bus.Reprobing());
        }
        Address(0);
        if (c.strayName != 0) Arrive(EncodeReply(ReadReply{c.strayName, 0xC2, 0x03, 200}));
        bus.PollStep();  // channel 1 is asked before channel 0's answer comes
        Arrive(EncodeReply(ReadReply{kAddresses[0], 0xC2, 0x03, 4321}));
        EXPECT_EQ(host.channels[c.landsOn].ValueText(), "00.4321");
        EXPECT_NE(host.channels[1 - c.landsOn].ValueText(), "00.4321");
        EXPECT_EQ(bus.RedirectedReplies() - redirectedBefore, c.landsOn == 0 ? 1u : 0u);
        host.channels = {};
    }
}

TEST_F(BusCycleTest, ProbeRepliesInScanModeTakeTheNextFreeEntry) {
    Arrive(ProbeReplyFrame(5, 0xC1, 0x03, 0x0012AB34));
    Arrive(ProbeReplyFrame(9, 0x7F, 0x21, 0x1A2B3C4D));
    EXPECT_EQ(bus.FoundCount(), 2);
    EXPECT_EQ(bus.AddressTable()[0], 5);
    EXPECT_EQ(bus.AddressTable()[1], 9);
    EXPECT_EQ(host.channels[0].SerialNoText(), "0012AB34");
    EXPECT_EQ(host.channels[1].RangeText(), "100KHz");
    EXPECT_EQ(host.channels[1].TypeText(), "AC");
}

TEST_F(BusCycleTest, AProbeReplyThatComesTwiceTakesOneChannel) {
    bus.SetSettings({2, false});
    Arrive(ProbeReplyFrame(5, 0xC1, 0x03, 5));
    Arrive(ProbeReplyFrame(5, 0xC1, 0x03, 5));
    EXPECT_EQ(bus.FoundCount(), 1);
    Arrive(ProbeReplyFrame(9, 0xC3, 0x01, 9));
    EXPECT_EQ(bus.FoundCount(), 2);
    EXPECT_EQ(bus.AddressTable()[1], 9);
    EXPECT_EQ(host.channels[1].SerialNoText(), "00000009");
}

// One instrument's replies in turn with a neighbour's, on a controller that names nothing in
// its read replies. Channel 0's instrument (address 7) said 2 V with fine resolution for long
// replies in its probe reply; channel 1's (address 9) 200 V AC. Each turn asks channel 1, then
// channel 0. An instrument may answer in either form: a short reply is formatted with the flags
// and range of the channel's probe reply or its last long reply. A stall of the controller
// makes channel 1's answer come only after channel 0 was asked; that long reply would give
// channel 0 a foreign range for good, and is dropped. The channel's own replies are never lost.
TEST_F(BusCycleTest, EveryOwnReplyCountsInEitherFormAndAStrayLongReplyIsDropped) {
    enum class Neighbour { OnTime, Silent, LateBefore, LateAfter };
    struct Turn {
        Neighbour neighbour;
        std::optional<Bytes> own;  // channel 0's answer in its turn
        const char* value;         // channel 0's texts after the turn
        const char* range;
    };
    struct Case {
        const char* name;
        std::vector<Turn> turns;
        std::uint64_t dropped;
    };
    using N = Neighbour;
    const auto L = ReadReplyFrame;
    const auto S = ShortReplyFrame;
    const Case cases[] = {
        {"alternating long (20 V) and short replies",
         {{N::OnTime, L(0xC2, 0x03, 123456), "12.3456", "20V"},
          {N::OnTime, S(1000), "10.00", "20V"},
          {N::OnTime, L(0xC2, 0x03, 123457), "12.3457", "20V"},
          {N::OnTime, S(1001), "10.01", "20V"},
          {N::OnTime, L(0xC2, 0x03, 123458), "12.3458", "20V"}},
         0},
        {"long replies only",
         {{N::OnTime, L(0xC1, 0x03, 123456), "1.23456", "2V"},
          {N::OnTime, L(0xC1, 0x03, -5), "-0.00005", "2V"},
          {N::OnTime, L(0xC1, 0x03, 0), "0.00000", "2V"}},
         0},
        {"short replies only",
         {{N::OnTime, S(1234), "1.234", "2V"},
          {N::OnTime, S(-1000), "-1.000", "2V"},
          {N::OnTime, S(1235), "1.235", "2V"}},
         0},
        {"short replies only, one stray long reply after a stall",
         {{N::OnTime, S(1234), "1.234", "2V"},
          {N::LateBefore, S(1235), "1.235", "2V"},
          {N::OnTime, S(1236), "1.236", "2V"}},
         1},
        {"the stray long reply after the channel's own one",
         {{N::OnTime, S(1234), "1.234", "2V"},
          {N::LateAfter, S(1235), "1.235", "2V"},
          {N::OnTime, S(1236), "1.236", "2V"}},
         1},
        {"a stray long reply before the channel's first own one",
         {{N::LateBefore, std::nullopt, "----", "2V"}, {N::OnTime, S(1234), "1.234", "2V"}},
         1},
        {"a range change by a long reply, then short replies",
         {{N::OnTime, S(1234), "1.234", "2V"},
          {N::OnTime, L(0xC2, 0x03, 123456), "12.3456", "20V"},
          {N::OnTime, S(1000), "10.00", "20V"},
          {N::OnTime, S(1001), "10.01", "20V"}},
         0},
        {"alternating, a stray long reply before an own long one",
         {{N::OnTime, S(1000), "1.000", "2V"},
          {N::LateBefore, L(0xC2, 0x03, 123456), "12.3456", "20V"},
          {N::OnTime, S(1000), "10.00", "20V"}},
         1},
        {"the neighbour silent for a turn: an own long reply in another range",
         {{N::OnTime, S(1234), "1.234", "2V"},
          {N::Silent, L(0xC2, 0x03, 123456), "12.3456", "20V"},
          {N::OnTime, S(1000), "10.00", "20V"}},
         0},
    };
    const Bytes neighbourReply = ReadReplyFrame(0xC4, 0x20, 1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cycle cycle({2, false});
        RecordingHost& h = cycle.host;
        BusCycle& b = cycle.bus;
        auto arrive = [&cycle](const Bytes& bytes) { cycle.Arrive(bytes); };
        arrive(ProbeReplyFrame(7, 0xC1, 0x03, 7));
        arrive(ProbeReplyFrame(9, 0xC4, 0x20, 9));
        ASSERT_EQ(b.FoundCount(), 2);
        b.PollStep();  // channel 0 is asked first; the turns begin with channel 1
        for (std::size_t t = 0; t < c.turns.size(); ++t) {
            SCOPED_TRACE(t);
            const Turn& turn = c.turns[t];
            b.PollStep();
            ASSERT_EQ(b.RotationIndex(), 2);
            if (turn.neighbour == N::OnTime) arrive(neighbourReply);
            b.PollStep();
            ASSERT_EQ(b.RotationIndex(), 1);
            if (turn.neighbour == N::LateBefore) arrive(neighbourReply);
            if (turn.own) arrive(*turn.own);
            if (turn.neighbour == N::LateAfter) arrive(neighbourReply);
            EXPECT_EQ(h.channels[0].ValueText(), turn.value);
            EXPECT_EQ(h.channels[0].RangeText(), turn.range);
        }
        EXPECT_EQ(b.DroppedLongReplies(), c.dropped);
        EXPECT_EQ(h.channels[1].RangeText(), "200V");
    }
}

// A short reply that lands on a long-form channel (it came late) shows there for one reading,
// formatted in that channel's range; the channel's next own reply is taken at once.
TEST_F(BusCycleTest, AStrayShortReplyOnALongFormChannelLastsOneReading) {
    Arrive(ProbeReplyFrame(2, 0xC3, 0x01, 2));  // 20 mV, short replies
    Arrive(ProbeReplyFrame(1, 0xC1, 0x03, 1));  // 2 V, long replies
    Address(1);
    Arrive(ShortReplyFrame(7));  // channel 0's, late
    EXPECT_EQ(host.channels[1].ValueText(), "0.007");
    const std::vector<std::int32_t> own = {100000, 110000, 120000};
    std::vector<std::string> shown;
    for (std::int32_t v : own) {
        Address(1);
        Arrive(ReadReplyFrame(0xC1, 0x03, v));
        shown.push_back(host.channels[1].ValueText());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1.00000", "1.10000", "1.20000"}));
    EXPECT_EQ(host.channels[1].RangeText(), "2V");
    EXPECT_EQ(bus.DroppedLongReplies(), 0u);
}

// Replies that come while finding answer no probe: a read reply of the connection before (the
// rotation index still points at one of its channels during a scan), or one that comes during
// the probing of fixed addresses or of the known addresses after a lost port came back, goes
// to no channel. Probe replies meanwhile are taken as ever.
TEST_F(BusCycleTest, ReadRepliesWhileFindingGoToNoChannel) {
    struct Case {
        const char* name;
        bool fixed;
        bool portBack;  // ResumeFinding after polling had begun
    };
    const Case cases[] = {
        {"a new scan", false, false},
        {"probing fixed addresses", true, false},
        {"probing the known addresses again", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cycle cycle({2, c.fixed});
        RecordingHost& h = cycle.host;
        QueuePort& p = cycle.port;
        BusCycle& b = cycle.bus;
        auto arrive = [&cycle](const Bytes& bytes) { cycle.Arrive(bytes); };
        b.SetAddressTable({3, 9});
        // A first connection that found 3 and 9 and polled them.
        b.BeginFinding();
        auto polling = [&h] { return !h.started.empty() && h.started.back().first == TIMER_POLL; };
        for (int tick = 0; tick < 12 && !polling(); ++tick) {
            b.ScanStep();
            if (!p.written.empty() && p.written.back()[3] == CMD_PROBE &&
                (p.written.back()[4] == 3 || p.written.back()[4] == 9)) {
                arrive(ProbeReplyFrame(p.written.back()[4], 0xC2, 0x03, p.written.back()[4]));
                p.written.back()[3] = 0;  // answered
            }
        }
        ASSERT_TRUE(polling());
        ASSERT_EQ(b.FoundCount(), 2);
        b.PollStep();
        b.PollStep();
        arrive(ReadReplyFrame(0xC2, 0x03, 1111));
        ASSERT_EQ(h.channels[1].ValueText(), "00.1111");
        ASSERT_EQ(b.RotationIndex(), 2);

        if (c.portBack) {
            b.ResumeFinding();
        } else {
            b.SetConnected(false);
            b.SetConnected(true);
            b.BeginFinding();
        }
        ASSERT_EQ(h.started.back().first, TIMER_SCAN);
        arrive(ReadReplyFrame(0xC2, 0x03, 2222));  // before the first probe
        b.ScanStep();
        arrive(ReadReplyFrame(0xC2, 0x03, 3333));  // after it
        arrive(ShortReplyFrame(4444));
        EXPECT_EQ(h.channels[0].ValueText(), "----");
        EXPECT_EQ(h.channels[1].ValueText(), "00.1111");
        // The probe's own answer still counts (channel 0's in each case: the scan begins anew,
        // and the probing by addresses begins with channel 0's).
        arrive(ProbeReplyFrame(p.written.back()[4], 0xC4, 0x20, 0xABCD));
        EXPECT_EQ(h.channels[0].SerialNoText(), "0000ABCD");
    }
}

class CountingView : public IPanelView {
public:
    void Repaint() override { ++repaints; }
    int repaints = 0;
};

// A reply is one change of its channel and asks for one repaint, however many of flags, range,
// serial number and value it sets; a reply that is dropped asks for none.
TEST_F(BusCycleTest, EachAppliedReplyAsksForOneRepaint) {
    Arrive(ProbeReplyFrame(2, 0xC3, 0x01, 2));  // 20 mV, short replies
    Arrive(ProbeReplyFrame(1, 0xC1, 0x03, 1));  // 2 V, long replies
    std::array<CountingView, 3> views;
    for (unsigned i = 0; i < views.size(); ++i) host.channels[i].AttachView(&views[i]);
    const Bytes shortOwn = ShortReplyFrame(1234);
    const Bytes longVolts = ReadReplyFrame(0xC1, 0x03, 123456);
    const struct {
        const char* name;
        int addressed;  // the channel addressed last; -1 for none yet
        Bytes reply;
        std::array<int, 3> repaints;
    } steps[] = {
        {"nothing addressed yet: dropped", -1, shortOwn, {0, 0, 0}},
        {"probe reply: flags, range, serial", -1, ProbeReplyFrame(7, 0xC4, 0x20, 7), {0, 0, 1}},
        {"probe reply that came twice: dropped", -1, ProbeReplyFrame(7, 0xC4, 0x20, 7), {0, 0, 0}},
        {"long reply: flags, range, value", 1, longVolts, {0, 1, 0}},
        {"short reply: value", 0, shortOwn, {1, 0, 0}},
        {"the late answer of the channel asked before: dropped",
         0,
         ReadReplyFrame(0xC4, 0x20, 5),
         {0, 0, 0}},
        {"a long reply in a range of its own: flags, range, value", 0, longVolts, {1, 0, 0}},
    };
    for (const auto& step : steps) {
        for (auto& v : views) v.repaints = 0;
        if (step.addressed >= 0) Address(unsigned(step.addressed));
        Arrive(step.reply);
        EXPECT_EQ((std::array<int, 3>{views[0].repaints, views[1].repaints, views[2].repaints}),
                  step.repaints)
            << step.name;
    }
    EXPECT_EQ(host.channels[0].ValueText(), "1.23456");
    EXPECT_EQ(host.channels[2].SerialNoText(), "00000007");
    EXPECT_EQ(bus.DroppedLongReplies(), 1u);
}

TEST_F(BusCycleTest, ScanModeProbeRepliesBeyondTheTwentiethEntryAreDropped) {
    for (int i = 0; i < 25; ++i)
        Arrive(ProbeReplyFrame(std::uint8_t(i + 1), 0xC1, 0x03, std::uint32_t(i)));
    EXPECT_EQ(bus.FoundCount(), 20);
    EXPECT_EQ(bus.AddressTable()[19], 20);
    EXPECT_EQ(host.channels[19].SerialNoText(), "00000013");
}

TEST_F(BusCycleTest, ProbeRepliesInFixedModeGoToTheChannelAddressedLastAndLeaveTheTable) {
    bus.SetSettings({4, true});
    bus.SetAddressTable({3, 0, 7, 0});
    bus.BeginFinding();
    Arrive(ProbeReplyFrame(5, 0xC1, 0x03, 1));  // nothing addressed yet, no channel has address 5
    EXPECT_EQ(host.channels[0].SerialNoText(), "--------");
    for (int tick = 0; tick < 3; ++tick) bus.ScanStep();  // probes 3, skips 0, probes 7
    Arrive(ProbeReplyFrame(99, 0xC1, 0x03, 0xABCD));
    EXPECT_EQ(host.channels[2].SerialNoText(), "0000ABCD");
    EXPECT_EQ(bus.AddressTable()[2], 7);
    EXPECT_EQ(bus.FoundCount(), 4);
}

// A probe reply that comes late, after the next probe has gone out, names its instrument's
// address: it goes to that channel, not to the one addressed since.
TEST_F(BusCycleTest, LateProbeRepliesInFixedModeGoToTheChannelOfTheirAddress) {
    bus.SetSettings({3, true});
    bus.SetAddressTable({34, 21, 13});
    bus.BeginFinding();
    bus.ScanStep();
    bus.ScanStep();  // 34 and 21 probed; 34 has not answered yet
    Arrive(ProbeReplyFrame(34, 0xC1, 0x03, 0x20240034));
    Arrive(ProbeReplyFrame(21, 0x7F, 0x21, 0x20240021));
    EXPECT_EQ(host.channels[0].SerialNoText(), "20240034");
    EXPECT_EQ(host.channels[1].SerialNoText(), "20240021");
    EXPECT_EQ(host.channels[1].RangeText(), "100KHz");
    EXPECT_EQ(host.channels[0].RangeText(), "2V");
    EXPECT_EQ(host.channels[2].SerialNoText(), "--------");
}

TEST_F(BusCycleTest, OtherCommandsAndBadChecksumsChangeNothing) {
    Polling({1});
    Address(0);
    Bytes bad = ReadReplyFrame(0xC2, 0x03, 42);
    bad.back() ^= 1;
    Arrive(bad);
    Arrive(BuildFrame(Bytes{0x04, 0xF4, 0x01, 0x80}));  // a request echoed back
    Arrive(BuildFrame(Bytes{0x00}));                    // L = 0: command 0
    EXPECT_EQ(host.channels[0].ValueText(), "----");
    EXPECT_EQ(bus.FoundCount(), 1);
    EXPECT_TRUE(bus.Receiver().IsIdle());
}

TEST_F(BusCycleTest, PollStepCompletesRotationsBeforeTheRequest) {
    Polling({4, 5, 6});
    std::vector<int> rotationsAtRequest;
    for (int tick = 1; tick <= 7; ++tick) {
        bus.PollStep();
        rotationsAtRequest.push_back(host.rotations);
    }
    EXPECT_EQ(rotationsAtRequest, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
    std::vector<int> addresses;
    for (const Bytes& w : port.written) addresses.push_back(w[4]);
    EXPECT_EQ(addresses, (std::vector<int>{4, 5, 6, 4, 5, 6, 4}));
    bus.SetSettings({3, false});
    bus.BeginFinding();  // a new scan: nothing found yet
    bus.PollStep();
    EXPECT_EQ(port.written.size(), 7u);
}

// The end of finding is reported as a fact, once, after the scan timer stopped and the poll
// timer started: how it was found (scan or fixed addresses) and how many.
TEST_F(BusCycleTest, FindingOverReportsHowAndHowManyAfterTheTimers) {
    struct Case {
        const char* name;
        bool fixed;
        std::vector<std::uint8_t> answering;  // addresses whose probe is answered
        unsigned found;
        std::optional<unsigned> pollPeriod;  // the poll timer's period, if started
    };
    const Case cases[] = {
        {"scan_two", false, {3, 7}, 2, kPollPeriodMs},
        {"scan_one", false, {4}, 1, kSinglePollPeriodMs},
        {"scan_none", false, {}, 0, std::nullopt},
        {"fixed", true, {}, 2, kPollPeriodMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cycle cycle({2, c.fixed});
        RecordingHost& h = cycle.host;
        QueuePort& p = cycle.port;
        BusCycle& b = cycle.bus;
        b.SetAddressTable({1, 2});
        b.BeginFinding();
        for (int tick = 0; tick < 200 && h.outcomes.empty(); ++tick) {
            const std::size_t before = p.written.size();
            b.ScanStep();
            if (p.written.size() == before) continue;
            const std::uint8_t probed = p.written.back()[4];
            if (std::find(c.answering.begin(), c.answering.end(), probed) == c.answering.end())
                continue;
            const Bytes reply = ProbeReplyFrame(probed, 1, 2, 3);
            p.input.insert(p.input.end(), reply.begin(), reply.end());
            b.OnBytesArrived();
        }
        ASSERT_EQ(h.outcomes.size(), 1u);
        EXPECT_EQ(h.outcomes[0].scanned, !c.fixed);
        EXPECT_EQ(h.outcomes[0].found, c.found);
        EXPECT_EQ(h.stopped.back(), TIMER_SCAN);
        if (c.pollPeriod) {
            ASSERT_EQ(h.started.back().first, TIMER_POLL);
            EXPECT_EQ(h.started.back().second, *c.pollPeriod);
        } else {
            EXPECT_EQ(h.started.back().first, TIMER_SCAN);
        }
    }
}

}  // namespace
}  // namespace zuz
