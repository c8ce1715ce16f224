// The notification word of the serial port classes, turned into the event the monitor gets.
#include "serial/serial_events.h"

#include <gtest/gtest.h>

namespace zuz {
namespace {

TEST(PortEventFromNotification, EachBitBecomesItsField) {
    struct Case {
        const char* name;
        std::uint32_t wParam;
        PortEvent event;
    };
    const Case cases[] = {
        {"nothing", 0, {}},
        {"bytes", EV_RXCHAR, {.bytesArrived = true}},
        // A flag the monitor never asks for, and the bare error bit, say nothing by themselves.
        {"event character", EV_RXFLAG, {}},
        {"error bit alone", EV_ERR, {}},
        {"break event", EV_BREAK, {.lineErrors = {.breakReceived = true}}},
        {"break flag", EV_ERR | (CE_BREAK << 16), {.lineErrors = {.breakReceived = true}}},
        {"framing", EV_ERR | (CE_FRAME << 16), {.lineErrors = {.framing = true}}},
        {"parity", EV_ERR | (CE_RXPARITY << 16), {.lineErrors = {.parity = true}}},
        {"overrun", EV_ERR | (CE_OVERRUN << 16), {.lineErrors = {.overrun = true}}},
        {"input overflow", EV_ERR | (CE_RXOVER << 16), {.lineErrors = {.inputOverflow = true}}},
        // What the watcher posts on a hang-up, alone and merged with input before it.
        {"gone", EV_ERR | (CE_PORT_GONE << 16), {.gone = PortGoneReason::HungUp}},
        {"bytes, then gone",
         EV_RXCHAR | EV_ERR | (CE_PORT_GONE << 16),
         {.bytesArrived = true, .gone = PortGoneReason::HungUp}},
        {"everything at once",
         EV_RXCHAR | EV_BREAK | EV_ERR |
             ((CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK | CE_PORT_GONE) << 16),
         {.bytesArrived = true,
          .lineErrors = {.breakReceived = true,
                         .framing = true,
                         .parity = true,
                         .overrun = true,
                         .inputOverflow = true},
          .gone = PortGoneReason::HungUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortEvent got = PortEventFromNotification(c.wParam);
        EXPECT_EQ(got.bytesArrived, c.event.bytesArrived);
        EXPECT_EQ(got.lineErrors, c.event.lineErrors);
        EXPECT_EQ(got.gone, c.event.gone);
        EXPECT_EQ(got.lineErrors.Any(), c.event.lineErrors != LineErrors{});
    }
}

}  // namespace
}  // namespace zuz
