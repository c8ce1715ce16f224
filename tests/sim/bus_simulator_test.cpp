/*
 * Checks the bus simulator from the outside: request frames go into BusSimulator::OnBytes, and the
 * returned SimOutput pieces are joined and decoded by the monitor's own FrameReceiver. Meter, Bus,
 * Request and Make build a fresh simulator per case, so no state carries over between cases unless
 * a test sends several requests to one simulator on purpose. The tests cover probe and read reply
 * layouts in each form, which requests get answered, resynchronising after noise, reply timing on
 * the line, the line ledger's totals, each fault's rate and shape on the wire, and repeatability
 * under a fixed seed.
 */
#include "sim/bus_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frame_receiver.h"
#include "protocol/reply.h"

namespace zuz::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each request frame is eight bytes long, as the line-time and byte-count expectations below
// assume (8 bytes at 10 bits each, 24 bytes in for three requests).
Bytes Request(std::uint8_t command, std::uint8_t address) {
    return BuildRequestFrame(command, address);
}

// Every meter shares one serial, range, flags and a 3 ms response delay, which the read and timing
// tests rely on; ParseReadingPattern returns an empty Problem on success, so a bad pattern text
// fails the calling test here.
InstrumentConfig Meter(std::uint8_t address, ReplyForm form, const char* reading = "constant 0") {
    InstrumentConfig in;
    in.address = address;
    in.serial = 0x1A2B3C4D;
    in.range = 0xC3;
    in.flags = 0x23;
    in.form = form;
    in.responseDelayUs = 3000;
    EXPECT_FALSE(ParseReadingPattern(reading, in.reading)) << reading;
    return in;
}

// A decoded reply as the monitor's receiver sees it.
struct Frame {
    // Length and command are frame offsets 2 and 3; a reply's full size is length plus four, e.g.
    // 14 bytes for length 10.
    std::uint8_t length, command;
    // Offsets 0 and 1 (the header) stay zero; only 2 through 11 are copied.
    std::array<std::uint8_t, 12> at{};  // bytes by frame offset
    // Lets fault tests count frames that arrive whole but with a wrong sum.
    bool checksumOk;
};

// Runs bytes through the monitor's own frame receiver; every completed frame comes out.
std::vector<Frame> Decode(const Bytes& bytes) {
    // The receiver is reset before the first byte and again after each completed frame, so the
    // next frame is parsed from a clean state.
    FrameReceiver rx;
    rx.Reset();
    std::vector<Frame> frames;
    for (std::uint8_t b : bytes) {
        // Step returns true only on the byte that completes a frame; all other bytes just advance
        // the receiver.
        if (!rx.Step(b)) continue;
        Frame f{rx.AtOffset(2), rx.AtOffset(3), {}, rx.ChecksumMatches()};
        for (unsigned o = 2; o < 12; ++o) f.at[o] = rx.AtOffset(o);
        frames.push_back(f);
        rx.Reset();
    }
    return frames;
}

// Concatenates the pieces in output order and drops their atUs times, so split or noisy replies
// can be compared byte for byte.
Bytes Joined(const std::vector<SimOutput>& outputs) {
    Bytes all;
    for (const auto& o : outputs) all.insert(all.end(), o.bytes.begin(), o.bytes.end());
    return all;
}

BusConfig Bus(std::vector<InstrumentConfig> instruments) {
    BusConfig config;
    config.instruments = std::move(instruments);
    return config;
}

// Little-endian read of four bytes; the top byte is widened to uint32 before shifting because a
// promoted int shifted by 24 would overflow for values of 0x80 and up.
std::uint32_t Le32(const Frame& f, unsigned offset) {
    return f.at[offset] | f.at[offset + 1] << 8 | f.at[offset + 2] << 16 |
           std::uint32_t(f.at[offset + 3]) << 24;
}

class BusSimulatorTest : public ::testing::Test {
protected:
    // Sends the bytes as one write at nowUs microseconds; Make must have been called first.
    std::vector<SimOutput> Send(const Bytes& bytes, std::int64_t nowUs = 0) {
        return sim->OnBytes(bytes.data(), bytes.size(), nowUs);
    }
    // emplace destroys any earlier simulator, so each call starts with empty counters, parser
    // state and line timing.
    void Make(BusConfig config) { sim.emplace(config); }
    std::optional<BusSimulator> sim;
};

TEST_F(BusSimulatorTest, ProbeReplyCarriesAddressRangeFlagsAndSerial) {
    struct Case {
        std::uint8_t address, range, flags;
        std::uint32_t serial;
        ReplyForm form;
    };
    const Case cases[] = {
        {1, 0xC1, 0x03, 0x12345678, ReplyForm::Long},
        {100, 0x6E, 0x00, 0x0000001F, ReplyForm::Short},
        {34, 0xAB, 0x23, 0xFFFFFFFF, ReplyForm::Long},
        {255, 0x00, 0xFF, 0x80000000, ReplyForm::Short},
    };
    for (const auto& c : cases) {
        InstrumentConfig in = Meter(c.address, c.form);
        in.range = c.range;
        in.flags = c.flags;
        in.serial = c.serial;
        Make(Bus({in}));
        const auto frames = Decode(Joined(Send(Request(CMD_PROBE, c.address))));
        ASSERT_EQ(frames.size(), 1u) << int(c.address);
        const Frame& f = frames[0];
        EXPECT_TRUE(f.checksumOk);
        EXPECT_EQ(f.command, CMD_PROBE_REPLY);
        // The probe reply puts the address at offset 5, range at 6, flags at 7 and the serial
        // little-endian at 8 to 11.
        EXPECT_GE(f.length, 10);
        EXPECT_EQ(f.at[5], c.address);
        EXPECT_EQ(f.at[6], c.range);
        EXPECT_EQ(f.at[7], c.flags);
        EXPECT_EQ(Le32(f, 8), c.serial);
    }
}

TEST_F(BusSimulatorTest, ReadRepliesInBothFormsWithOverloadAndClamping) {
    struct Case {
        ReplyForm form;
        const char* reading;
        OverloadPattern overload;
        std::int64_t expected;
    };
    // An overload pattern of {1, 1} marks every reading as overloaded, so the reading itself is
    // ignored: the long form sends 0x80008000 and the short form 0x8000. Short replies clamp to 16
    // bits, e.g. 70000 goes out as 32767.
    const Case cases[] = {
        {ReplyForm::Long, "constant 123456", {}, 123456},
        {ReplyForm::Long, "constant -5", {}, -5},
        {ReplyForm::Long, "constant -2147483648", {}, INT32_MIN},
        {ReplyForm::Long, "constant 1", {1, 1}, static_cast<std::int32_t>(0x80008000u)},
        {ReplyForm::Short, "constant -1000", {}, -1000},
        {ReplyForm::Short, "constant 70000", {}, 32767},
        // Only an overload may carry 0x8000: a low reading stops one above it.
        {ReplyForm::Short, "constant -32768", {}, -32767},
        {ReplyForm::Short, "constant 5", {1, 1}, -32768},
    };
    for (const auto& c : cases) {
        InstrumentConfig in = Meter(9, c.form, c.reading);
        in.overload = c.overload;
        Make(Bus({in}));
        const auto frames = Decode(Joined(Send(Request(CMD_READ, 9))));
        ASSERT_EQ(frames.size(), 1u) << c.reading;
        const Frame& f = frames[0];
        EXPECT_TRUE(f.checksumOk) << c.reading;
        if (c.form == ReplyForm::Long) {
            EXPECT_EQ(f.command, CMD_READ_REPLY);
            // Long read replies carry length 10 (14 bytes) with the reading as four bytes at
            // offset 8; short ones carry length 6 (10 bytes) with two bytes at offset 6.
            EXPECT_EQ(f.length, 10);
            EXPECT_EQ(f.at[6], 0xC3);
            EXPECT_EQ(f.at[7], 0x23);
            EXPECT_EQ(static_cast<std::int32_t>(Le32(f, 8)), c.expected) << c.reading;
        } else {
            EXPECT_EQ(f.command, CMD_READ_REPLY_SHORT);
            EXPECT_EQ(f.length, 6);
            // The int16 cast sign-extends the two bytes, so 0x18, 0xFC reads as -1000.
            EXPECT_EQ(static_cast<std::int16_t>(f.at[6] | f.at[7] << 8), c.expected) << c.reading;
        }
        // LastSent holds the value as it went on the wire, after clamping and overload
        // substitution, not the generated reading.
        EXPECT_EQ(sim->Find(9)->LastSent(), c.expected);
    }
}

// The mixed form answers long and short in turn, a long reply first, each with the next reading.
TEST_F(BusSimulatorTest, MixedFormAnswersLongAndShortInTurn) {
    // The list has four readings, so the fifth request wraps back to 123456 while the forms keep
    // alternating, making it a long reply again.
    Make(Bus({Meter(9, ReplyForm::Mixed, "list 123456 1000 123457 1001")}));
    std::vector<std::pair<std::uint8_t, std::int32_t>> replies;
    for (int i = 0; i < 5; ++i) {
        const auto frames = Decode(Joined(Send(Request(CMD_READ, 9))));
        ASSERT_EQ(frames.size(), 1u) << i;
        const Frame& f = frames[0];
        // The command byte tells which form came back, and so where and how wide the reading is.
        replies.emplace_back(f.command, f.command == CMD_READ_REPLY
                                            ? static_cast<std::int32_t>(Le32(f, 8))
                                            : static_cast<std::int16_t>(f.at[6] | f.at[7] << 8));
    }
    EXPECT_EQ(replies,
              (std::vector<std::pair<std::uint8_t, std::int32_t>>{{CMD_READ_REPLY, 123456},
                                                                  {CMD_READ_REPLY_SHORT, 1000},
                                                                  {CMD_READ_REPLY, 123457},
                                                                  {CMD_READ_REPLY_SHORT, 1001},
                                                                  {CMD_READ_REPLY, 123456}}));
}

TEST_F(BusSimulatorTest, ShortReplyMatchesTheFrameOfTheProtocolPage) {
    Make(Bus({Meter(2, ReplyForm::Short, "constant -1000")}));
    // Reading -1000 sits at offsets 6 and 7 as 0x18, 0xFC, and the address 2 at offset 5.
    EXPECT_EQ(Joined(Send(Request(CMD_READ, 2))),
              (Bytes{0xAA, 0x55, 0x06, 0xF6, 0x00, 0x02, 0x18, 0xFC, 0x02, 0x12}));
}

TEST_F(BusSimulatorTest, OnlyWellFormedRequestsToPresentInstrumentsAreAnswered) {
    Make(Bus({Meter(5, ReplyForm::Long)}));
    Bytes badSum = Request(CMD_READ, 5);
    // Flipping the low bit of the request's last byte leaves the frame's shape intact but spoils
    // its checksum.
    badSum[7] ^= 1;
    // A request whose length byte is 5 instead of 4, one byte longer than a normal request.
    Bytes longer = {0xAA, 0x55, 0x05, 0xFE, 0x05, 0x80, 0x00, 0x01, 0x88};
    struct Case {
        const char* name;
        Bytes bytes;
        int replies;
    };
    const Case cases[] = {
        {"probe", Request(CMD_PROBE, 5), 1},         {"read", Request(CMD_READ, 5), 1},
        {"other address", Request(CMD_PROBE, 6), 0}, {"address 0", Request(CMD_READ, 0), 0},
        {"other command", Request(0xE2, 5), 0},      {"wrong checksum", badSum, 0},
        {"length other than 4", longer, 0},          {"header only", {0xAA, 0x55}, 0},
    };
    for (const auto& c : cases) {
        // A fresh bus per case, and after each case a good read must still be answered: a rejected
        // or unfinished frame, such as a lone 0xAA 0x55 header, must not leave the parser stuck.
        Make(Bus({Meter(5, ReplyForm::Long)}));
        EXPECT_EQ(int(Decode(Joined(Send(c.bytes))).size()), c.replies) << c.name;
        // Whatever came before, the next good request is answered.
        EXPECT_EQ(Decode(Joined(Send(Request(CMD_READ, 5)))).size(), 1u) << "after " << c.name;
    }
}

TEST_F(BusSimulatorTest, RequestsAreFoundInNoiseAndAcrossWrites) {
    Make(Bus({Meter(5, ReplyForm::Long), Meter(6, ReplyForm::Short)}));
    std::vector<SimRequest> seen;
    // The observer is called once for each request the simulator accepts from the byte stream.
    sim->SetRequestObserver([&](const SimRequest& r) { seen.push_back(r); });
    // The cut-off request stops after its length byte, so the real request that follows must be
    // found by resynchronising.
    Bytes stream = {0x00, 0xAA, 0x12, 0x55, 0xAA, 0x55, 0x04, 0xF4};  // noise and a cut-off request
    const Bytes a = Request(CMD_READ, 5), b = Request(CMD_PROBE, 6);
    stream.insert(stream.end(), a.begin(), a.end());
    // Two stray 0xAA bytes between requests; the second 0xAA 0x55 pair must still be recognised as
    // a header.
    stream.insert(stream.end(), {0xAA, 0xAA});
    stream.insert(stream.end(), b.begin(), b.end());
    // Fed one byte per write.
    std::vector<SimOutput> outputs;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // One byte per call, 100 µs apart, so the parser must keep partial frames across writes.
        auto out = sim->OnBytes(&stream[i], 1, std::int64_t(i) * 100);
        outputs.insert(outputs.end(), out.begin(), out.end());
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Command(), CMD_READ);
    EXPECT_EQ(seen[0].Address(), 5);
    EXPECT_EQ(seen[1].Command(), CMD_PROBE);
    EXPECT_EQ(seen[1].Address(), 6);
    EXPECT_EQ(Decode(Joined(outputs)).size(), 2u);
    EXPECT_EQ(sim->Counters().requests, 2u);
    // The noise and the cut-off request's bytes are counted as skipped rather than lost silently.
    EXPECT_GT(sim->Counters().skippedBytes, 0u);
}

TEST_F(BusSimulatorTest, ReplyLeavesAfterRequestLineTimeResponseDelayAndReplyLineTime) {
    struct Case {
        std::uint32_t baud;
        ReplyForm form;
        std::int64_t expectedUs;  // from the request's writing
    };
    // At 9600 baud the long case is 8333 + 3000 + 14583 = 25916 µs: each frame's line time is
    // truncated to whole microseconds on its own, and atUs marks the end of the reply's
    // transmission.
    const Case cases[] = {
        {9600, ReplyForm::Long, 8 * 10 * 1'000'000 / 9600 + 3000 + 14 * 10 * 1'000'000 / 9600},
        {9600, ReplyForm::Short, 8 * 10 * 1'000'000 / 9600 + 3000 + 10 * 10 * 1'000'000 / 9600},
        {115200, ReplyForm::Long,
         8 * 10 * 1'000'000 / 115200 + 3000 + 14 * 10 * 1'000'000 / 115200},
    };
    for (const auto& c : cases) {
        BusConfig config = Bus({Meter(1, c.form)});
        config.baud = c.baud;
        Make(config);
        const auto out = Send(Request(CMD_READ, 1), 1'000'000);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].atUs - 1'000'000, c.expectedUs) << c.baud;
    }
    // Two requests at once: the second reply waits for the line.
    BusConfig config = Bus({Meter(1, ReplyForm::Long), Meter(2, ReplyForm::Long)});
    config.baud = 9600;
    Make(config);
    // Both requests are written at time 0, so the second reply has to queue behind the first on
    // the shared line.
    const auto first = Send(Request(CMD_READ, 1), 0);
    const auto second = Send(Request(CMD_READ, 2), 0);
    ASSERT_EQ(first.size() + second.size(), 2u);
    // The second reply finishes one 14-byte line time after the first, i.e. it starts when the
    // first one ends.
    EXPECT_EQ(second[0].atUs, first[0].atUs + sim->TransmitUs(14));
}

TEST_F(BusSimulatorTest, LineLedgerCountsBytesEachWayAndTheTimeTheLineCarriedData) {
    BusConfig config = Bus({Meter(1, ReplyForm::Long), Meter(2, ReplyForm::Short)});
    config.baud = 9600;
    Make(config);
    // The line time of one eight-byte request, used to build the busy and last times below.
    const std::int64_t request = sim->TransmitUs(8);
    // Two transactions far apart, then a request to nobody.
    Send(Request(CMD_READ, 1), 0);
    Send(Request(CMD_READ, 2), 100'000);
    // Address 7 is on no instrument: its request is counted and its line time is busy, but no
    // reply follows.
    Send(Request(CMD_READ, 7), 200'000);
    const LineTotals t = sim->Line().Totals();
    EXPECT_EQ(t.requests, 3u);
    EXPECT_EQ(t.replies, 2u);
    EXPECT_EQ(t.bytesIn, 24u);
    EXPECT_EQ(t.bytesOut, 14u + 10u);
    // The transactions are 100 ms apart and never overlap, so busy time is the plain sum of three
    // requests and the two replies.
    EXPECT_EQ(t.busyUs, 3 * request + sim->TransmitUs(14) + sim->TransmitUs(10));
    EXPECT_EQ(t.firstUs, 0);
    // The ledger ends at the close of the unanswered last request, since no reply came after it.
    EXPECT_EQ(t.lastUs, 200'000 + request);
    EXPECT_NE(LineReport(t, 1'000'000).find("3 requests, 2 replies, 24 bytes in, 24 bytes out"),
              std::string::npos);
}

TEST(LineLedgerTest, OverlappingAndOutOfOrderIntervalsCountOnce) {
    LineLedger ledger;
    // The first argument picks the direction (true counts as bytes out), the second is the byte
    // count, then the start and end in microseconds.
    ledger.Carry(true, 1, 100, 200);
    ledger.Carry(true, 1, 150, 250);  // overlaps
    ledger.Carry(false, 1, 0, 50);    // earlier, after the others
    ledger.Carry(true, 1, 250, 300);  // touches
    // [100, 200], [150, 250] and [250, 300] merge into one 200 µs span; [0, 50] adds 50, even
    // though it arrived last.
    EXPECT_EQ(ledger.Totals().busyUs, 50 + 200);
    // Many intervals: the folded total stays exact.
    LineLedger many;
    // 20000 disjoint 400 µs intervals, each one byte out.
    for (std::int64_t i = 0; i < 20'000; ++i) many.Carry(true, 1, i * 1000, i * 1000 + 400);
    EXPECT_EQ(many.Totals().busyUs, 20'000 * 400);
    EXPECT_EQ(many.Totals().bytesOut, 20'000u);
}

// Fault rates, counted over many replies with a fixed seed.
struct FaultCase {
    const char* name;
    // Pointers to members let one table set each fault's rate and read back its own counter.
    double FaultRates::*rate;
    std::uint64_t SimCounters::*counter;
};

TEST_F(BusSimulatorTest, EachFaultHappensAtItsRate) {
    const FaultCase cases[] = {
        {"no reply", &FaultRates::noReply, &SimCounters::noReply},
        {"bad checksum", &FaultRates::badChecksum, &SimCounters::badChecksum},
        {"split", &FaultRates::split, &SimCounters::split},
        {"garbage", &FaultRates::garbage, &SimCounters::garbage},
        {"delayed", &FaultRates::delayed, &SimCounters::delayed},
        {"duplicate", &FaultRates::duplicate, &SimCounters::duplicate},
    };
    constexpr int kRequests = 4000;
    for (const auto& c : cases) {
        for (double rate : {0.0, 0.1, 0.5, 1.0}) {
            BusConfig config = Bus({Meter(3, ReplyForm::Long)});
            // Only the fault under test gets a rate; the others stay at their defaults.
            config.faults.*c.rate = rate;
            config.seed = 2024;
            Make(config);
            int decoded = 0, goodChecksum = 0;
            std::int64_t now = 0;
            // Requests are 50 ms apart, well beyond a long reply's line time at the default baud,
            // so each Send's output holds at most one request's reply pieces.
            for (int i = 0; i < kRequests; ++i, now += 50'000) {
                const auto frames = Decode(Joined(Send(Request(CMD_READ, 3), now)));
                decoded += int(frames.size());
                for (const auto& f : frames) goodChecksum += f.checksumOk;
            }
            const double seen = double(sim->Counters().*c.counter) / kRequests;
            // A tolerance of 0.03 on 4000 requests; the fixed seed keeps the outcome repeatable.
            EXPECT_NEAR(seen, rate, 0.03) << c.name << " at " << rate;
            // The fault shows on the wire, not only in the counter.
            const double perRequest = double(decoded) / kRequests,
                         good = double(goodChecksum) / kRequests;
            // A lost reply lowers the frames per request, a bad checksum lowers the good frames,
            // and a duplicate raises the frames per request.
            if (c.rate == &FaultRates::noReply) {
                EXPECT_NEAR(perRequest, 1 - rate, 0.03) << c.name;
            }
            if (c.rate == &FaultRates::badChecksum) {
                EXPECT_NEAR(good, 1 - rate, 0.03) << c.name;
            }
            if (c.rate == &FaultRates::duplicate) {
                EXPECT_NEAR(perRequest, 1 + rate, 0.03) << c.name;
            }
            if (c.rate == &FaultRates::split || c.rate == &FaultRates::garbage ||
                c.rate == &FaultRates::delayed) {
                // Split, garbage and delayed replies change how or when the bytes arrive, never
                // the frame itself, so every request still yields one good-checksum frame.
                EXPECT_EQ(goodChecksum, kRequests) << c.name << ": the reply itself stays whole";
            }
        }
    }
}

TEST_F(BusSimulatorTest, FaultsHaveTheirShapeOnTheWire) {
    constexpr std::int64_t kNow = 10'000'000;
    struct Case {
        const char* name;
        double FaultRates::*rate;
    };
    const Case cases[] = {
        {"split", &FaultRates::split},
        {"garbage", &FaultRates::garbage},
        {"delayed", &FaultRates::delayed},
        {"duplicate", &FaultRates::duplicate},
    };
    for (const auto& c : cases) {
        // Fifty seeds at rate 1.0 exercise the random parts of each fault's shape, such as the
        // split points and the noise length.
        for (std::uint64_t seed = 1; seed <= 50; ++seed) {
            BusConfig config = Bus({Meter(3, ReplyForm::Long, "constant 77")});
            config.faults.*c.rate = 1.0;
            config.seed = seed;
            Make(config);
            const auto out = Send(Request(CMD_READ, 3), kNow);
            ASSERT_FALSE(out.empty());
            // The clean reply is encoded directly from the meter's settings and reading 77,
            // independent of the simulator.
            const Bytes clean = EncodeReply(zuz::ReadReply{3, 0xC3, 0x23, 77});
            const Bytes all = Joined(out);
            if (c.rate == &FaultRates::split) {
                // A split reply comes in two to four pieces that rejoin to the clean frame, each
                // arriving at least 1 ms plus its own line time after the one before.
                ASSERT_GE(out.size(), 2u) << seed;
                ASSERT_LE(out.size(), 4u) << seed;
                EXPECT_EQ(all, clean) << seed;
                for (std::size_t i = 1; i < out.size(); ++i)
                    EXPECT_GE(out[i].atUs - out[i - 1].atUs,
                              1000 + sim->TransmitUs(out[i].bytes.size()))
                        << seed;
            } else if (c.rate == &FaultRates::garbage) {
                ASSERT_EQ(out.size(), 1u);
                // Garbage is one to six noise bytes placed before an intact frame.
                const std::size_t noise = all.size() - clean.size();
                EXPECT_GE(noise, 1u);
                EXPECT_LE(noise, 6u);
                EXPECT_TRUE(std::equal(clean.begin(), clean.end(), all.begin() + noise)) << seed;
                // Noise never contains 0x55, so it cannot complete a 0xAA 0x55 header and start a
                // false frame; the decoder finds exactly one reply.
                EXPECT_EQ(std::count(all.begin(), all.begin() + noise, 0x55), 0) << seed;
                EXPECT_EQ(Decode(all).size(), 1u) << seed;
            } else if (c.rate == &FaultRates::delayed) {
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(all, clean);
                EXPECT_GE(out[0].atUs, kNow + 75'000)
                    << "after the monitor's next request, 50 ms later";
            } else {
                // A duplicate is two identical copies of the clean frame, the second sent strictly
                // later.
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(out[0].bytes, clean);
                EXPECT_EQ(out[1].bytes, clean);
                EXPECT_GT(out[1].atUs, out[0].atUs);
            }
        }
    }
}

TEST_F(BusSimulatorTest, SameSeedSameBusAnotherSeedAnotherBus) {
    // Each run builds the same two-meter bus with every fault rate at 0.1 and records every
    // piece's time and bytes over 300 reads alternating between addresses 3 and 4.
    auto run = [&](std::uint64_t seed) {
        BusConfig config =
            Bus({Meter(3, ReplyForm::Long, "walk 0 100 -1000 1000"), Meter(4, ReplyForm::Short)});
        config.faults = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
        config.seed = seed;
        Make(config);
        std::vector<std::pair<std::int64_t, Bytes>> trace;
        for (int i = 0; i < 300; ++i)
            for (const auto& o : Send(Request(CMD_READ, std::uint8_t(3 + i % 2)), i * 50'000))
                trace.emplace_back(o.atUs, o.bytes);
        return trace;
    };
    EXPECT_EQ(run(5), run(5));
    // A different seed must change at least one time or byte in the trace.
    EXPECT_NE(run(5), run(6));
}

}  // namespace
}  // namespace zuz::sim
