// Limits the window sets from its dialog: held by the monitor at once and kept in Settings.ini
// as the channel's alarm keys only, every other byte of the file as it was; a file that cannot
// be written or read is said in a message box and the limits hold all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_work_dir.h"
#include "storage/file_io.h"
#include "storage/settings_file.h"
#include "test_host.h"

namespace zuz::test {
namespace {

std::string Slurp(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, 1 << 20, bytes).ok() ? bytes : "(not read)";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AlarmStore, OnlyTheChannelsAlarmKeysChangeAndTheMonitorHoldsTheLimits) {
    ScopedWorkDir dir;
    TestHost h;
    // GB18030 remark ("炉温"), CR LF, a comment and an unknown key: all must stay.
    const std::string before =
        "; plant A\r\n[Addr01]\r\nAddr=12\r\nInfo=\xC2\xAF\xCE\xC2\r\nOther=x\r\n"
        "[Addr02]\r\nAddr=13\r\nInfo=\r\n";
    WriteBytes("Settings.ini", before);
    const AlarmLimits limits{.low = std::nullopt, .high = 850, .hysteresis = 5, .onDelayMs = 10000};
    ASSERT_TRUE(h.core.StoreAlarmLimits(1, limits));
    EXPECT_EQ(h.core.Alarm(1).Limits(), limits);
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(Slurp("Settings.ini"),
              "; plant A\r\n[Addr01]\r\nAddr=12\r\nInfo=\xC2\xAF\xCE\xC2\r\nOther=x\r\n"
              "[Addr02]\r\nAddr=13\r\nInfo=\r\nAlarmHigh=850\r\nAlarmHyst=5\r\nAlarmDelay=10\r\n");

    // Read back as the monitor reads the file; then taken off again: the keys are emptied.
    SettingsAlarmLimits file;
    ASSERT_EQ(ReadAlarmLimits("Settings.ini", file).code, IniReadFailure::None);
    EXPECT_EQ(file.limits[1], limits);
    ASSERT_TRUE(h.core.StoreAlarmLimits(1, AlarmLimits{}));
    EXPECT_FALSE(h.core.Alarm(1).Limits().Watched());
    ASSERT_EQ(ReadAlarmLimits("Settings.ini", file).code, IniReadFailure::None);
    EXPECT_FALSE(file.limits[1].Watched());
    EXPECT_EQ(Slurp("Settings.ini").substr(0, before.size()), before);
}

TEST(AlarmStore, AFileThatCannotBeWrittenIsSaidAndTheLimitsHoldAllTheSame) {
    ScopedWorkDir dir;
    TestHost h;
    // A folder where the file should be: it can be neither read nor replaced.
    std::filesystem::create_directory("Settings.ini");
    const AlarmLimits limits{.low = -5, .high = 5, .hysteresis = 0, .onDelayMs = 0};
    EXPECT_FALSE(h.core.StoreAlarmLimits(0, limits));
    EXPECT_EQ(h.core.Alarm(0).Limits(), limits);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "报警限值未能写入配置文件！");
    EXPECT_EQ(h.messages[0].caption, "报警限值");
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Warning);
}

}  // namespace
}  // namespace zuz::test
