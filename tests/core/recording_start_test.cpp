// When a recording starts: the Save data box ticked while the instruments are being found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crlf_lines.h"
#include "scoped_work_dir.h"
#include "test_host.h"

namespace zuz::test {
namespace {

// Ticked during the scan (or the probing of fixed addresses), the recording is started when
// finding is over: its header names the instruments found, and no row comes before it. Before,
// the header was written at once, with the placeholders of the channels not found yet, for good.
TEST(RecordingStart, TickedWhileFindingTheHeaderNamesTheInstrumentsFound) {
    struct Case {
        const char* name;
        bool fixed;
        std::uint8_t interval;
    };
    const Case cases[] = {
        {"scan, a row per rotation", false, 0},
        {"scan, a row every second", false, 1},
        {"fixed addresses, a row per rotation", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        TestHost h;
        h.bus.instruments[4] = {.serial = 0x44, .range = 0xC2, .flags = 0x03, .value = 10000};
        h.bus.instruments[6] = {.serial = 0x66, .range = 0xAB, .flags = 0x03, .value = 20000};
        h.core.SetBusSettings({2, false});
        if (c.fixed) {
            std::ofstream(dir / "Settings.ini", std::ios::binary)
                << "[Addr01]\r\nAddr=4\r\n[Addr02]\r\nAddr=6\r\n";
            ASSERT_TRUE(h.core.SetFixedAddressBox(true));
        }
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(75);  // one probe out, the first instrument not yet found
        ASSERT_TRUE(h.loop.TimerRunning(TIMER_SCAN));
        const std::string path = dir / "rec.csv";
        h.core.SetSavePath(path);
        h.core.SetSaveInterval(c.interval);
        h.core.ToggleRecording(true);
        EXPECT_TRUE(h.core.SaveDataTicked());
        EXPECT_EQ(h.LastStatus(), "正在扫描设备，扫描结束后开始存储");
        EXPECT_FALSE(std::filesystem::exists(path));

        h.Run(3000);
        const std::vector<std::string> texts = h.StatusTexts();
        const auto created = std::find(texts.begin(), texts.end(), "创建存储文件成功: " + path);
        ASSERT_NE(created, texts.end());
        if (!c.fixed) {  // the scan's result is said first
            EXPECT_NE(std::find(texts.begin(), created, "查找到 2 个设备"), created);
        }
        const auto lines = CrLfFileLines(path);
        ASSERT_GE(lines.size(), 3u + 2u);
        EXPECT_EQ(lines[0], "DeviceNo,,[00000044],[00000066],");
        EXPECT_EQ(lines[2], "DeviceRange,,[20V],[2K\xA6\xB8],");
        for (std::size_t i = 3; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(23), ",01.0000,0.20000,") << i;
        EXPECT_EQ(lines.size() - 3, h.core.RecordCount());
        h.core.Disconnect();
    }
}

// Unticked again before finding is over: nothing was started, nothing is written.
TEST(RecordingStart, UntickedBeforeFindingIsOverStartsNothing) {
    ScopedWorkDir dir;
    TestHost h;
    h.bus.instruments[4] = {.serial = 0x44};
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(75);
    h.core.SetSavePath(dir / "rec.csv");
    h.core.ToggleRecording(true);
    h.core.ToggleRecording(false);
    EXPECT_EQ(h.LastStatus(), "数据保存结束");
    h.Run(6000);
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_FALSE(h.core.SaveDataTicked());
}

}  // namespace
}  // namespace zuz::test
