// --summary's figures on the fake clock: a core reading a simulated bus, recording a row a
// second, with an instrument that falls silent and comes back.
#include "cli/run_summary.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "test_host.h"

namespace zuz::cli {
namespace {

class RunSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.bus.instruments[3] = {.serial = 0xA3, .value = 300};
        host.bus.instruments[5] = {.serial = 0xA5, .value = 500};
        host.core.AddSink(summary);
        host.core.SetBusSettings({2, false});
        host.core.SetSavePath(dir / "rec.csv");
        host.core.SetSaveInterval(1);
        ASSERT_TRUE(host.core.Connect(kDefaultBaudRate));
        host.core.ToggleRecording(true);  // starts once finding is over
    }
    SummaryFigures Take() { return summary.Take(host.loop.Now(), host.core.RecordCount()); }

    test::TempDir dir;
    test::TestHost host;
    RunSummary summary{host.loop.Now()};
};

TEST_F(RunSummaryTest, FiguresAreThoseOfTheSpanSinceTheLastSummary) {
    host.Run(10000);
    const SummaryFigures first = Take();
    EXPECT_EQ(first.seconds, 10);
    EXPECT_EQ(first.milliseconds, 10000);
    // Two instruments polled every 50 ms, after the scan: 20 readings a second but for finding.
    EXPECT_GT(first.ReadingsPerSecond(), 18.0);
    EXPECT_LE(first.ReadingsPerSecond(), 20.0);
    EXPECT_EQ(first.rows, host.core.RecordCount());
    EXPECT_GE(first.rows, 9u);
    EXPECT_TRUE(first.staleChannels.empty());
    EXPECT_EQ(first.errors, 0u);

    // Channel 2's instrument falls silent: only channel 1 reads, and channel 2 is stale.
    host.bus.instruments.erase(5);
    const std::uint32_t rowsBefore = host.core.RecordCount();
    host.Run(20000);
    const SummaryFigures second = Take();
    EXPECT_EQ(second.seconds, 20);
    EXPECT_EQ(second.staleChannels, std::vector<unsigned>{2});
    EXPECT_NEAR(second.ReadingsPerSecond(), 10.0, 0.2);
    EXPECT_EQ(second.rows, host.core.RecordCount() - rowsBefore) << "this span's rows only";
    EXPECT_EQ(second.rows, 20u);

    // Back: fresh again; warnings and errors are counted, alarms and plain lines are not.
    host.bus.instruments[5] = {.serial = 0xA5, .value = 500};
    host.Run(1000);
    summary.Count(
        {host.loop.Now(), "串口连接丢失: x (y)", {StatusLevel::Warning, StatusSubject::PortLost}});
    summary.Count({host.loop.Now(), "写入存储文件失败", kError});
    summary.Count(
        {host.loop.Now(), "通道1 报警: 超上限", {StatusLevel::Warning, StatusSubject::Alarm, 1}});
    summary.Count(
        {host.loop.Now(), "已存储3条数据", {StatusLevel::Info, StatusSubject::RowsStored}});
    const SummaryFigures third = Take();
    EXPECT_TRUE(third.staleChannels.empty());
    EXPECT_EQ(third.errors, 2u);
    EXPECT_EQ(Take().errors, 0u) << "counted again from the last summary";
}

TEST_F(RunSummaryTest, AChannelNoLongerWatchedIsNotStale) {
    host.Run(2000);
    host.bus.instruments.erase(5);
    host.Run(2000);
    EXPECT_EQ(Take().staleChannels, std::vector<unsigned>{2});
    host.core.Disconnect();
    EXPECT_TRUE(Take().staleChannels.empty());
}

TEST(SummaryText, SaysTheSpanAndEachFigure) {
    SummaryFigures figures;
    figures.milliseconds = 3600400;
    figures.seconds = 3600;
    figures.rows = 120;
    figures.readings = 66600;
    figures.staleChannels = {3, 5};
    figures.errors = 2;
    EXPECT_EQ(
        SummaryText(figures),
        "运行摘要(近3600秒): 已存储 120 条数据, 每秒 18.5 个读数, 无响应通道: 3,5, 错误 2 次");
    figures.staleChannels.clear();
    figures.milliseconds = 0;
    EXPECT_EQ(SummaryText(figures),
              "运行摘要(近3600秒): 已存储 120 条数据, 每秒 0.0 个读数, 无响应通道: 无, 错误 2 次");
}

}  // namespace
}  // namespace zuz::cli
