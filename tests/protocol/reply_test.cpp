/*
 * Checks that EncodeReply and ParseReply turn each reply form into its frame and back, and that
 * ParseReply says why rejected bytes are no reply. It also checks that ParseReplyBody on a
 * FrameReceiver's stored bytes agrees with ParseReply on the raw frame. Fields sit at fixed frame
 * offsets, all little-endian: the command at 3, the address at 5, then either a 16-bit value at 6,
 * or two bytes at 6 and 7 and a 32-bit value or serial at 8.
 */
#include "protocol/reply.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/frame_receiver.h"

namespace zuz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each reply form's frame byte for byte, and back.
TEST(Reply, EncodesEachFormAndParsesItBack) {
    const struct {
        const char* name;
        Reply reply;
        Bytes frame;
    } cases[] = {
        {"short reply -1000 (the worked example)",
         ShortReadReply{0x02, -1000},
         {0xAA, 0x55, 0x06, 0xF6, 0x00, 0x02, 0x18, 0xFC, 0x02, 0x12}},
        {"long reply, negative value",
         ReadReply{0x07, 0xC2, 0x23, -2},
         {0xAA, 0x55, 0x0A, 0xE2, 0x00, 0x07, 0xC2, 0x23, 0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0xD3}},
        {"probe reply, serial little-endian",
         ProbeReply{0x64, 0xC1, 0x03, 0x00C0FFEE},
         {0xAA, 0x55, 0x0A, 0xF5, 0x00, 0x64, 0xC1, 0x03, 0xEE, 0xFF, 0xC0, 0x00, 0x04, 0xD4}},
    };
    // Each case is checked both ways, and CommandOf must give back frame[3], the command byte.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeReply(c.reply), c.frame) << c.name;
        const ParsedReply parsed = ParseReply(c.frame);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed.reply, c.reply) << c.name;
        EXPECT_EQ(CommandOf(*parsed.reply), c.frame[3]) << c.name;
    }
    // The request encoders give the same bytes as the probe and read frames worked out in
    // frame_test.cpp.
    EXPECT_EQ(EncodeProbeRequest(1), (Bytes{0xAA, 0x55, 0x04, 0xF4, 0x01, 0x80, 0x01, 0x79}));
    EXPECT_EQ(EncodeReadRequest(2), (Bytes{0xAA, 0x55, 0x04, 0xFE, 0x02, 0x80, 0x01, 0x84}));
}

// Fields are read at their fixed offsets whatever the length byte says.
TEST(Reply, FieldsAtFixedOffsetsWhateverTheLength) {
    // L = 4: the value's two bytes are the frame's own checksum, 00 FA (low byte first).
    const ParsedReply shortest = ParseReply(BuildFrame(Bytes{0x04, 0xF6, 0x00, 0x00}));
    ASSERT_TRUE(shortest);
    // 0xFA00 taken as int16 is -1536.
    EXPECT_EQ(std::get<ShortReadReply>(*shortest.reply).value, std::int16_t(0xFA00));

    // L = 6: the value's low bytes are the checksum, 01 D5, and its high bytes are past the
    // end of the frame, so 0.
    const ParsedReply longCut = ParseReply(BuildFrame(Bytes{0x06, 0xE2, 0x00, 0x09, 0xC4, 0x20}));
    ASSERT_TRUE(longCut);
    EXPECT_EQ(std::get<ReadReply>(*longCut.reply), (ReadReply{0x09, 0xC4, 0x20, 0xD501}));

    // Bytes after the frame are not part of it.
    Bytes trailing = EncodeReply(ShortReadReply{0, 5});
    // Three stray bytes after a complete frame must neither fail the parse nor change the value.
    trailing.insert(trailing.end(), {0x11, 0x22, 0x33});
    ASSERT_TRUE(ParseReply(trailing));
    EXPECT_EQ(std::get<ShortReadReply>(*ParseReply(trailing).reply).value, 5);
}

TEST(Reply, SaysWhyBytesAreNoReply) {
    Bytes badSum = EncodeReply(ReadReply{0, 0xC1, 0x03, 42});
    // Adding one to the last byte changes the checksum's low byte, so the sum no longer matches.
    ++badSum.back();
    Bytes cutOff = EncodeReply(ReadReply{0, 0xC1, 0x03, 42});
    // Dropping the final checksum byte leaves the frame one byte short, which reads as incomplete
    // rather than wrong.
    cutOff.pop_back();
    const struct {
        const char* name;
        Bytes bytes;
        NotAReply why;
    } cases[] = {
        {"nothing", {}, NotAReply::Incomplete},
        {"header only", {0xAA, 0x55}, NotAReply::Incomplete},
        {"last byte missing", cutOff, NotAReply::Incomplete},
        {"no header", {0x55, 0xAA, 0x04, 0xF6, 0x00, 0x00, 0x00, 0xFA}, NotAReply::NoHeader},
        {"checksum off by one", badSum, NotAReply::ChecksumWrong},
        {"checksum bytes swapped",
         {0xAA, 0x55, 0x04, 0xF4, 0x01, 0x80, 0x79, 0x01},
         NotAReply::ChecksumWrong},
        {"a request", EncodeProbeRequest(1), NotAReply::UnknownCommand},
        {"L = 0 (command 0)", {0xAA, 0x55, 0x00, 0x00}, NotAReply::UnknownCommand},
    };
    for (const auto& c : cases) {
        const ParsedReply parsed = ParseReply(c.bytes);
        EXPECT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.why, c.why) << c.name;
    }
}

// The frame receiver and the parser agree on every frame: whether it is sound, and every field
// the monitor reads, for bodies of every length up to beyond the longest reply.
TEST(Reply, AgreesWithTheFrameReceiverOnRandomFrames) {
    // A fixed seed makes every run see the same 3000 frames, so a failing index can be reproduced.
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint8_t commands[] = {CMD_PROBE_REPLY, CMD_READ_REPLY, CMD_READ_REPLY_SHORT, 0x00};
    for (int i = 0; i < 3000; ++i) {
        // Bodies are 1 to 16 bytes long. Setting body[0] to the size makes L cover the whole body,
        // so every frame is complete.
        Bytes body(std::size_t(byte(rng) % 16) + 1);
        for (auto& b : body) b = std::uint8_t(byte(rng));
        body[0] = std::uint8_t(body.size());
        if (body.size() > 1) body[1] = commands[byte(rng) % 4];
        Bytes frame = BuildFrame(body);
        // Every fifth frame gets its last byte XORed with a value from 1 to 255, never 0, so its
        // checksum always fails.
        if (i % 5 == 0) frame.back() ^= std::uint8_t(1 + byte(rng) % 255);

        FrameReceiver rx;
        bool complete = false;
        for (std::uint8_t b : frame) complete = rx.Step(b);
        ASSERT_TRUE(complete) << i;
        // Both parsers must agree on the reply even when it is rejected; only the reason is then
        // checked against the receiver's checksum and command.
        const ParsedReply parsed = ParseReplyBody(rx.Stored());
        EXPECT_EQ(ParseReply(frame).reply, parsed.reply) << i;
        const bool sound = rx.ChecksumMatches();
        if (!sound) {
            EXPECT_EQ(parsed.why, NotAReply::ChecksumWrong) << i;
            continue;
        }
        const std::uint8_t command = rx.AtOffset(3);
        if (command == 0x00) {
            EXPECT_EQ(parsed.why, NotAReply::UnknownCommand) << i;
            continue;
        }
        ASSERT_TRUE(parsed) << i;
        EXPECT_EQ(CommandOf(*parsed.reply), command) << i;
        // Assembles the four bytes at offset o little-endian. The top byte is widened to uint32
        // before its 24-bit shift, so a byte of 0x80 or more shifts as unsigned.
        const auto le32 = [&](unsigned o) {
            return std::uint32_t(rx.AtOffset(o) | rx.AtOffset(o + 1) << 8 |
                                 rx.AtOffset(o + 2) << 16 |
                                 std::uint32_t(rx.AtOffset(o + 3)) << 24);
        };
        if (const auto* p = std::get_if<ProbeReply>(&*parsed.reply)) {
            EXPECT_EQ(*p, (ProbeReply{rx.AtOffset(5), rx.AtOffset(6), rx.AtOffset(7), le32(8)}));
        } else if (const auto* r = std::get_if<ReadReply>(&*parsed.reply)) {
            EXPECT_EQ(*r, (ReadReply{rx.AtOffset(5), rx.AtOffset(6), rx.AtOffset(7),
                                     std::int32_t(le32(8))}));
        } else {
            const auto& s = std::get<ShortReadReply>(*parsed.reply);
            EXPECT_EQ(s, (ShortReadReply{rx.AtOffset(5),
                                         std::int16_t(rx.AtOffset(6) | rx.AtOffset(7) << 8)}));
        }
    }
}

}  // namespace
}  // namespace zuz
