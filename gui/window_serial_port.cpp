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

WindowSerialPort::WindowSerialPort(MonitorWindow& window) : window_(window) {}

WindowSerialPort::~WindowSerialPort() {
    Close();
}

long WindowSerialPort::Open(const std::string& device) {
    return NotifyingSerialPort::Open(device.c_str(), this, 0, 0, 0, 0);
}

long WindowSerialPort::Setup(unsigned baudRate) {
    return NotifyingSerialPort::Setup(long(baudRate), 8, kParityNone, kStopBitsOne);
}

std::string WindowSerialPort::ErrorText(long error) const {
    return SerialErrorText(error);
}

void WindowSerialPort::PostSerialNotification(unsigned message, std::uint32_t wParam,
                                              std::intptr_t /*lParam*/) {
    if (message != NotifyingSerialPort::DefaultComMsg()) return;
    if (!pending_.Add(wParam)) return;  // the call on its way takes these bits too
    // A queued call: the window's thread runs it from its event loop. The watcher is joined
    // (Close) before the window goes, and Qt drops calls whose context object has been deleted;
    // this object goes with the window, after its last event has run.
    QPointer<MonitorWindow> window(&window_);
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
