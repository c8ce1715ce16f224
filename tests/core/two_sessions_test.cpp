// Two buses in one process: two sessions on one fake clock, each with its own simulated bus,
// settings file, recording and alarm log. Their timers and files never meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/bus_session.h"
#include "crlf_lines.h"
#include "protocol/frame.h"
#include "temp_dir.h"
#include "test_host.h"

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

// One bus's host: its port is its own simulated bus; timers go to the shared loop under the
// ids the session gives them.
class SessionRig : public IMonitorHost {
public:
    SessionRig(FakeLoop& loop, const SessionConfig& config)
        : loop_(loop), bus(loop), session(*this, loop, config) {
        session.Core().SetPort(&bus);
        bus.onArrival = [this] { session.Core().OnPortEvent(kBytesArrived); };
        session.Core().SetPortName("/dev/ttyFAKE" + std::to_string(config.index));
    }
    void StartTimer(unsigned id, unsigned periodMs) override { loop_.StartTimer(id, periodMs); }
    void StopTimer(unsigned id) override { loop_.StopTimer(id); }
    void ShowStatusLine(const std::string& line) override { statusLines.push_back(line); }
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
        statusLines.push_back(text);
    }
    long OpenPort(const std::string&) override { return 0; }
    std::string PortErrorText(long) const override { return {}; }
    void SetupPort(unsigned) override {}
    void ClosePort() override {}

    std::set<std::uint8_t> Addressed(std::uint8_t command) const {
        std::set<std::uint8_t> out;
        for (const LoggedRequest& r : bus.requests)
            if (r.command == command) out.insert(r.address);
        return out;
    }
    std::size_t Reads() const {
        return std::count_if(bus.requests.begin(), bus.requests.end(),
                             [](const LoggedRequest& r) { return r.command == CMD_READ; });
    }

    FakeLoop& loop_;
    SimBus bus;
    BusSession session;
    std::vector<std::string> statusLines;
};

SessionPaths PathsIn(const fs::path& folder) {
    return {(folder / "Settings.ini").string(), (folder / "alarms.csv").string(), folder.string()};
}

// The names of the files in `folder` that start with `prefix` and end with `suffix`, sorted.
std::vector<std::string> FilesIn(const fs::path& folder, const std::string& prefix,
                                 const std::string& suffix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The recordings in `folder` (not their alarm logs).
std::vector<std::string> RecordingsIn(const fs::path& folder) {
    std::vector<std::string> names = FilesIn(folder, "Sample", ".csv");
    std::erase_if(names, [](const std::string& n) { return n.ends_with(".alarms.csv"); });
    return names;
}

TEST(TwoSessions, TwoBusesInOneProcessKeepTheirTimersChannelsAndFilesApart) {
    TempDir tempA, tempB;
    const fs::path dirA = tempA.Path(), dirB = tempB.Path();
    // The same address 3 on both buses, other instruments beside it; a high limit on channel 1
    // of bus A only.
    std::ofstream(dirA / "Settings.ini", std::ios::binary)
        << "[Addr01]\r\nAddr=3\r\nAlarmHigh=1\r\n[Addr02]\r\nAddr=5\r\n";
    std::ofstream(dirB / "Settings.ini", std::ios::binary)
        << "[Addr01]\r\nAddr=3\r\n[Addr02]\r\nAddr=8\r\n[Addr03]\r\nAddr=9\r\n";

    FakeLoop loop;
    SessionRig a(loop, {0, PathsIn(dirA)});
    SessionRig b(loop, {1, PathsIn(dirB)});
    a.bus.instruments[3] = {.serial = 0xA3, .range = 0xC2, .value = 50000};  // 5 V: alarm
    a.bus.instruments[5] = {.serial = 0xA5, .value = 500};
    b.bus.instruments[3] = {.serial = 0xB3, .value = 300};
    b.bus.instruments[8] = {.serial = 0xB8, .value = 800};
    b.bus.instruments[9] = {.serial = 0xB9, .shortReply = true, .value = 900};
    a.session.Core().SetBusSettings({2, false});
    b.session.Core().SetBusSettings({3, false});
    ASSERT_TRUE(a.session.Core().SetFixedAddressBox(true));
    ASSERT_TRUE(b.session.Core().SetFixedAddressBox(true));
    ASSERT_TRUE(a.session.Core().Connect(kDefaultBaudRate));
    ASSERT_TRUE(b.session.Core().Connect(kDefaultBaudRate));
    // Both record from the same instant, with automatic names.
    a.session.Core().ToggleRecording(true);
    b.session.Core().ToggleRecording(true);

    const auto run = [&](FakeLoop::Ms ms) {
        loop.Run(ms, [&](unsigned id) {
            const bool taken = a.session.OnTimer(id) || b.session.OnTimer(id);
            ASSERT_TRUE(taken) << "timer " << id << " belongs to no session";
        });
    };
    run(5000);

    // Each session's timers run under its own ids.
    EXPECT_TRUE(loop.TimerRunning(a.session.TimerId(TIMER_POLL)));
    EXPECT_TRUE(loop.TimerRunning(b.session.TimerId(TIMER_POLL)));
    EXPECT_NE(a.session.TimerId(TIMER_POLL), b.session.TimerId(TIMER_POLL));
    // Each bus was asked for its own instruments only, and paced on its own: neither took
    // turns from the other (50 ms a request each).
    EXPECT_EQ(a.Addressed(CMD_READ), (std::set<std::uint8_t>{3, 5}));
    EXPECT_EQ(b.Addressed(CMD_READ), (std::set<std::uint8_t>{3, 8, 9}));
    EXPECT_GE(a.Reads(), 90u);
    EXPECT_GE(b.Reads(), 90u);
    // Each channel shows its own bus's instrument.
    EXPECT_EQ(a.session.Core().Channels()[0].SerialNoText(), "000000A3");
    EXPECT_EQ(b.session.Core().Channels()[0].SerialNoText(), "000000B3");
    EXPECT_EQ(b.session.Core().Channels()[2].SerialNoText(), "000000B9");

    a.session.Core().Disconnect();
    b.session.Core().Disconnect();

    // Each recording in its own folder under the same automatic name, with its own channels.
    const std::vector<std::string> recordingsA = RecordingsIn(dirA);
    const std::vector<std::string> recordingsB = RecordingsIn(dirB);
    ASSERT_EQ(recordingsA.size(), 1u);
    ASSERT_EQ(recordingsB.size(), 1u);
    EXPECT_EQ(recordingsA.front(), recordingsB.front());
    const auto linesA = CrLfFileLines((dirA / recordingsA.front()).string());
    const auto linesB = CrLfFileLines((dirB / recordingsB.front()).string());
    ASSERT_GE(linesA.size(), 4u);
    ASSERT_GE(linesB.size(), 4u);
    const auto fields = [](const std::string& line) {
        return std::count(line.begin(), line.end(), ',');
    };
    EXPECT_EQ(fields(linesA.back()) + 1, fields(linesB.back()));  // two channels, three
    // The alarm of bus A in A's log beside A's recording; none in B's folder, none in the
    // working directory's alarms.csv.
    EXPECT_EQ(FilesIn(dirA, "Sample", ".alarms.csv").size(), 1u);
    EXPECT_TRUE(FilesIn(dirB, "Sample", ".alarms.csv").empty());
    EXPECT_TRUE(FilesIn(dirA, "alarms", ".csv").empty());
    EXPECT_TRUE(FilesIn(dirB, "alarms", ".csv").empty());
}

}  // namespace
}  // namespace zuz::test
