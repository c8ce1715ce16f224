// The serial ports a user can choose from: USB adapters, then the virtual ports the bus
// simulator has published (virtual_ports.h), then on-board UARTs. Each entry is a device path that
// SerialPort::Open takes, e.g. "/dev/ttyUSB0" or "/dev/pts/5".
//
// Real ports come from the tty class in sysfs: ttyUSB<n> and ttyACM<n> that have a device, and
// ttyS<n> only when the UART exists (its "type" is not 0, PORT_UNKNOWN; without a "type" file
// a non-zero "port" or "iomem_base"), since the kernel creates ttyS entries for UARTs that are
// not there. Within each group the order is the source's (sysfs directory order, the order
// ListVirtualPorts gives); nothing is sorted. Safe to call from any thread.
//
// A USB adapter is listed by its stable name in /dev/serial/by-id/ when udev has made one
// ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"): the name stays when the
// adapter comes back as another ttyUSB<n> after a re-plug or a reset, so a monitor that reopens
// a lost port by its name finds it again.
#pragma once

#include <string>
#include <vector>

namespace zuz {

inline constexpr const char* kSysClassTty = "/sys/class/tty";
inline constexpr const char* kSerialById = "/dev/serial/by-id";

std::vector<std::string> ListSerialPorts();
// With the sources given: a sysfs tty class folder, a virtual-port folder and a by-id folder
// ("" for none) (tests).
std::vector<std::string> ListSerialPorts(const std::string& sysClassTty,
                                         const std::string& virtualFolder,
                                         const std::string& byIdFolder = "");
// The link in `byIdFolder` that points at the device named `deviceName` ("ttyUSB0"), as a path
// in that folder; "" when there is none.
std::string StableNameOf(const std::string& deviceName, const std::string& byIdFolder);
// The real ports only.
std::vector<std::string> ListRealSerialPorts(const std::string& sysClassTty = kSysClassTty);

}  // namespace zuz
