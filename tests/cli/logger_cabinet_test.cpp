// A logger of several buses on one loop, against in-process fake ports: each bus's lines carry
// its name, its recording holds only its own instruments, and one bus's trouble (a port lost,
// a port missing at the start) leaves the others running. Runs end after a number of requests
// on a bus, never after a time.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/logger.h"
#include "cli_test_util.h"
#include "fake_logger_port.h"
#include "protocol/frame.h"

namespace zuz::cli {
namespace {

using test::CliTempDir;
using test::FakeLoggerPort;

class LoggerCabinetTest : public ::testing::Test {
protected:
    void SetUp() override {
        boilerPort.instruments[3] = {0x0000B001, 0xC2, 0x03, false, 123456};
        boilerPort.instruments[5] = {0x0000B002, 0xC1, 0x01, true, -1234};
        kilnPort.instruments[2] = {0x0000C001, 0xC1, 0x03, false, 42};
        kilnPort.instruments[4] = {0x0000C002, 0xC1, 0x03, false, 43};
    }
    LoggerBus Bus(const std::string& name, FakeLoggerPort& port) {
        LoggerBus bus;
        bus.name = name;
        bus.options.port = "/dev/fake-" + name;
        bus.options.recordPath = dir / (name + ".csv");
        bus.paths.alarmLog = dir / (name + ".alarms.csv");
        bus.port = &port;
        return bus;
    }
    std::unique_ptr<Logger> MakeLogger() {
        std::vector<LoggerBus> buses = {Bus("boiler", boilerPort), Bus("kiln", kilnPort)};
        return std::make_unique<Logger>(
            LoggerOptions{}, std::move(buses), clock,
            LogStreams{[this](const std::string& line) { lines.push_back(line); }, {}, nullptr});
    }
    // The status texts of bus `name`, without its mark.
    std::vector<std::string> TextsOf(const std::string& name) const {
        std::vector<std::string> texts;
        const std::string mark = "[" + name + "] ";
        for (const std::string& text : test::StatusTextsOf(lines))
            if (text.rfind(mark, 0) == 0) texts.push_back(text.substr(mark.size()));
        return texts;
    }
    static long Count(const std::vector<std::string>& texts, const std::string& text) {
        return std::count(texts.begin(), texts.end(), text);
    }

    FakeLoggerPort boilerPort, kilnPort;
    SystemClock clock;
    std::vector<std::string> lines;
    CliTempDir dir;
};

TEST_F(LoggerCabinetTest, EachBusNamesItsLinesAndRecordsOnlyItsOwnInstruments) {
    auto logger = MakeLogger();
    kilnPort.actAfterWrites = 40;
    kilnPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    const auto boiler = TextsOf("boiler"), kiln = TextsOf("kiln");
    ASSERT_GE(boiler.size(), 3u);
    EXPECT_EQ(boiler[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(boiler[1], "查找到 2 个设备");
    EXPECT_EQ(boiler[2], "通道1 设备: 地址 3, 序列号 0000B001, 量程 DC 20V");
    ASSERT_GE(kiln.size(), 3u);
    EXPECT_EQ(kiln[2], "通道1 设备: 地址 2, 序列号 0000C001, 量程 DC 2V");
    EXPECT_EQ(kiln.back(), "断开串口成功");
    // Every status line belongs to one of the buses.
    EXPECT_EQ(boiler.size() + kiln.size(), test::StatusTextsOf(lines).size());

    const std::string boilerFile = test::ReadFileBytes(dir / "boiler.csv");
    const std::string kilnFile = test::ReadFileBytes(dir / "kiln.csv");
    EXPECT_NE(boilerFile.find("[0000B001],[0000B002]"), std::string::npos) << boilerFile;
    EXPECT_EQ(boilerFile.find("C00"), std::string::npos) << boilerFile;
    EXPECT_NE(kilnFile.find("[0000C001],[0000C002]"), std::string::npos) << kilnFile;
    EXPECT_EQ(kilnFile.find("B00"), std::string::npos) << kilnFile;
}

TEST_F(LoggerCabinetTest, ABusThatLosesItsPortCostsTheOtherNothing) {
    auto logger = MakeLogger();
    int kilnWritesAtLoss = -1;
    boilerPort.actAfterWrites = 10;
    boilerPort.action = [&] {
        boilerPort.Unplug();
        boilerPort.openError = 0x20000002;  // and it stays away
        kilnWritesAtLoss = kilnPort.writes;
        kilnPort.actAfterWrites = kilnPort.writes + 40;
    };
    kilnPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    ASSERT_GE(kilnWritesAtLoss, 0);
    EXPECT_GE(kilnPort.writes, kilnWritesAtLoss + 40) << "the kiln went on polling";
    const auto boiler = TextsOf("boiler");
    EXPECT_EQ(Count(boiler, "串口连接丢失: /dev/fake-boiler (端口已移除或挂断)"), 1);
    EXPECT_EQ(Count(TextsOf("kiln"), "串口连接丢失: /dev/fake-kiln (端口已移除或挂断)"), 0);
    // The kiln's rows went on with no gap: none of its rows is a row of empty fields.
    const auto rows = test::SplitCrLf(test::ReadFileBytes(dir / "kiln.csv"));
    EXPECT_GT(rows.size(), 3u + 20u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.ends_with(",,,"); }),
              0);
}

TEST_F(LoggerCabinetTest, APortMissingAtTheStartIsWaitedForWhileTheOthersRun) {
    boilerPort.openError = 0x20000002;
    auto logger = MakeLogger();
    kilnPort.actAfterWrites = 20;
    kilnPort.action = [&] { boilerPort.openError = 0; };  // the adapter is plugged in
    boilerPort.actAfterWrites = 20;
    boilerPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    const auto boiler = TextsOf("boiler");
    ASSERT_GE(boiler.size(), 4u);
    EXPECT_EQ(boiler[0],
              "打开串口失败: /dev/fake-boiler (fake reason " + std::to_string(0x20000002) + ")");
    EXPECT_EQ(boiler[1], "串口不可用，等待重试: /dev/fake-boiler");
    EXPECT_EQ(boiler[2], "连接串口成功，正在扫描设备");
    EXPECT_EQ(boiler[3], "查找到 2 个设备");
    EXPECT_EQ(Count(boiler, boiler[0]), 1) << "the retries are quiet";
    EXPECT_GE(kilnPort.writes, 20);
}

}  // namespace
}  // namespace zuz::cli
