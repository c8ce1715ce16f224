#include "serial/serial_events.h"

namespace zuz {

PortEvent PortEventFromNotification(std::uint32_t wParam) {
    const std::uint32_t events = wParam & 0xFFFFu;
    const std::uint32_t errors = wParam >> 16;
    PortEvent event;
    event.bytesArrived = (events & EV_RXCHAR) != 0;
    // A break shows as an event, as an error flag, or both, depending on the driver's counters.
    event.lineErrors.breakReceived = (events & EV_BREAK) != 0 || (errors & CE_BREAK) != 0;
    event.lineErrors.framing = (errors & CE_FRAME) != 0;
    event.lineErrors.parity = (errors & CE_RXPARITY) != 0;
    event.lineErrors.overrun = (errors & CE_OVERRUN) != 0;
    event.lineErrors.inputOverflow = (errors & CE_RXOVER) != 0;
    if (errors & CE_PORT_GONE) event.gone = PortGoneReason::HungUp;
    return event;
}

}  // namespace zuz
