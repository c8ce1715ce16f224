// A port that does not take a request (a stalled adapter that ran out of its time limit, a
// failing driver): the monitor treats it as lost, as it does a port that hangs up.
#include <gtest/gtest.h>

#include "test_host.h"

namespace zuz::test {
namespace {

TEST(RequestWrite, AWriteThatFailsIsALostPortSaidOnce) {
    for (const bool duringScan : {true, false}) {
        SCOPED_TRACE(duringScan ? "scan" : "poll");
        TestHost h;
        h.bus.instruments[1] = {};
        h.core.SetBusSettings({2, false});
        h.core.Connect(kDefaultBaudRate);
        h.Run(duringScan ? 75 : 101 * 50 + 120);
        ASSERT_TRUE(h.loop.TimerRunning(duringScan ? TIMER_SCAN : TIMER_POLL));
        const std::size_t sent = h.bus.requests.size();
        h.bus.writeError = 1460;  // what the serial port gives when its time limit runs out
        h.Run(500);
        EXPECT_EQ(h.bus.requests.size(), sent + 1)
            << "no request after the one the port did not take";
        EXPECT_EQ(h.LastStatus(), "串口连接丢失: /dev/ttyFAKE0 (error 1460)");
        EXPECT_FALSE(h.loop.TimerRunning(TIMER_SCAN));
        EXPECT_FALSE(h.loop.TimerRunning(TIMER_POLL));
        EXPECT_TRUE(h.core.Connected());  // the user (or the logger) ends it with Disconnect
        h.core.Disconnect();
        EXPECT_EQ(h.LastStatus(), "断开串口成功");
    }
}

}  // namespace
}  // namespace zuz::test
