#include "gui/window_serial_port.h"

#include <QMetaObject>
#include <QPointer>

#include "gui/main_window.h"
#include "serial/port_list.h"
#include "serial/serial_error.h"
#include "serial/serial_events.h"

namespace zuz::gui {

std::vector<std::string> SystemSerialPorts() {
    return ListSerialPorts();
}

CSerialMFC::CSerialMFC(VavaduzidivaRer& window) : window_(window) {}

CSerialMFC::~CSerialMFC() {
    Close();
}

long CSerialMFC::Open(const std::string& device) {
    return CSerialWnd::Open(device.c_str(), this, 0, 0, 0, 0);
}

long CSerialMFC::Setup(unsigned baudRate) {
    return CSerialWnd::Setup(long(baudRate), 8, kParityNone, kStopBitsOne);
}

std::string CSerialMFC::ErrorText(long error) const {
    return SerialErrorText(error);
}

void CSerialMFC::PostSerialNotification(unsigned message, std::uint32_t wParam,
                                        std::intptr_t /*lParam*/) {
    if (message != CSerialWnd::DefaultComMsg()) return;
    if (!pending_.Add(wParam)) return;  // the call on its way takes these bits too
    // A queued call: the window's thread runs it from its event loop. The watcher is joined
    // (Close) before the window goes, and Qt drops calls whose context object has been deleted;
    // this object goes with the window, after its last event has run.
    QPointer<VavaduzidivaRer> window(&window_);
    QMetaObject::invokeMethod(
        &window_,
        [this, window] {
            if (!window) return;
            if (const std::uint32_t bits = pending_.Take(); bits != 0)
                window->OnPortEvent(PortEventFromNotification(bits));
        },
        Qt::QueuedConnection);
}

}  // namespace zuz::gui
