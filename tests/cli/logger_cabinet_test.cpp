// A logger of several buses on one loop, against in-process fake ports: each bus's lines carry
// its name, its recording holds only its own instruments, and one bus's trouble (a port lost,
// a port missing at the start) leaves the others running. Runs end after a number of requests
// on a bus, never after a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/cabinet_file.h"
#include "cli/logger.h"
#include "cli_test_util.h"
#include "fake_logger_port.h"
#include "protocol/frame.h"

namespace zuz::cli {
namespace {

using test::CliTempDir;
using test::FakeLoggerPort;

// Each fake port carries two instruments whose serials share a prefix of their own: B00 on the
// boiler, C00 on the kiln. A recording can then be searched for the other bus's serials.
class LoggerCabinetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first test expects the lower address 3 as the boiler's channel 1, with serial
        // 0000B001 and the DC 20V range text.
        boilerPort.instruments[3] = {0x0000B001, 0xC2, 0x03, false, 123456};
        boilerPort.instruments[5] = {0x0000B002, 0xC1, 0x01, true, -1234};
        // The kiln's address 2 is expected as its channel 1 with the DC 2V range text; addresses 2
        // and 4 are kept apart from the boiler's 3 and 5.
        kilnPort.instruments[2] = {0x0000C001, 0xC1, 0x03, false, 42};
        kilnPort.instruments[4] = {0x0000C002, 0xC1, 0x03, false, 43};
    }
    // Every path comes from `name`: "kiln" gives /dev/fake-kiln, dir/kiln.csv and
    // dir/kiln.alarms.csv, the texts and files the tests look for. The bus keeps only the fake
    // port's address, and the fakes are fixture members, so they live through each test.
    LoggerBus Bus(const std::string& name, FakeLoggerPort& port) {
        LoggerBus bus;
        bus.name = name;
        bus.options.port = "/dev/fake-" + name;
        bus.options.recordPath = dir / (name + ".csv");
        bus.paths.alarmLog = dir / (name + ".alarms.csv");
        bus.port = &port;
        return bus;
    }
    // The boiler is listed first and the kiln second.
    std::unique_ptr<Logger> MakeLogger() {
        return MakeLogger({Bus("boiler", boilerPort), Bus("kiln", kilnPort)});
    }
    std::unique_ptr<Logger> MakeLogger(std::vector<LoggerBus> buses,
                                       ServiceNotifier notifier = {}) {
        // Each line the logger writes to its first stream is appended to `lines`; the other two
        // streams are given empty. The clock is the real one.
        return std::make_unique<Logger>(
            LoggerOptions{}, std::move(buses), clock,
            LogStreams{[this](const std::string& line) { lines.push_back(line); }, {}, nullptr},
            std::move(notifier));
    }
    // The status texts of bus `name`, without its mark.
    std::vector<std::string> TextsOf(const std::string& name) const {
        std::vector<std::string> texts;
        const std::string mark = "[" + name + "] ";
        // rfind(mark, 0) == 0 is a prefix test: "[kiln] 断开串口成功" yields "断开串口成功", while the
        // boiler's lines are skipped.
        for (const std::string& text : test::StatusTextsOf(lines))
            if (text.rfind(mark, 0) == 0) texts.push_back(text.substr(mark.size()));
        return texts;
    }
    // std::count returns a signed count, so EXPECT_EQ can compare it with plain 0 or 1.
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
    // Once the kiln port has taken its 40th request, its action asks the logger to stop through
    // StopFd, so this run's length is set by the kiln's requests.
    kilnPort.actAfterWrites = 40;
    kilnPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    const auto boiler = TextsOf("boiler"), kiln = TextsOf("kiln");
    // The size is asserted before indexing, so that a short run fails the test instead of reading
    // past the end.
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
    // The header carries both boiler serials in brackets, lower address first.
    EXPECT_NE(boilerFile.find("[0000B001],[0000B002]"), std::string::npos) << boilerFile;
    // Every kiln serial contains "C00", so finding none shows that no kiln column or value entered
    // the boiler's file.
    EXPECT_EQ(boilerFile.find("C00"), std::string::npos) << boilerFile;
    EXPECT_NE(kilnFile.find("[0000C001],[0000C002]"), std::string::npos) << kilnFile;
    EXPECT_EQ(kilnFile.find("B00"), std::string::npos) << kilnFile;
}

TEST_F(LoggerCabinetTest, ABusThatLosesItsPortCostsTheOtherNothing) {
    auto logger = MakeLogger();
    // -1 marks that the boiler's loss has not happened yet; the assertion below requires that it
    // did.
    int kilnWritesAtLoss = -1;
    boilerPort.actAfterWrites = 10;
    // After the boiler's 10th request its port is unplugged and every reopen keeps failing, so the
    // boiler never comes back. The kiln's count at that moment is saved, and its stop is moved 40
    // requests later, so the run can only end through kiln polling done after the loss.
    boilerPort.action = [&] {
        boilerPort.Unplug();
        boilerPort.openError = 0x20000002;  // and it stays away
        kilnWritesAtLoss = kilnPort.writes;
        kilnPort.actAfterWrites = kilnPort.writes + 40;
    };
    kilnPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    ASSERT_GE(kilnWritesAtLoss, 0);
    // Only kiln requests made after the boiler's loss can reach this count.
    EXPECT_GE(kilnPort.writes, kilnWritesAtLoss + 40) << "the kiln went on polling";
    const auto boiler = TextsOf("boiler");
    // Exactly one loss line: the boiler's failing reopens do not repeat it.
    EXPECT_EQ(Count(boiler, "串口连接丢失: /dev/fake-boiler (端口已移除或挂断)"), 1);
    EXPECT_EQ(Count(TextsOf("kiln"), "串口连接丢失: /dev/fake-kiln (端口已移除或挂断)"), 0);
    // The kiln's rows went on with no gap: none of its rows is a row of empty fields.
    const auto rows = test::SplitCrLf(test::ReadFileBytes(dir / "kiln.csv"));
    // More than the 3 header rows plus 20 data rows.
    EXPECT_GT(rows.size(), 3u + 20u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.ends_with(",,,"); }),
              0);
}

TEST_F(LoggerCabinetTest, APortMissingAtTheStartIsWaitedForWhileTheOthersRun) {
    // From the first open, the boiler's opens fail.
    boilerPort.openError = 0x20000002;
    auto logger = MakeLogger();
    // The boiler's port becomes openable only after the kiln's 20th request, so the boiler retries
    // while the kiln already polls.
    kilnPort.actAfterWrites = 20;
    kilnPort.action = [&] { boilerPort.openError = 0; };  // the adapter is plugged in
    // The boiler can reach 20 requests only after it has connected, so the stop comes after its
    // recovery.
    boilerPort.actAfterWrites = 20;
    boilerPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    const auto boiler = TextsOf("boiler");
    ASSERT_GE(boiler.size(), 4u);
    // The failure line quotes the fake's reason, which carries the same openError value as a
    // decimal number.
    EXPECT_EQ(boiler[0],
              "打开串口失败: /dev/fake-boiler (fake reason " + std::to_string(0x20000002) + ")");
    EXPECT_EQ(boiler[1], "串口不可用，等待重试: /dev/fake-boiler");
    EXPECT_EQ(boiler[2], "连接串口成功，正在扫描设备");
    EXPECT_EQ(boiler[3], "查找到 2 个设备");
    EXPECT_EQ(Count(boiler, boiler[0]), 1) << "the retries are quiet";
    // The boiler's recovery was started by the kiln's 20th request, so the kiln must have made at
    // least 20.
    EXPECT_GE(kilnPort.writes, 20);
}

}  // namespace
}  // namespace zuz::cli

namespace zuz::cli {
namespace {

// A bus's addresses and remarks in the cabinet file are taken as a Settings.ini that holds
// them: the boiler's come from such a file, the kiln's from its lists, on the same instruments.
// Only the addresses named are asked, the remarks name the same channels in the lines and the
// recording, and no Settings.ini is read or made for the kiln.
TEST_F(LoggerCabinetTest, InlineAddressesActAsASettingsFileHoldingThem) {
    // Both ports hold the same three instruments, so two buses given the same addresses should
    // send the same requests and print the same lines. Address 9 appears in neither address list.
    for (FakeLoggerPort* port : {&boilerPort, &kilnPort}) {
        port->instruments.clear();
        port->instruments[3] = {0x00000003, 0xC2, 0x03, false, 3000};
        port->instruments[5] = {0x00000005, 0xC1, 0x01, true, -5};
        port->instruments[9] = {0x00000009, 0xC1, 0x03, false, 9};
    }
    // The entries map channel 1 to address 5 (remark inlet), channel 2 to address 0 with an empty
    // remark, and channel 3 to address 3 with the padded remark " outlet "; the kiln's inline
    // lists repeat them.
    test::WriteFileBytes(dir / "boiler.ini",
                         "[Addr01]\r\nAddr=5\r\nInfo=inlet\r\n[Addr02]\r\nAddr=0\r\nInfo=\r\n"
                         "[Addr03]\r\nAddr=3\r\nInfo= outlet \r\n");
    const std::string folder = dir.Path();
    Cabinet cabinet;
    // The record path "rows.csv" is relative; the header reader below finds it as
    // dir/<bus>/rows.csv, inside each bus's folder.
    const cmdline::Problem refusal = ParseCabinet("[process]\nfolder = \"" + folder + R"("
[bus.boiler]
port = "/dev/fake-boiler"
channels = 4
fixed = true
settings = ")" + folder + R"(/boiler.ini"
record = "rows.csv"

[bus.kiln]
port = "/dev/fake-kiln"
channels = 4
addresses = [5, 0, 3]
remarks = ["inlet", "", " outlet "]
record = "rows.csv"
)",
                                                  "cabinet.toml", cabinet);
    // An empty Problem means the cabinet was accepted; otherwise its text is printed.
    ASSERT_FALSE(refusal) << *refusal;
    std::vector<LoggerBus> buses;
    FakeLoggerPort* ports[] = {&boilerPort, &kilnPort};
    for (std::size_t i = 0; i < 2; ++i) {
        CabinetBus& bus = cabinet.buses[i];
        std::filesystem::create_directories(bus.folder);
        // The folder is created before the run, since recording into a missing folder is refused
        // (see RecordingRefused below).
        buses.push_back({bus.name, bus.options, bus.paths, ports[i], bus.givenSettings});
    }
    auto logger = MakeLogger(std::move(buses));
    kilnPort.actAfterWrites = 40;
    kilnPort.action = [&] { Logger::RequestStopFromSignal(logger->StopFd()); };
    ASSERT_EQ(logger->Run(), kExitOk);

    // Only the probe requests are gathered, one entry per address asked.
    std::set<std::uint8_t> probed;
    for (const auto& [command, address] : kilnPort.requests)
        if (command == CMD_PROBE) probed.insert(address);
    EXPECT_EQ(probed, (std::set<std::uint8_t>{3, 5})) << "only the addresses given";
    // Up to the shorter list, the boiler's requests equal the kiln's, one for one; long(both)
    // makes the iterator offset signed.
    const std::size_t both = std::min(kilnPort.requests.size(), boilerPort.requests.size());
    ASSERT_GE(both, 20u);
    EXPECT_TRUE(std::equal(kilnPort.requests.begin(), kilnPort.requests.begin() + long(both),
                           boilerPort.requests.begin()));

    const auto found = [&](const std::string& name) {
        std::vector<std::string> texts;
        for (const std::string& text : TextsOf(name))
            if (text.rfind("通道", 0) == 0) texts.push_back(text);
        return texts;
    };
    // Four channel lines follow from channels = 4, though only addresses 5 and 3 are probed.
    ASSERT_EQ(found("kiln").size(), 4u);
    EXPECT_EQ(found("kiln")[0], "通道1 设备: 地址 5, 序列号 00000005, 量程 DC 2V, 备注 inlet");
    // The remark " outlet " is shown with its spaces trimmed.
    EXPECT_EQ(found("kiln")[2], "通道3 设备: 地址 3, 序列号 00000003, 量程 DC 20V, 备注 outlet");
    EXPECT_EQ(found("kiln"), found("boiler"));
    // At most three rows are taken, so that a short file fails the size assertion instead of
    // overrunning.
    const auto header = [&](const std::string& name) {
        const auto rows = test::SplitCrLf(test::ReadFileBytes(dir / (name + "/rows.csv")));
        return std::vector<std::string>(rows.begin(),
                                        rows.begin() + std::min<long>(3, long(rows.size())));
    };
    ASSERT_EQ(header("kiln").size(), 3u);
    // Remarks appear in channel order, with empty brackets for channels 2 and 4 and the outlet
    // remark trimmed.
    EXPECT_EQ(header("kiln")[1], "DeviceInfo,,[inlet],[],[outlet],[],");
    EXPECT_EQ(header("kiln"), header("boiler"));
    // The kiln had no settings path, and none is written for it.
    EXPECT_FALSE(std::filesystem::exists(dir / "kiln/Settings.ini"));
}

// A cabinet's bus whose run ends on its own ends alone: its lines say why, its port is closed
// and asked nothing more, while the other bus polls and records on and the watchdog is still
// fed. The run goes on until it is stopped and then ends with the status the single-bus logger
// gives for that ending: 1.
struct Ending {
    // name becomes the test name and the printed parameter, set changes the boiler's bus and port
    // before the logger is built, and why is matched as a prefix of the boiler's line before its
    // ending line.
    const char* name;
    std::function<void(LoggerBus&, FakeLoggerPort&, const std::string& dir)> set;
    std::string why;  // how the boiler's line before its end begins
    friend void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }
};

class LoggerCabinetEndingTest : public LoggerCabinetTest,
                                public testing::WithParamInterface<Ending> {};

TEST_P(LoggerCabinetEndingTest, EndsThatBusAloneAndTheRunWithStatusOne) {
    LoggerBus boiler = Bus("boiler", boilerPort);
    GetParam().set(boiler, boilerPort, dir.Path());
    std::vector<std::string> notes;
    auto logger = MakeLogger({std::move(boiler), Bus("kiln", kilnPort)},
                             {[&](const char* state) { notes.emplace_back(state); }, 100});
    int boilerWritesAtEnd = -1;
    std::size_t notesAtEnd = 0, kilnRowsAtEnd = 0;
    // The kiln's action runs every 10 kiln requests until bus 0 (the boiler) reports EndedAlone.
    // It then saves the boiler's request count, the notes so far and the kiln's row count, and
    // arms one last action 40 requests later, which stops the run. For example, a boiler that ends
    // between kiln requests 20 and 30 is seen at 30, and the stop comes at 70.
    kilnPort.actAfterWrites = 10;
    kilnPort.action = [&] {
        if (boilerWritesAtEnd >= 0) {
            Logger::RequestStopFromSignal(logger->StopFd());
        } else if (logger->Bus(0).EndedAlone()) {
            boilerWritesAtEnd = boilerPort.writes;
            notesAtEnd = notes.size();
            kilnRowsAtEnd = test::SplitCrLf(test::ReadFileBytes(dir / "kiln.csv")).size();
            kilnPort.actAfterWrites = kilnPort.writes + 40;
        } else {
            kilnPort.actAfterWrites = kilnPort.writes + 10;
        }
    };
    EXPECT_EQ(logger->Run(), kExitFailure);

    ASSERT_GE(boilerWritesAtEnd, 0) << "the boiler ended";
    // No request was sent to the boiler after its end was seen.
    EXPECT_EQ(boilerPort.writes, boilerWritesAtEnd) << "nothing asked of the boiler since";
    EXPECT_EQ(boilerPort.closeCount, 1);
    const auto boilerTexts = TextsOf("boiler");
    const auto ended =
        std::find(boilerTexts.begin(), boilerTexts.end(), "总线已停止运行，其余 1 条总线继续运行");
    ASSERT_NE(ended, boilerTexts.end());
    // Not the first line, so ended[-1] below is a line of the boiler's.
    ASSERT_NE(ended, boilerTexts.begin());
    EXPECT_EQ(ended[-1].rfind(GetParam().why, 0), 0u) << ended[-1];
    EXPECT_EQ(boilerTexts.back(), "断开串口成功") << "then it ended as at the end of a run";

    const auto kilnTexts = TextsOf("kiln");
    EXPECT_EQ(Count(kilnTexts, "总线已停止运行，其余 1 条总线继续运行"), 0);
    EXPECT_EQ(kilnTexts.back(), "断开串口成功");
    const auto rows = test::SplitCrLf(test::ReadFileBytes(dir / "kiln.csv"));
    EXPECT_GE(rows.size(), kilnRowsAtEnd + 10) << "the kiln recorded on";
    // Only notes after the snapshot count, that is, those sent while only the kiln ran.
    EXPECT_GT(std::count(notes.begin() + long(notesAtEnd), notes.end(), "WATCHDOG=1"), 0)
        << "the watchdog is fed while the kiln runs";
}

// Each Ending ends the boiler differently: a lost port it may not reopen, a limit of 1 ms on a
// port that stays away, and a recording that cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Table, LoggerCabinetEndingTest,
    testing::Values(Ending{"PortLostWithoutReconnect",
                           [](LoggerBus& bus, FakeLoggerPort& port, const std::string&) {
                               // With reconnecting off, the unplug after 10 requests ends the
                               // boiler's bus.
                               bus.options.reconnect = false;
                               port.actAfterWrites = 10;
                               port.action = [&port] { port.Unplug(); };
                           },
                           "串口连接丢失: /dev/fake-boiler (端口已移除或挂断)"},
                    Ending{"GaveUp",
                           [](LoggerBus& bus, FakeLoggerPort& port, const std::string&) {
                               // Once unplugged, the port can no longer be opened, so with a 1 ms
                               // limit the wait for it runs out almost at once.
                               bus.options.giveUpAfterMs = 1;
                               port.actAfterWrites = 10;
                               port.action = [&port] {
                                   port.Unplug();
                                   port.openError = 0x20000002;
                               };
                           },
                           "串口未能恢复，停止运行"},
                    Ending{"RecordingRefused",
                           [](LoggerBus& bus, FakeLoggerPort&, const std::string& dir) {
                               // The folder "missing" is never created, so opening the recording
                               // fails.
                               bus.options.recordPath = dir + "/missing/boiler.csv";
                           },
                           "创建/打开存储文件失败: "}),
    [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

// When the last bus ends, so does the run, with the worst of the buses' endings.
TEST_F(LoggerCabinetTest, TheRunEndsWithItsLastBus) {
    // Neither bus may reconnect. The boiler unplugs after its 10th request and the kiln after its
    // 30th, so the boiler is expected to end first and the kiln last.
    LoggerBus boiler = Bus("boiler", boilerPort), kiln = Bus("kiln", kilnPort);
    boiler.options.reconnect = kiln.options.reconnect = false;
    boilerPort.actAfterWrites = 10;
    boilerPort.action = [&] { boilerPort.Unplug(); };
    kilnPort.actAfterWrites = 30;
    kilnPort.action = [&] { kilnPort.Unplug(); };
    auto logger = MakeLogger({std::move(boiler), std::move(kiln)});
    // No stop is requested; Run returns once both buses have ended, with the failure status.
    EXPECT_EQ(logger->Run(), kExitFailure);

    EXPECT_EQ(Count(TextsOf("boiler"), "总线已停止运行，其余 1 条总线继续运行"), 1);
    EXPECT_EQ(Count(TextsOf("kiln"), "总线已停止运行，所有总线均已停止"), 1);
}

}  // namespace
}  // namespace zuz::cli
