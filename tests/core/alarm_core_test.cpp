// Alarms in the monitor's core on a fake clock and a simulated bus: a value ramping through a
// limit, an instrument that stops answering, a lost port, limits from Settings.ini and the
// host, and the alarm log beside the recording or in the working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/alarm_log.h"
#include "crlf_lines.h"
#include "scoped_work_dir.h"
#include "test_host.h"

namespace zuz::test {
namespace {

// Range 20V in the fine long form shows four decimals: raw 8500000 is 850 V.
constexpr std::uint8_t kRange20V = 0xC2;
std::int32_t Raw(double volts) {
    return std::int32_t(std::lround(volts * 10000));
}

AlarmLimits HighLimit(double high, double hysteresis, std::int64_t delayMs) {
    AlarmLimits l;
    l.high = high;
    l.hysteresis = hysteresis;
    l.onDelayMs = delayMs;
    return l;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log lines without their time field.
std::vector<std::string> LogLinesAfterTime(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : CrLfLines(Slurp(path))) {
        const std::size_t comma = line.find(',');
        out.push_back(line.substr(comma + 1));
    }
    return out;
}

class AlarmCoreTest : public ::testing::Test {
protected:
    // One instrument at address 5 in channel 1 (of 2), polled every 100 ms.
    void ConnectAndPoll(double volts) {
        h.bus.instruments[5] = {.serial = 0x55, .range = kRange20V, .value = Raw(volts)};
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(102 * 50 + 500);
        ASSERT_EQ(h.core.Bus().FoundCount(), 1);
        ASSERT_TRUE(h.loop.TimerRunning(TIMER_POLL));
    }
    void SetValue(double volts) { h.bus.instruments[5].value = Raw(volts); }
    std::int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   h.loop.Now().time_since_epoch())
            .count();
    }
    std::vector<std::string> AlarmTexts() const {
        std::vector<std::string> out;
        for (const std::string& t : h.StatusTexts())
            if (t.rfind("通道", 0) == 0 || t.rfind("写入报警记录失败", 0) == 0 ||
                t.rfind("报警限值无效", 0) == 0)
                out.push_back(t);
        return out;
    }

    ScopedWorkDir dir;
    TestHost h;
};

TEST_F(AlarmCoreTest, ARampThroughTheHighLimitRisesAfterTheOnDelayAndClearsPastTheHysteresis) {
    h.core.SetAlarmLimits(0, HighLimit(850, 5, 2000));
    ConnectAndPoll(800);
    // Up through 850 in steps of 1 V every 200 ms, to 860; a while there; then down the same way.
    std::int64_t firstAbove = -1;
    for (double v = 800; v <= 860; v += 1) {
        SetValue(v);
        h.Run(200);
        if (v > 850 && firstAbove < 0) firstAbove = NowMs() - 200;
    }
    h.Run(1000);
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    const AlarmEvent raised = h.alarmEvents[0].second;
    EXPECT_EQ(h.alarmEvents[0].first, 0u);
    EXPECT_EQ(raised.kind, AlarmEventKind::Raised);
    EXPECT_EQ(raised.cause, AlarmCause::High);
    EXPECT_EQ(raised.limit, 850);
    EXPECT_GT(raised.value, 850);
    // Not before the value had stayed above for the on-delay, and at the first reading after it.
    EXPECT_GE(raised.atMs - firstAbove, 2000);
    EXPECT_LT(raised.atMs - firstAbove, 2000 + 200 + 100);

    std::int64_t firstClearable = -1;
    for (double v = 860; v >= 800; v -= 1) {
        SetValue(v);
        h.Run(200);
        if (v <= 845 && firstClearable < 0) firstClearable = NowMs() - 200;
    }
    ASSERT_EQ(h.alarmEvents.size(), 2u);
    const AlarmEvent cleared = h.alarmEvents[1].second;
    EXPECT_EQ(cleared.kind, AlarmEventKind::Cleared);
    EXPECT_EQ(cleared.cause, AlarmCause::High);
    EXPECT_EQ(cleared.value, 845);  // 849 … 846 are inside the limit but not past the hysteresis
    EXPECT_GE(cleared.atMs, firstClearable);
    EXPECT_TRUE(h.core.Alarm(0).Shown());  // until acknowledged

    h.core.AcknowledgeAlarm(0);
    h.core.AcknowledgeAlarm(0);  // nothing more to acknowledge
    ASSERT_EQ(h.alarmEvents.size(), 3u);
    EXPECT_EQ(h.alarmEvents[2].second.kind, AlarmEventKind::Acknowledged);
    EXPECT_EQ(h.core.Alarm(0).Status(), AlarmStatus::Normal);

    EXPECT_EQ(AlarmTexts(),
              (std::vector<std::string>{
                  "通道1 报警: 超上限 (值 " + AlarmValueText(raised.value) + " V, 上限 850 V)",
                  "通道1 报警解除: 超上限 (值 845 V, 上限 850 V)",
                  "通道1 报警确认: 超上限",
              }));
    const std::string title = h.core.Channels()[0].TitleText();
    EXPECT_EQ(CrLfLines(Slurp("alarms.csv"))[0], "time,channel,event,cause,value,limit,unit,title");
    EXPECT_EQ(LogLinesAfterTime("alarms.csv"),
              (std::vector<std::string>{
                  "channel,event,cause,value,limit,unit,title",
                  "1,raised,high," + AlarmValueText(raised.value) + ",850,V," + title,
                  "1,cleared,high,845,850,V," + title,
                  "1,acknowledged,high,800,850,V," + title,  // the value now
              }));
}

TEST_F(AlarmCoreTest, AnInstrumentThatStopsAnsweringRaisesNoDataAndClearsWhenItAnswers) {
    h.core.SetAlarmLimits(0, HighLimit(850, 0, 60000));  // the on-delay is for values only
    ConnectAndPoll(800);
    const FakeInstrument instrument = h.bus.instruments[5];
    h.bus.instruments.erase(5);
    for (int i = 0; i < 10 && !h.core.Channels()[0].Stale(); ++i) h.Run(100);
    ASSERT_TRUE(h.core.Channels()[0].Stale());
    h.Run(1000);
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    EXPECT_EQ(h.alarmEvents[0].second.kind, AlarmEventKind::Raised);
    EXPECT_EQ(h.alarmEvents[0].second.cause, AlarmCause::NoData);
    EXPECT_TRUE(std::isnan(h.alarmEvents[0].second.value));

    h.bus.instruments[5] = instrument;
    h.Run(500);
    ASSERT_EQ(h.alarmEvents.size(), 2u);
    EXPECT_EQ(h.alarmEvents[1].second.kind, AlarmEventKind::Cleared);
    EXPECT_EQ(h.alarmEvents[1].second.cause, AlarmCause::NoData);
    EXPECT_EQ(h.alarmEvents[1].second.value, 800);
    EXPECT_EQ(AlarmTexts(), (std::vector<std::string>{"通道1 报警: 无数据",
                                                      "通道1 报警解除: 无数据 (值 800 V)"}));
    EXPECT_EQ(LogLinesAfterTime("alarms.csv")[1],
              "1,raised,no-data,,,V," + h.core.Channels()[0].TitleText());
}

// Limits set on a channel that is stale already raise "no data" at once, not at its next
// stale notice (which does not come while it stays silent).
TEST_F(AlarmCoreTest, LimitsSetOnAStaleChannelRaiseNoDataAtOnce) {
    ConnectAndPoll(800);
    h.bus.instruments.erase(5);
    for (int i = 0; i < 10 && !h.core.Channels()[0].Stale(); ++i) h.Run(100);
    ASSERT_TRUE(h.core.Channels()[0].Stale());
    ASSERT_TRUE(h.alarmEvents.empty());  // nothing watched yet
    h.core.SetAlarmLimits(0, HighLimit(850, 0, 0));
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    EXPECT_EQ(h.alarmEvents[0].second.kind, AlarmEventKind::Raised);
    EXPECT_EQ(h.alarmEvents[0].second.cause, AlarmCause::NoData);
    h.core.SetAlarmLimits(0, HighLimit(850, 0, 0));  // the same limits again: nothing new
    h.Run(1000);
    EXPECT_EQ(h.alarmEvents.size(), 1u);
}

TEST_F(AlarmCoreTest, ALostPortIsNoDataForTheWatchedChannelsAndAnOverloadIsOutOfBand) {
    h.core.SetAlarmLimits(0, HighLimit(850, 0, 0));
    ConnectAndPoll(800);
    h.bus.instruments[5].value = ChannelReading::kOverload32;
    h.Run(300);
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    EXPECT_EQ(h.alarmEvents[0].second.cause, AlarmCause::Overload);

    h.openError = 2;
    h.core.OnPortEvent({.gone = PortGoneReason::HungUp});
    ASSERT_EQ(h.alarmEvents.size(), 3u);
    EXPECT_EQ(h.alarmEvents[1].second.kind, AlarmEventKind::Cleared);
    EXPECT_EQ(h.alarmEvents[2].second.kind, AlarmEventKind::Raised);
    EXPECT_EQ(h.alarmEvents[2].second.cause, AlarmCause::NoData);
    for (const auto& [channel, event] : h.alarmEvents) EXPECT_EQ(channel, 0u);  // 2 is unwatched

    // Disconnecting ends the watch without a word.
    h.core.Disconnect();
    EXPECT_EQ(h.alarmEvents.size(), 3u);
    EXPECT_EQ(h.core.Alarm(0).Status(), AlarmStatus::Normal);
}

TEST_F(AlarmCoreTest, LimitsComeWithTheFixedAddressesAndTheHostsStayOverTheFile) {
    std::ofstream("Settings.ini", std::ios::binary)
        << "[Addr01]\r\nAddr=5\r\nAlarmHigh=850\r\nAlarmDelay=1\r\n"
           "[Addr02]\r\nAddr=6\r\nAlarmLow=abc\r\nAlarmHigh=10\r\n"
           "[Addr03]\r\nAlarmHigh=3\r\n";
    h.core.SetAlarmLimits(2, HighLimit(99, 0, 0));
    ASSERT_TRUE(h.core.LoadFixedAddresses());
    EXPECT_EQ(h.core.Alarm(0).Limits(), HighLimit(850, 0, 1000));
    EXPECT_EQ(h.core.Alarm(1).Limits(), HighLimit(10, 0, 0));  // the low limit is not 0
    EXPECT_EQ(h.core.Alarm(2).Limits(), HighLimit(99, 0, 0));
    EXPECT_FALSE(h.core.Alarm(3).Limits().Watched());
    EXPECT_EQ(AlarmTexts(), std::vector<std::string>{"报警限值无效: Addr02 AlarmLow=abc"});

    // Loaded again with the same limits: a running on-delay goes on.
    h.bus.instruments[5] = {.serial = 0x55, .range = kRange20V, .value = Raw(900)};
    h.bus.instruments[6] = {.serial = 0x66, .range = kRange20V, .value = Raw(1)};
    h.core.SetBusSettings({2, true});
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    for (int i = 0; i < 100 && h.core.Alarm(0).Status() != AlarmStatus::Pending; ++i) h.Run(10);
    ASSERT_EQ(h.core.Alarm(0).Status(), AlarmStatus::Pending);
    const std::int64_t pendingFrom = NowMs();
    h.Run(400);
    ASSERT_TRUE(h.core.LoadFixedAddresses());
    EXPECT_EQ(h.core.Alarm(0).Status(), AlarmStatus::Pending);
    h.Run(1000);
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    EXPECT_LT(h.alarmEvents[0].second.atMs, pendingFrom + 1000 + 200);

    // Without the file, LoadAlarmLimits leaves the file's channels unwatched and says nothing.
    std::filesystem::remove("Settings.ini");
    const std::size_t said = h.statusLines.size();
    ASSERT_TRUE(h.core.LoadAlarmLimits());
    EXPECT_FALSE(h.core.Alarm(1).Limits().Watched());
    EXPECT_EQ(h.core.Alarm(2).Limits(), HighLimit(99, 0, 0));
    EXPECT_EQ(h.statusLines.size(), said);
}

TEST_F(AlarmCoreTest, TheLogGoesBesideTheRecordingAndAFailureIsSaidOnce) {
    h.core.SetAlarmLimits(0, HighLimit(850, 0, 0));
    ConnectAndPoll(800);
    h.core.SetSavePath(dir / "run.csv");
    h.core.ToggleRecording(true);
    ASSERT_TRUE(h.core.SaveDataTicked());
    EXPECT_EQ(h.core.AlarmLogPath(), dir / "run.alarms.csv");
    SetValue(900);
    h.Run(300);
    ASSERT_EQ(h.alarmEvents.size(), 1u);
    EXPECT_EQ(LogLinesAfterTime(dir / "run.alarms.csv").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists("alarms.csv"));

    // Without a recording the log is alarms.csv; a folder in its place cannot take a line.
    h.core.ToggleRecording(false);
    std::filesystem::create_directory("alarms.csv");
    SetValue(800);
    h.Run(300);
    h.core.AcknowledgeAlarm(0);
    ASSERT_EQ(h.alarmEvents.size(), 3u);
    EXPECT_EQ(AlarmTexts(), (std::vector<std::string>{
                                "通道1 报警: 超上限 (值 900 V, 上限 850 V)",
                                "通道1 报警解除: 超上限 (值 800 V, 上限 850 V)",
                                "写入报警记录失败: alarms.csv (不是普通文件)",
                                "通道1 报警确认: 超上限",
                            }));
    // Said again after a line has gone through.
    std::filesystem::remove("alarms.csv");
    SetValue(900);
    h.Run(300);
    std::filesystem::remove("alarms.csv");
    std::filesystem::create_directory("alarms.csv");
    SetValue(800);
    h.Run(300);
    EXPECT_EQ(AlarmTexts().back(), "写入报警记录失败: alarms.csv (不是普通文件)");
    EXPECT_EQ(AlarmTexts().size(), 7u);
}

TEST(AlarmLogPath, BesideTheRecordingOrInTheWorkingDirectory) {
    EXPECT_EQ(AlarmLogPathFor(""), "alarms.csv");
    EXPECT_EQ(AlarmLogPathFor("/data/Sample20240102030405.csv"),
              "/data/Sample20240102030405.alarms.csv");
    EXPECT_EQ(AlarmLogPathFor("run.CSV"), "run.alarms.csv");
    EXPECT_EQ(AlarmLogPathFor("run"), "run.alarms.csv");
    EXPECT_EQ(AlarmLogPathFor("a.txt"), "a.txt.alarms.csv");
}

}  // namespace
}  // namespace zuz::test
