// Connect and disconnect as the Connect button does them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "scoped_work_dir.h"
#include "test_host.h"
#include "tests/support/core_test_access.h"

namespace zuz::test {
namespace {

std::vector<int> Addresses(const TestHost& h, std::uint8_t command) {
    std::vector<int> out;
    for (const auto& r : h.bus.requests)
        if (r.command == command) out.push_back(r.address);
    return out;
}

TEST(Connection, NoPortSaysSoAndStaysDisconnected) {
    TestHost h;
    h.core.SetPortName("");
    h.core.ToggleConnection(kDefaultBaudRate);
    EXPECT_EQ(h.LastStatus(), "不存在有效端口，请先插入主控设备");
    EXPECT_FALSE(h.core.Connected());
    EXPECT_EQ(h.openedPort, "");
    // The status line carries the time prefix.
    EXPECT_EQ(h.statusLines.back().substr(0, 23).size(), 23u);
    EXPECT_EQ(h.statusLines.back().substr(19, 4), " -- ");
}

TEST(Connection, APortThatWillNotOpenIsReportedWithItsReason) {
    TestHost h;
    h.openError = 13;
    EXPECT_FALSE(h.core.Connect(kDefaultBaudRate));
    EXPECT_EQ(h.LastStatus(), "打开串口失败: /dev/ttyFAKE0 (error 13)");
    EXPECT_FALSE(h.core.Connected());
    EXPECT_FALSE(h.shownConnected);
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_SCAN));
}

TEST(Connection, ThePortIsSetUpAtTheRateGiven) {
    for (unsigned baud : kBaudRates) {
        TestHost h;
        h.core.Connect(baud);
        EXPECT_EQ(h.baudRate, baud);
    }
}

TEST(Connection, ConnectStartsTheScanAndShowsTheConnectedState) {
    TestHost h;
    h.core.ToggleConnection(kDefaultBaudRate);
    EXPECT_TRUE(h.core.Connected());
    EXPECT_TRUE(h.shownConnected);
    EXPECT_EQ(h.openedPort, "/dev/ttyFAKE0");
    EXPECT_EQ(h.loop.TimerPeriod(TIMER_SCAN), 50u);
    EXPECT_EQ(h.LastStatus(), "连接串口成功，正在扫描设备");
}

// Fixed-address mode, the settings file reloaded at connect. One that cannot be read (gone
// since the box was ticked, or a folder in its place) keeps the addresses as they were, which
// are probed; the status line says so after the connect's own line, naming the addresses
// probed, and that stays its last word through finding. Before, the success hid the warning.
TEST(Connection, AFixedAddressConnectWithoutTheSettingsFileSaysSoLastWithTheAddressesProbed) {
    struct Case {
        const char* name;
        const char* settings;  // the file's text; nullptr: no file; "/": a folder in its place
        BusAddressTable table;
        std::uint8_t channels;
        std::vector<std::string> texts;
        std::vector<int> probed;
    };
    const Case cases[] = {
        {"no file",
         nullptr,
         {3, 0, 7, 200},
         4,
         {"连接串口成功，正在扫描设备", "配置文件不存在！按原有地址扫描: 3,7"},
         {3, 7}},
        {"no file, no address to probe",
         nullptr,
         {0, 0},
         2,
         {"连接串口成功，正在扫描设备", "配置文件不存在！按原有地址扫描: 无"},
         {}},
        {"a folder in its place",
         "/",
         {3, 7},
         2,
         {"连接串口成功，正在扫描设备", "配置文件不是普通文件！按原有地址扫描: 3,7"},
         {3, 7}},
        {"the file there",
         "[Addr01]\r\nAddr=5\r\n[Addr02]\r\nAddr=9\r\n",
         {3, 7},
         2,
         {"连接串口成功，正在扫描设备"},
         {5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        if (c.settings && std::string(c.settings) == "/")
            std::filesystem::create_directory(dir / "Settings.ini");
        else if (c.settings)
            std::ofstream(dir / "Settings.ini", std::ios::binary) << c.settings;
        TestHost h;
        h.core.SetBusSettings({c.channels, true});
        MonitorCoreTestAccess::Bus(h.core).SetAddressTable(c.table);
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        EXPECT_EQ(h.StatusTexts(), c.texts);
        h.Run(50 * (c.channels + 2));
        EXPECT_TRUE(h.loop.TimerRunning(TIMER_POLL));  // finding is over
        EXPECT_EQ(h.LastStatus(), c.texts.back());
        EXPECT_EQ(Addresses(h, CMD_PROBE), c.probed);
        EXPECT_TRUE(h.messages.empty());
    }
}

TEST(Connection, DisconnectInTheMiddleOfAScanStopsItAndResetsOnlyTheChannelsInUse) {
    TestHost h;
    h.core.SetBusSettings({4, false});
    for (std::uint8_t a : {1, 2, 3}) h.bus.instruments[a] = {.serial = a};
    MonitorCoreTestAccess::Channel(h.core, 3).SetSerialNo(
        0xAAAA);  // an unused channel keeps its texts
    h.core.Connect(kDefaultBaudRate);
    h.Run(3 * 50 + 10);
    ASSERT_EQ(h.core.Bus().FoundCount(), 3);
    const auto probesBefore = h.bus.requests.size();

    h.core.ToggleConnection(kDefaultBaudRate);
    EXPECT_FALSE(h.core.Connected());
    EXPECT_FALSE(h.shownConnected);
    EXPECT_EQ(h.closeCount, 1);
    EXPECT_EQ(h.LastStatus(), "断开串口成功");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.core.Channels()[i].ValueText(), "-----") << i;
    EXPECT_EQ(h.core.Channels()[3].SerialNoText(), "0000AAAA");
    h.Run(10000);
    EXPECT_EQ(h.bus.requests.size(), probesBefore);  // no further probe, no scan-end message
    EXPECT_EQ(h.LastStatus(), "断开串口成功");
    // Counters and the table keep their values until the next connect.
    EXPECT_EQ(h.core.Bus().FoundCount(), 3);
    EXPECT_EQ(h.core.Bus().AddressTable()[2], 3);
}

// Only bytes arriving make the core read: line errors alone leave what waits in the port.
TEST(Connection, LineErrorsAloneReadNothing) {
    TestHost h;
    h.bus.instruments[1] = {};
    h.core.Connect(kDefaultBaudRate);
    h.Run(60);
    h.bus.Inject(ReadReplyFrame({}));
    const std::size_t waiting = h.bus.Pending();
    const PortEvent events[] = {{.lineErrors = {.breakReceived = true, .framing = true}},
                                {.lineErrors = {.parity = true, .overrun = true}},
                                {.lineErrors = {.inputOverflow = true}}};
    for (const PortEvent& e : events) h.core.OnPortEvent(e);
    EXPECT_EQ(h.bus.Pending(), waiting);
    EXPECT_FALSE(h.core.PortIsLost());
}

TEST(Connection, AReplyQueuedAfterDisconnectIsNotRead) {
    TestHost h;
    h.bus.instruments[1] = {};
    h.core.Connect(kDefaultBaudRate);
    h.Run(60);
    h.core.Disconnect();
    h.bus.Inject(ReadReplyFrame({}));
    h.core.OnPortEvent(kBytesArrived);
    EXPECT_GT(h.bus.Pending(), 0u);
}

TEST(Connection, APortThatGoesStopsScanAndPollAndIsSaidOnce) {
    TestHost h;
    h.bus.instruments[1] = {.range = 0xC2, .flags = 0x03, .value = 5};
    h.core.Connect(kDefaultBaudRate);
    h.Run(101 * 50 + 200);
    ASSERT_TRUE(h.loop.TimerRunning(TIMER_POLL));
    // Bytes that came with the last notification still count.
    ASSERT_EQ(h.core.Bus().RotationIndex(), 1);  // the one instrument was read last
    h.bus.Inject(ReadReplyFrame({.range = 0xC2, .flags = 0x03, .value = 777}));
    h.core.OnPortEvent({.bytesArrived = true, .gone = PortGoneReason::HungUp});
    EXPECT_EQ(h.core.Channels()[0].ValueText(), "00.0777");
    EXPECT_EQ(h.LastStatus(), "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)");
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_POLL));
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_SCAN));
    EXPECT_TRUE(h.core.Connected());  // the user ends it with Disconnect
    const auto lines = h.statusLines.size();
    h.core.PortLost("again");
    EXPECT_EQ(h.statusLines.size(), lines);
    h.core.Disconnect();
    EXPECT_EQ(h.closeCount, 1);
    EXPECT_EQ(h.LastStatus(), "断开串口成功");
}

std::size_t LinesIn(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Recording every second when the port goes: no row repeats the frozen values, the warning
// stays in the status line, and the recording cannot start again until the user disconnects.
TEST(Connection, ALostPortWritesNoMoreRowsAndKeepsItsWarning) {
    ScopedWorkDir dir;
    TestHost h;
    h.bus.instruments[1] = {.range = 0xC2, .flags = 0x03, .value = 5};
    h.core.SetSaveInterval(1);
    h.core.Connect(kDefaultBaudRate);
    h.Run(101 * 50 + 200);
    h.core.ToggleRecording(true);
    h.Run(3000 + 10);
    ASSERT_EQ(h.core.RecordCount(), 3u);
    const std::size_t lines = LinesIn(h.core.SavePath());

    h.Run(500);       // the next row is half a second away
    h.openError = 2;  // and the port stays away: reopening fails
    h.core.OnPortEvent({.gone = PortGoneReason::HungUp});
    const std::string warning = "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)";
    EXPECT_EQ(h.LastStatus(), warning);
    EXPECT_TRUE(h.core.PortIsLost());
    // The loss itself is marked in the file by one row of empty fields, not counted.
    const std::size_t markedLines = lines + 1;
    EXPECT_EQ(LinesIn(h.core.SavePath()), markedLines);
    h.Run(10000);
    EXPECT_EQ(h.core.RecordCount(), 3u);
    EXPECT_EQ(LinesIn(h.core.SavePath()), markedLines);
    EXPECT_EQ(h.LastStatus(), warning);
    // A tick that was already on its way when the port went writes nothing either.
    h.core.OnTimer(TIMER_RECORD);
    EXPECT_EQ(LinesIn(h.core.SavePath()), markedLines);
    EXPECT_EQ(h.LastStatus(), warning);

    // Untick and tick again: refused as without a connection.
    h.core.ToggleRecording(false);
    h.core.ToggleRecording(true);
    EXPECT_FALSE(h.core.SaveDataTicked());
    ASSERT_FALSE(h.messages.empty());
    EXPECT_EQ(h.messages.back().text, "请先选择连接主控设备");
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_RECORD));

    // Disconnect ends it as usual, and the next connect records again.
    h.core.Disconnect();
    EXPECT_FALSE(h.core.PortIsLost());
    EXPECT_EQ(h.LastStatus(), "断开串口成功");
    h.openError = 0;
    h.core.Connect(kDefaultBaudRate);
    h.Run(101 * 50 + 200);
    h.core.ToggleRecording(true);
    h.Run(1000 + 10);
    EXPECT_EQ(h.core.RecordCount(), 1u);
}

}  // namespace
}  // namespace zuz::test
