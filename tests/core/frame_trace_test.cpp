// The debug trace: every request the core sends and every frame the receiver completes, as one
// line of hex with the local time.
#include "core/frame_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "test_host.h"

namespace zuz::test {
namespace {

struct TraceLines : IFrameTraceSink {
    void WriteTraceLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Local time is UTC here, so the fake clock's 03:04:05.678 start shows as it is.
class FrameTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (savedTz_)
            setenv("TZ", savedTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> savedTz_;
};

TEST_F(FrameTraceTest, RequestsAndRepliesShowAsHexWithTheirTime) {
    TestHost h;
    TraceLines trace;
    h.core.SetFrameTrace(&trace);
    h.bus.instruments[1] = {.serial = 0x12345678, .range = 0xC1, .flags = 0x03, .value = 1234};
    h.core.SetBusSettings({1, false});
    h.core.Connect(kDefaultBaudRate);
    // Probe at 50 ms, its reply 5 ms later (its latency shown); the scan ends at 100 ms; a single
    // instrument is read every 100 ms, first at 200 ms.
    h.Run(210);
    const std::vector<std::string> expected = {
        "03:04:05.728 -> AA 55 04 F4 01 80 01 79",
        "03:04:05.733 <- AA 55 0A F5 00 01 C1 03 78 56 34 12 02 D8 (延迟5.0毫秒)",
        "03:04:05.878 -> AA 55 04 FE 01 80 01 83",
        "03:04:05.883 <- AA 55 0A E2 00 01 C1 03 D2 04 00 00 02 87 (延迟5.0毫秒)",
    };
    EXPECT_EQ(trace.lines, expected);
    EXPECT_EQ(h.core.Channels()[0].SerialNoText(), "12345678");  // traced and applied as usual

    // A frame whose checksum is wrong is shown, marked, and dropped as before.
    trace.lines.clear();
    std::vector<std::uint8_t> bad = ReadReplyFrame({.value = 99});
    bad.back() ^= 0x01;
    h.bus.Inject(bad);
    h.core.OnPortEvent(kBytesArrived);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0],
              "03:04:05.888 <- AA 55 0A E2 00 00 C1 03 63 00 00 00 02 12 (校验错误)");

    // Unset: nothing more is traced.
    h.core.SetFrameTrace(nullptr);
    h.Run(100);
    EXPECT_EQ(trace.lines.size(), 1u);
}

TEST_F(FrameTraceTest, NoiseBetweenFramesIsNotShownAsAFrame) {
    TestHost h;
    TraceLines trace;
    h.core.SetFrameTrace(&trace);
    h.core.Connect(kDefaultBaudRate);
    h.bus.Inject({0x13, 0x00, 0xAA, 0x13, 0x55, 0x04});  // a header, a length, no more
    h.core.OnPortEvent(kBytesArrived);
    EXPECT_TRUE(trace.lines.empty());
}

TEST(FrameTraceSwitch, OnForAnyValueButEmptyOrZero) {
    EXPECT_FALSE(FrameTraceWanted(nullptr));
    EXPECT_FALSE(FrameTraceWanted(""));
    EXPECT_FALSE(FrameTraceWanted("0"));
    EXPECT_TRUE(FrameTraceWanted("1"));
    EXPECT_TRUE(FrameTraceWanted("yes"));
}

}  // namespace
}  // namespace zuz::test
