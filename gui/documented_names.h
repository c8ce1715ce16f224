// The monitor's documented class names, each as an alias of the class that does the work, so
// that a search for a documented name lands here and leads on to the code. The code itself uses
// only the descriptive names.
//
// One header for both folders: gui/ may include serial/, so the serial port family's names live
// here beside the window's; nothing below gui/ needs them.
#pragma once

#include "gui/channel_count_dialog.h"
#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui/monitor_application.h"
#include "gui/settings_dialog.h"
#include "gui/window_serial_port.h"
#include "serial/notifying_serial_port.h"
#include "serial/serial_port.h"
#include "serial/watched_serial_port.h"

namespace zuz {

// The serial port, layer by layer.
using CSerial = SerialPort;              // the terminal device: line settings, reads, writes
using CSerialEx = WatchedSerialPort;     // adds the watcher thread
using CSerialWnd = NotifyingSerialPort;  // hands the watcher's events to an owner

namespace gui {

using CSerialMFC = WindowSerialPort;         // the port whose events reach the window's thread
using VavaduzidivaRer = MonitorWindow;       // the monitor window
using RozaduzovariRuv = MonitorApplication;  // start-up: runs the window until it closes
using CDisp = ChannelPanel;                  // the panel of one channel
using CMemoryDC = OffscreenCanvas;           // the panel's off-screen picture
using CDlgConfig = SettingsDialog;           // the "设置" button's dialog
using CDlgStart = ChannelCountDialog;        // the channel-count dialog at start-up

}  // namespace gui
}  // namespace zuz
