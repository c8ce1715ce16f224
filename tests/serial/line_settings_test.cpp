/*
 * Tests that ApplyLineSettings writes baud rate, data bits, parity and stop bits into a termios
 * and that LineSettingsOf reads them back. Each test starts from the same raw termios with flow
 * control bits set, so it can check that applying a format leaves those bits alone. Further
 * checks: a second format clears every bit of the first, any out-of-range field is refused without
 * touching the termios, and parity without input checking reads back as none.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zuz {
namespace {

// Zeroed first, then made raw at 38400 with RTS/CTS, IXON and the receiver on: the bits the tests
// later expect to survive.
termios RawStart() {
    termios t;
    std::memset(&t, 0, sizeof t);
    cfmakeraw(&t);
    cfsetspeed(&t, B38400);
    t.c_cflag |= CLOCAL | CREAD | CRTSCTS;
    t.c_iflag |= IXON;
    return t;
}

TEST(LineSettingsTest, RoundTrip) {
    struct Case {
        LineSettings in;
        LineSettings out;  // what reads back
    };
    // Cases span 50 to 4000000 baud and 5 to 8 data bits. Only one pair differs, where stop code 1
    // with 5 data bits reads back as 2.
    const Case cases[] = {
        {{115200, 8, 0, 0}, {115200, 8, 0, 0}},
        {{9600, 8, 0, 0}, {9600, 8, 0, 0}},
        {{19200, 7, 2, 2}, {19200, 7, 2, 2}},
        {{38400, 8, 1, 0}, {38400, 8, 1, 0}},
        {{57600, 6, 3, 0}, {57600, 6, 3, 0}},
        {{230400, 5, 4, 1}, {230400, 5, 4, 2}},  // 1.5 reads back as the long stop
        {{50, 5, 0, 2}, {50, 5, 0, 2}},
        {{4000000, 8, 2, 0}, {4000000, 8, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.baudRate);
        termios t = RawStart();
        ASSERT_TRUE(ApplyLineSettings(c.in, &t));
        const LineSettings back = LineSettingsOf(t);
        EXPECT_EQ(back.baudRate, c.out.baudRate);
        EXPECT_EQ(cfgetispeed(&t), cfgetospeed(&t)) << "both directions";
        EXPECT_EQ(back.dataBits, c.out.dataBits);
        EXPECT_EQ(back.parity, c.out.parity);
        EXPECT_EQ(back.stopBits, c.out.stopBits);
        // Parity checking follows parity; flow control and the rest stay.
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.in.parity != 0);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.in.parity != 0);
        EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_NE(t.c_iflag & IXON, 0u);
    }
}

TEST(LineSettingsTest, ChangingFromOneFormatToAnotherLeavesNoTrace) {
    termios t = RawStart();
    ASSERT_TRUE(ApplyLineSettings({9600, 5, 3, 2}, &t));
    // Old PARODD, CMSPAR and CSTOPB bits must be cleared, not just overwritten by the new ones.
    ASSERT_TRUE(ApplyLineSettings({115200, 8, 0, 0}, &t));
    const LineSettings back = LineSettingsOf(t);
    EXPECT_EQ(back.baudRate, 115200);
    EXPECT_EQ(back.dataBits, 8);
    EXPECT_EQ(back.parity, 0);
    EXPECT_EQ(back.stopBits, 0);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), 0u);
}

// Each case has one field outside its range; refusal must leave the termios identical byte for
// byte, compared with memcmp.
TEST(LineSettingsTest, ValuesOutsideTheRangesChangeNothing) {
    const LineSettings cases[] = {
        {12345, 8, 0, 0}, {0, 8, 0, 0},     {-9600, 8, 0, 0}, {9600, 4, 0, 0},  {9600, 9, 0, 0},
        {9600, 8, 5, 0},  {9600, 8, -1, 0}, {9600, 8, 0, 3},  {9600, 8, 0, -1},
    };
    for (const LineSettings& c : cases) {
        termios t = RawStart();
        const termios before = t;
        EXPECT_FALSE(ApplyLineSettings(c, &t))
            << c.baudRate << " " << c.dataBits << " " << c.parity << " " << c.stopBits;
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
}

TEST(LineSettingsTest, ParityWithoutCheckingReadsAsNone) {
    termios t = RawStart();
    ASSERT_TRUE(ApplyLineSettings({9600, 8, 2, 0}, &t));
    // Parity is read from PARENB and INPCK together, so clearing INPCK alone turns parity 2 into
    // 0.
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    EXPECT_EQ(LineSettingsOf(t).parity, 0);
    cfsetospeed(&t, B0);
    EXPECT_EQ(LineSettingsOf(t).baudRate, -1) << "hang-up speed is no baud rate";
}

}  // namespace
}  // namespace zuz
