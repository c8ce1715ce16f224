// The monitor window's serial port: a NotifyingSerialPort whose notifications, posted on the
// watcher thread, reach the window's thread through a queued call to MonitorWindow::OnPortEvent
// (the notification word becomes a PortEvent there). At most one call is on its way at a time:
// notifications that come meanwhile merge their bits into it (a flood of noise would otherwise
// queue one call per read). The watcher never touches the window.
//
// Open, Setup, Close and the byte port: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "serial/notification_coalescer.h"
#include "serial/notifying_serial_port.h"
#include "serial/serial_byte_port.h"

namespace zuz::gui {

class MonitorWindow;

// The ports to list: real ports, then the simulator's virtual ports.
std::vector<std::string> SystemSerialPorts();

class WindowSerialPort : public NotifyingSerialPort, private ISerialNotifySink {
public:
    explicit WindowSerialPort(MonitorWindow& window);
    ~WindowSerialPort() override;

    // Opens the device with the default notification message; 0 when open and watched.
    long Open(const std::string& device);
    // 8 data bits, no parity, one stop bit at `baudRate`.
    long Setup(unsigned baudRate);
    std::string ErrorText(long error) const;

    // What the monitor core reads and writes through.
    IBytePort& Port() { return bytePort_; }

private:
    // Watcher thread.
    void PostSerialNotification(unsigned message, std::uint32_t wParam,
                                std::intptr_t lParam) override;

    MonitorWindow& window_;
    SerialBytePort bytePort_{*this};
    NotificationCoalescer pending_;
};

}  // namespace zuz::gui
