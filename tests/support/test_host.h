// A monitor host for tests: fake timers, a simulated bus as the port, and every status line
// and message box kept for inspection.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/monitor_core.h"
#include "fake_loop.h"
#include "sim_bus.h"

namespace zuz::test {

struct ShownMessage {
    std::string text, caption;
    MessageIcon icon;
};

// Also the core's last sink: it keeps what a publisher would say stale (see staleSaid).
class TestHost : public IMonitorHost, public IChannelSink {
public:
    TestHost() : TestHost(FakeLoop()) {}
    // A host whose clock starts at another wall-clock time.
    explicit TestHost(FakeLoop startLoop) : loop(std::move(startLoop)), core(*this, loop) {
        core.SetPort(&bus);
        bus.onArrival = [this] { core.OnPortEvent(kBytesArrived); };
        core.SetPortName("/dev/ttyFAKE0");
        core.AddSink(*this);
    }

    void StartTimer(unsigned id, unsigned periodMs) override { loop.StartTimer(id, periodMs); }
    void StopTimer(unsigned id) override { loop.StopTimer(id); }
    void ShowStatusLine(const std::string& line) override { statusLines.push_back(line); }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        messages.push_back({text, caption, icon});
    }
    long OpenPort(const std::string& name) override {
        openedPort = name;
        ++openCount;
        return openError;
    }
    std::string PortErrorText(long error) const override {
        return "error " + std::to_string(error);
    }
    void SetupPort(unsigned baud) override { baudRate = baud; }
    void ClosePort() override { ++closeCount; }
    void ShowConnectionState(bool connected) override { shownConnected = connected; }
    void SetSaveDataBox(bool ticked) override { saveBoxShown = ticked; }
    // A channel that has just gone stale, or was fresh when the connection ended.
    void OnChannelEvent(const ChannelEvent& event) override {
        if (event.kind == ChannelEventKind::Stale ||
            (event.kind == ChannelEventKind::Gap && !event.reading.Stale()))
            staleSaid.push_back(event.channel);
    }
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event) override {
        alarmEvents.push_back({channel, event});
    }

    void Run(FakeLoop::Ms ms) {
        loop.Run(ms, [this](unsigned id) { core.OnTimer(id); });
    }
    // The status texts without their time prefix.
    std::vector<std::string> StatusTexts() const;
    std::string LastStatus() const { return statusLines.empty() ? "" : StatusTexts().back(); }

    FakeLoop loop;
    SimBus bus{loop};
    MonitorCore core;
    std::vector<std::string> statusLines;
    std::vector<ShownMessage> messages;
    std::string openedPort;
    long openError = 0;
    unsigned baudRate = 0;
    int openCount = 0;
    int closeCount = 0;
    bool shownConnected = false;
    bool saveBoxShown = false;
    std::vector<unsigned> staleSaid;                           // in order
    std::vector<std::pair<unsigned, AlarmEvent>> alarmEvents;  // channel (0-based), event
};

}  // namespace zuz::test
