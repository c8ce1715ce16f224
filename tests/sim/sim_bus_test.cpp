// The tests' fake bus is the simulator's engine: its replies are the engine's frames, sent
// after the bus's delay, and an overload mark set as a test's value becomes an overload.
#include "sim_bus.h"

#include <gtest/gtest.h>

#include "protocol/frame.h"
#include "sim/instrument.h"

namespace zuz::test {
namespace {

std::vector<std::uint8_t> Answer(SimBus& bus, FakeLoop& loop, std::uint8_t command,
                                 std::uint8_t address) {
    const auto request = BuildRequestFrame(command, address);
    EXPECT_EQ(bus.Write(request.data(), request.size()), 0);
    loop.Run(bus.replyDelayMs - 1, [](unsigned) {});
    EXPECT_EQ(bus.Pending(), 0u) << "nothing before the reply delay";
    loop.Run(1, [](unsigned) {});
    std::vector<std::uint8_t> got(bus.Pending());
    std::size_t count = 0;
    bus.Read(got.data(), got.size(), &count);
    return got;
}

TEST(SimBus, RepliesAreTheEnginesFramesAfterTheDelay) {
    FakeLoop loop;
    SimBus bus(loop);
    bus.replyDelayMs = 7;
    bus.instruments[9] = {.serial = 0x20240009, .range = 0xC3, .flags = 0x21, .value = -1234};
    sim::InstrumentConfig same;
    same.address = 9;
    same.serial = 0x20240009;
    same.range = 0xC3;
    same.flags = 0x21;
    same.reading.values = {-1234};
    sim::Instrument engine(same, 1);
    EXPECT_EQ(Answer(bus, loop, CMD_PROBE, 9), engine.ProbeReply());
    EXPECT_EQ(Answer(bus, loop, CMD_READ, 9), engine.ReadReply(0));
    EXPECT_TRUE(Answer(bus, loop, CMD_READ, 10).empty()) << "no instrument there";
    ASSERT_EQ(bus.requests.size(), 3u);
    EXPECT_EQ(bus.requests[1].time, 7);
}

TEST(SimBus, ValuesAsSent) {
    struct Case {
        bool shortReply;
        std::int32_t value;
        std::vector<std::uint8_t> bytes;  // the reading's bytes in the reply
    };
    const Case cases[] = {
        {false, std::int32_t(0x80008000u), {0x00, 0x80, 0x00, 0x80}},  // overload
        {true, 0x8000, {0x00, 0x80}},                                  // overload
        {true, -32768, {0x00, 0x80}},                                  // the same bits
        {true, 40000, {0xFF, 0x7F}},                                   // clamped to the form
        {false, 123456, {0x40, 0xE2, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeInstrument in;
        in.shortReply = c.shortReply;
        in.value = c.value;
        const auto frame = ReadReplyFrame(in);
        ASSERT_GE(frame.size(), c.bytes.size() + 2);
        const std::size_t at = c.shortReply ? 6 : 8;
        EXPECT_EQ(
            std::vector<std::uint8_t>(frame.begin() + at, frame.begin() + at + c.bytes.size()),
            c.bytes);
    }
}

}  // namespace
}  // namespace zuz::test
