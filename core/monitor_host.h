// Everything the monitoring core asks of the program that hosts it: the desktop window, the
// headless logger, or a test. All calls come on the host's one thread.
#pragma once

#include <string>

#include "core/alarm_state.h"
#include "core/host.h"
#include "core/local_time.h"
#include "core/status_report.h"
#include "storage/recording_file.h"

namespace zuz {

class IMonitorHost : public ITimerHost, public IMessageBoxes {
public:
    // The status line: the whole line, time prefix included (UTF-8).
    virtual void ShowStatusLine(const std::string& line) = 0;
    // Every status line comes here first, with its time and what it is about; a host that
    // shows the line as it is (the window) leaves this as it is.
    virtual void ShowStatus(const StatusReport& report) {
        ShowStatusLine(FormatStatusLine(report.time, report.text));
    }

    // Opens the named port (8N1 comes with SetupPort). 0 on success, else an error code whose
    // reason PortErrorText gives.
    virtual long OpenPort(const std::string& portName) = 0;
    virtual std::string PortErrorText(long error) const = 0;
    virtual void SetupPort(unsigned baudRate) = 0;
    virtual void ClosePort() = 0;

    // Connected: connected icon, "断开设备", Settings and Fixed address disabled; and back.
    virtual void ShowConnectionState(bool /*connected*/) {}
    // Ticks or unticks the Save data box on the screen.
    virtual void SetSaveDataBox(bool /*ticked*/) {}

    // How a recording takes a path chosen for it (an automatic name is always made new). The
    // window's dialog asked before replacing a file, so by default a chosen file is emptied.
    virtual RecordingTarget ChosenRecordingTarget() const { return {}; }

    // What happens to the channels reaches the core's sinks (MonitorCore::AddSink), not the
    // host. The host hears of the steps of the connection that it acts on itself.
    virtual void OnFindingOver() {}
    // The port has gone while connected; the status line has said so already.
    virtual void OnPortLost() {}
    // An alarm event of channel `channel` (0-based); the status line has said it and the alarm
    // log has it.
    virtual void OnAlarmEvent(unsigned /*channel*/, const AlarmEvent& /*event*/) {}
    // A lost port has been reopened (the status line has said so); probing starts again.
    virtual void OnPortRestored() {}
};

}  // namespace zuz
