// The logger's host on its real loop, against an in-process fake port that answers like a bus:
// connecting, recording from the end of finding, stopping between handlers, a lost port, and
// the refusals. Runs end when the fake port has seen a given number of requests, not after a
// time, so nothing here depends on the machine's speed.
#include "cli/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "cli_test_util.h"
#include "fake_logger_port.h"
#include "protocol/frame.h"
#include "sim_bus.h"

namespace zuz::cli {
namespace {

using test::CliTempDir;
using test::FakeInstrument;
using test::FakeLoggerPort;

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.port = "/dev/fake0";
        port.instruments[3] = {0x0012AB34, 0xC2, 0x03, false, 123456};
        port.instruments[5] = {0x00C0FFEE, 0xC1, 0x01, true, -1234};
        port.instruments[9] = {0x11111111, 0xC1, 0x03, false, 1};
    }
    // Runs a logger; it ends after `requests` requests (as if SIGTERM came then).
    int RunLogger(int requests) {
        Logger logger(options, port, clock,
                      [this](const std::string& line) { lines.push_back(line); });
        port.actAfterWrites = requests;
        port.action = [&logger] { Logger::RequestStopFromSignal(logger.StopFd()); };
        const int status = logger.Run();
        wakeUps = logger.Loop().WakeUps();
        return status;
    }
    std::vector<std::string> Texts() const { return test::StatusTextsOf(lines); }

    LoggerOptions options;
    FakeLoggerPort port;
    SystemClock clock;
    std::vector<std::string> lines;
    std::uint64_t wakeUps = 0;
    CliTempDir dir;
};

TEST_F(LoggerTest, ScanRecordsPerRotationAndDisconnectsOnStop) {
    options.recordPath = dir / "run.csv";
    // Probes 1..5 find 3 and 5, which fills the two channels; the stop comes during poll 20.
    const int status = RunLogger(5 + 20);

    EXPECT_EQ(status, kExitOk);
    EXPECT_EQ(port.openedDevice, "/dev/fake0");
    EXPECT_EQ(port.baudRate, 115200u);
    EXPECT_EQ(port.closeCount, 1);
    ASSERT_EQ(port.requests.size(), 25u) << "the request during which the stop came is the last";
    EXPECT_EQ(port.requests[4], std::make_pair(CMD_PROBE, std::uint8_t(5)));
    EXPECT_EQ(port.requests[5], std::make_pair(CMD_READ, std::uint8_t(3)));
    EXPECT_EQ(port.requests[6], std::make_pair(CMD_READ, std::uint8_t(5)));
    EXPECT_EQ(port.requests[7], std::make_pair(CMD_READ, std::uint8_t(3)));

    const auto texts = Texts();
    ASSERT_GE(texts.size(), 7u);
    EXPECT_EQ(texts[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts[1], "查找到 2 个设备");
    EXPECT_EQ(texts[2], "通道1 设备: 地址 3, 序列号 0012AB34, 量程 DC 20V");
    EXPECT_EQ(texts[3], "通道2 设备: 地址 5, 序列号 00C0FFEE, 量程 DC 2V");
    EXPECT_EQ(texts[4], "创建存储文件成功: " + *options.recordPath);
    EXPECT_EQ(texts[5], "已存储1条数据");
    EXPECT_EQ(texts[texts.size() - 2], "数据保存结束");
    EXPECT_EQ(texts.back(), "断开串口成功");

    // Rows come at poll ticks 3, 5, 7 … 19: nine rows.
    const auto rows = test::SplitCrLf(test::ReadFileBytes(*options.recordPath));
    ASSERT_EQ(rows.size(), 3u + 9u + 1u);
    EXPECT_EQ(rows[0], "DeviceNo,,[0012AB34],[00C0FFEE],");
    EXPECT_EQ(rows[2], "DeviceRange,,[20V],[2V],");
    EXPECT_EQ(rows.back(), "") << "the file ends with a whole row";
    const std::regex row(R"(\d{4}-\d\d-\d\d,\d\d:\d\d:\d\d:\d{3},[^,]+,[^,]+,)");
    for (std::size_t i = 3; i + 1 < rows.size(); ++i)
        EXPECT_TRUE(std::regex_match(rows[i], row)) << rows[i];
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "已存储9条数据"), 1);
}

TEST_F(LoggerTest, PrintGivesOneLinePerReading) {
    options.printReadings = true;
    RunLogger(5 + 4);  // the stop comes with poll 4, whose reply is never read
    std::vector<std::string> readings;
    for (const std::string& line : lines)
        if (line.find(" -- ") == std::string::npos) readings.push_back(line);

    // The texts a panel would show for these instruments.
    ChannelReading first, second;
    first.SetFlags(0x03);
    first.SetRange(0xC2);
    first.SetSerialNo(0x0012AB34);
    first.SetValue32(123456);
    second.SetFlags(0x01);
    second.SetRange(0xC1);
    second.SetSerialNo(0x00C0FFEE);
    second.SetValue16(-1234);
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},)";
    const auto expect = [&](const std::string& line, int channel, const ChannelReading& c) {
        const std::string tail = "," + std::to_string(channel) + "," + c.TitleText() + "," +
                                 c.ValueText() + "," + c.UnitText();
        EXPECT_TRUE(std::regex_match(line.substr(0, 24), std::regex(stamp))) << line;
        EXPECT_EQ(line.substr(23), tail);
    };
    ASSERT_EQ(readings.size(), 3u) << "probe replies are not readings";
    expect(readings[0], 1, first);
    expect(readings[1], 2, second);
    expect(readings[2], 1, first);
    EXPECT_EQ(readings[0].substr(23), ",1,DC-20V-0012AB34," + first.ValueText() + ",V");
}

struct LostCase {
    const char* name;
    std::function<void(FakeLoggerPort&)> arrange;  // makes the port fail after 10 requests
    std::string reason;
};

// With --no-reconnect, as the logger always did before it could reopen a port.
TEST_F(LoggerTest, LostPortEndsWithStatusOneAfterDisconnectingAndKeepsTheRows) {
    const LostCase cases[] = {
        {"unplugged",
         [](FakeLoggerPort& p) {
             p.actAfterWrites = 10;
             p.action = [&p] { p.Unplug(); };
         },
         "端口已移除或挂断"},
        {"read failure",
         [](FakeLoggerPort& p) {
             p.failAfterWrites = 10;
             p.readError = 0x20000005;
         },
         "fake reason " + std::to_string(0x20000005)},
        {"write failure",
         [](FakeLoggerPort& p) {
             p.failAfterWrites = 10;
             p.writeError = 0x20000005;
         },
         "fake reason " + std::to_string(0x20000005)},
    };
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoggerPort port;
        port.instruments = this->port.instruments;
        c.arrange(port);
        LoggerOptions o = options;
        o.reconnect = false;
        o.recordPath = dir / (std::string(c.name) + ".csv");
        lines.clear();
        Logger logger(o, port, clock, [this](const std::string& line) { lines.push_back(line); });
        // Safety net: without the loss the run would end here, with status 0.
        if (port.actAfterWrites < 0) {
            port.actAfterWrites = 40;
            port.action = [&logger] { Logger::RequestStopFromSignal(logger.StopFd()); };
        }
        EXPECT_EQ(logger.Run(), kExitFailure);
        EXPECT_LE(port.writes, 12) << "no request after the loss was seen";
        EXPECT_EQ(port.closeCount, 1);

        const auto texts = Texts();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts[texts.size() - 3], "串口连接丢失: /dev/fake0 (" + c.reason + ")");
        EXPECT_EQ(texts[texts.size() - 2], "数据保存结束");
        EXPECT_EQ(texts.back(), "断开串口成功");
        const std::string csv = test::ReadFileBytes(*o.recordPath);
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
        const auto rows = test::SplitCrLf(csv);
        ASSERT_EQ(rows.size(), 3u + 2u + 1u + 1u) << "rows at polls 3 and 5, then the gap mark";
        EXPECT_TRUE(rows[5].ends_with(",,,")) << rows[5];
    }
}

// By default a lost port is reopened by its name: the run goes on, in the same file.
TEST_F(LoggerTest, LostPortIsReopenedAndTheRunGoesOnInTheSameFile) {
    options.recordPath = dir / "resumed.csv";
    Logger logger(options, port, clock, [this](const std::string& line) { lines.push_back(line); });
    bool unplugged = false;
    port.actAfterWrites = 10;
    port.action = [&] {
        if (!unplugged) {
            unplugged = true;
            port.Unplug();
            port.actAfterWrites = 30;  // then stop, some rotations after the port came back
        } else {
            Logger::RequestStopFromSignal(logger.StopFd());
        }
    };
    EXPECT_EQ(logger.Run(), kExitOk);
    EXPECT_EQ(port.closeCount, 2);  // let go when lost, and at the end
    const auto texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "串口连接丢失: /dev/fake0 (端口已移除或挂断)"),
              1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "串口已恢复: /dev/fake0"), 1);
    EXPECT_EQ(texts.back(), "断开串口成功");
    // After the return the two found instruments are probed again, and polled.
    const auto after = std::find(port.requests.begin() + 9, port.requests.end(),
                                 std::pair<std::uint8_t, std::uint8_t>{CMD_PROBE, 3});
    ASSERT_NE(after, port.requests.end());
    EXPECT_EQ(*(after + 1), (std::pair<std::uint8_t, std::uint8_t>{CMD_PROBE, 5}));
    EXPECT_EQ(*(after + 2), (std::pair<std::uint8_t, std::uint8_t>{CMD_READ, 3}));
    const auto rows = test::SplitCrLf(test::ReadFileBytes(*options.recordPath));
    const auto gaps = std::count_if(rows.begin(), rows.end(),
                                    [](const std::string& r) { return r.ends_with(",,,"); });
    EXPECT_EQ(gaps, 1);
    EXPECT_GT(rows.size(), 3u + 2u + 1u + 2u) << "rows went on after the return";
}

TEST_F(LoggerTest, PortThatCannotBeOpenedGivesTheReason) {
    port.openError = 0x2000000D;
    EXPECT_EQ(RunLogger(100), kExitFailure);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0],
              "打开串口失败: /dev/fake0 (fake reason " + std::to_string(0x2000000D) + ")");
    EXPECT_TRUE(port.requests.empty());
    EXPECT_EQ(port.closeCount, 0);
}

TEST_F(LoggerTest, FixedModeWithoutSettingsFileRefusesBeforeOpening) {
    options.fixedAddresses = true;
    test::WorkingDirectory cwd(dir.Path());
    EXPECT_EQ(RunLogger(100), kExitFailure);
    EXPECT_EQ(Texts(), std::vector<std::string>{"配置文件不存在！"});
    EXPECT_EQ(port.openedDevice, "") << "the port was not touched";
}

TEST_F(LoggerTest, RecordingThatCannotStartEndsWithStatusOne) {
    options.recordPath = dir / "missing-folder/run.csv";
    EXPECT_EQ(RunLogger(100), kExitFailure);
    const auto texts = Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 2],
              "创建/打开存储文件失败: " + *options.recordPath + " (" + std::strerror(ENOENT) + ")");
    EXPECT_EQ(texts.back(), "断开串口成功") << "no recording ran, so none is ended";
    EXPECT_EQ(port.requests.size(), 5u) << "no poll after the refusal";
}

// The path was free when the logger started, but a file appears there before finding is over:
// the recording does not start, the file keeps its data, and the logger ends with status 1.
TEST_F(LoggerTest, AFileThatAppearsBeforeTheRecordingStartsIsLeftAlone) {
    struct Case {
        const char* name;
        bool emptyAtStart;  // an empty file was there when the logger started
        std::string appears;
    };
    const Case cases[] = {
        {"free_then_data", false, "important\n"},
        {"free_then_an_empty_file", false, ""},
        {"empty_then_data", true, "important\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".csv");
        if (c.emptyAtStart) test::WriteFileBytes(path, "");
        options.recordPath = path;
        lines.clear();
        FakeLoggerPort bus;
        bus.instruments = port.instruments;
        Logger logger(options, bus, clock,
                      [this](const std::string& line) { lines.push_back(line); });
        bus.actAfterWrites = 3;  // during the scan; a logger that went on is stopped later
        bus.action = [&] {
            if (bus.writes == 3) {
                test::WriteFileBytes(path, c.appears);
                bus.actAfterWrites = 30;
            } else {
                Logger::RequestStopFromSignal(logger.StopFd());
            }
        };
        EXPECT_EQ(logger.Run(), kExitFailure);
        EXPECT_EQ(test::ReadFileBytes(path), c.appears);
        const auto texts = Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2],
                  "创建/打开存储文件失败: " + path + " (" + std::strerror(EEXIST) + ")");
    }
}

// An empty file named on the command line is used, as before.
TEST_F(LoggerTest, AnEmptyFileGivenAtStartIsRecordedInto) {
    options.recordPath = dir / "empty.csv";
    test::WriteFileBytes(*options.recordPath, "");
    EXPECT_EQ(RunLogger(5 + 20), kExitOk);
    const auto rows = test::SplitCrLf(test::ReadFileBytes(*options.recordPath));
    EXPECT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "DeviceNo,,[0012AB34],[00C0FFEE],");
}

TEST_F(LoggerTest, AutomaticNameLandsInTheWorkingDirectory) {
    options.recordPath = "";
    options.saveInterval = 1;
    test::WorkingDirectory cwd(dir.Path());
    RunLogger(5 + 2);
    const auto texts = Texts();
    ASSERT_GE(texts.size(), 5u);
    const std::string prefix = "创建存储文件成功: ";
    ASSERT_EQ(texts[4].compare(0, prefix.size(), prefix), 0) << texts[4];  // after the list
    const std::string name = texts[4].substr(prefix.size());
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Sample\d{14}\.csv)"))) << name;
    EXPECT_EQ(test::SplitCrLf(test::ReadFileBytes(dir / name)).size(), 4u)
        << "header only: no second passed";
}

TEST_F(LoggerTest, DurationEndsTheRunNormally) {
    options.durationMs = 100;  // ends in the middle of the scan
    EXPECT_EQ(RunLogger(-1), kExitOk);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"连接串口成功，正在扫描设备", "断开串口成功"}));
    EXPECT_EQ(port.closeCount, 1);
}

TEST_F(LoggerTest, ReadsRepliesAtTheNextTickWakingOncePerRequest) {
    // Every reply waits in the port until the tick that sends the next request, which reads it
    // first: the loop wakes once per request instead of twice, and no reply is lost.
    options.printReadings = true;
    const int requests = 5 + 40;
    EXPECT_EQ(RunLogger(requests), kExitOk);
    ASSERT_EQ(port.requests.size(), std::size_t(requests));
    EXPECT_LE(wakeUps, std::uint64_t(requests) + 3u);
    const auto readings = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(" -- ") == std::string::npos;
    });
    EXPECT_EQ(readings, 39) << "all polls but the last, whose reply the stop came before";
}

// Alarm commands of the logger's own, on instrument 3 (channel 1), whose value the port
// switches at each of its reads between 19.9999 V and 12.3456 V, on both sides of a high limit
// of 15 V: every read of channel 1 is an alarm event (raised, cleared, raised ...). Without
// `switching`, it stays at 19.9999 V: one alarm, raised at the first read.
class LoggerAlarmCommandTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        options.alarms = {{1, AlarmLimits{std::nullopt, 15.0}}};
    }
    void TearDown() override { test::WriteFileBytes(dir / "go.all", ""); }

    // The command: `body` after it has noted its process id in "started".
    std::string Command(const std::string& body) {
        const std::string path = dir / "command.sh";
        test::WriteFileBytes(path, "#!/bin/sh\necho $$ >> '" + dir / "started" + "'\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<pid_t> Started() const {
        std::vector<pid_t> pids;
        for (const std::string& line : test::SplitCrLf(test::ReadFileBytes(dir / "started"))) {
            std::istringstream words(line);
            for (pid_t pid; words >> pid;) pids.push_back(pid);
        }
        return pids;
    }
    std::size_t Count(const std::string& text) const {
        const auto texts = Texts();
        return std::size_t(std::count(texts.begin(), texts.end(), text));
    }
    std::size_t CountStartingWith(const std::string& text) const {
        const auto texts = Texts();
        return std::size_t(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(text); }));
    }
    // Runs the logger; `step` is called at every request (on the loop's thread, as the request
    // goes out) and returns true to end the run. A run that never ends so is ended after
    // `maxRequests`.
    int RunUntil(const std::function<bool()>& step, int maxRequests) {
        test::WorkingDirectory inDir(dir.Path());  // where the alarm log goes
        Logger logger(options, port, clock,
                      [this](const std::string& line) { lines.push_back(line); });
        int readsOf3 = 0;
        port.actAfterWrites = 1;
        port.action = [&] {
            port.actAfterWrites = port.writes + 1;
            const bool readOf3 = port.requests.size() >= 5;  // after the scan: 3, 5, 3, 5 ...
            if (readOf3 && port.writes % 2 == 0)
                port.instruments[3].value = ++readsOf3 % 2 == 0 && switching ? 123456 : 199999;
            if (step() || port.writes >= maxRequests)
                Logger::RequestStopFromSignal(logger.StopFd());
        };
        return logger.Run();
    }

    bool switching = true;
};

// A burst of alarms while every command still runs: the first event that finds no place is
// said, and no other of the burst, not even after a command has ended and the next event has
// taken its place at once. When the commands of the burst have all ended, how many events ran
// nothing is said, and a later burst is said again.
TEST_F(LoggerAlarmCommandTest, AlarmsThatFindEveryCommandRunningAreSaidOncePerBurst) {
    // Each command waits until the test lets it go ("go.PID", or "go.all" for all).
    const std::string go = dir / "go.";
    options.onAlarm = {
        Command("while [ ! -e '" + go + "'$$ ] && [ ! -e '" + go + "all' ]; do sleep 0.1; done\n")};
    const std::string busy = "报警命令未执行: 已有4个在运行";
    int stage = 0;
    std::size_t releasedAt = 0;
    const int status = RunUntil(
        [&] {
            const auto started = Started();
            switch (stage) {
                case 0:  // four run and a fifth event found no place: one of them ends
                    if (started.size() < 4 || Count(busy) == 0) return false;
                    test::WriteFileBytes(go + std::to_string(started[0]), "");
                    EXPECT_TRUE(test::AwaitProcessEnded(started[0], 20000));
                    releasedAt = port.writes;
                    stage = 1;
                    return false;
                case 1:  // its place taken by the next event, ten more find none
                    if (started.size() < 5) return false;
                    releasedAt = port.writes;
                    stage = 2;
                    return false;
                case 2:
                    if (port.writes < int(releasedAt) + 20) return false;
                    EXPECT_EQ(Count(busy), 1u) << "said again within the burst";
                    test::WriteFileBytes(go + "all", "");
                    stage = 3;
                    return false;
                case 3:  // all have ended and it was said: the next burst
                    if (CountStartingWith("报警命令未执行共") == 0) return false;
                    EXPECT_EQ(unlink((go + "all").c_str()), 0);
                    stage = 4;
                    return false;
                default:
                    if (Count(busy) < 2) return false;
                    test::WriteFileBytes(go + "all", "");
                    return true;
            }
        },
        600);
    EXPECT_EQ(status, kExitOk);
    EXPECT_EQ(stage, 4) << "the run ended before the second burst";
    EXPECT_EQ(Count(busy), 2u);
    const auto texts = Texts();
    const auto first = std::find(texts.begin(), texts.end(), busy);
    const auto summary = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("报警命令未执行共");
    });
    ASSERT_NE(summary, texts.end());
    EXPECT_LT(first, summary);
    EXPECT_LT(summary, std::find(first + 1, texts.end(), busy));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*summary, m, std::regex("报警命令未执行共(\\d+)次")));
    EXPECT_GE(std::stoi(m[1]), 10) << "the events after the fifth command started count too";
}

// The logger's end waits a moment for a command still running, then ends it with its process
// group: nothing it started runs on after it.
TEST_F(LoggerAlarmCommandTest, ACommandStillRunningAtTheEndIsEndedWithItsGroup) {
    switching = false;
    options.onAlarm = {Command("sleep 300 & echo $! > '" + dir / "child" + "'; wait\n")};
    const int status = RunUntil([&] { return !test::ReadFileBytes(dir / "child").empty(); }, 600);
    EXPECT_EQ(status, kExitOk);
    const auto started = Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(test::ProcessEnded(started[0])) << "the command runs on after the logger";
    EXPECT_TRUE(test::AwaitProcessEnded(std::stoi(test::ReadFileBytes(dir / "child")), 20000))
        << "the command's child runs on after the logger";
    EXPECT_EQ(Count("报警命令随程序退出已终止: " + options.onAlarm[0]), 1u);
    EXPECT_EQ(Texts().back(), "报警命令随程序退出已终止: " + options.onAlarm[0]);
}

// Anything at the path but an empty regular file is refused before anything starts: data, a
// directory, and whatever would take rows that no file keeps (a FIFO, a device, a link).
TEST(RecordPath, OnlyAFreePathOrAnEmptyFileIsTaken) {
    CliTempDir dir;
    test::WriteFileBytes(dir / "empty.csv", "");
    test::WriteFileBytes(dir / "full.csv", "DeviceNo,,\r\n");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("empty.csv", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/x.csv", (dir / "dangling").c_str()), 0);
    const struct {
        std::string path;
        const char* problem;  // nullptr: taken
    } cases[] = {
        {"", nullptr},
        {dir / "new.csv", nullptr},
        {dir / "empty.csv", nullptr},
        {dir / "full.csv", "exists and is not empty"},
        {dir.Path(), "is a directory"},
        {dir / "fifo", "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {"/dev/stdout", "is a symbolic link"},
        {dir / "link", "is a symbolic link"},
        {dir / "dangling", "is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto problem = RecordPathProblem(c.path);
        EXPECT_EQ(problem.has_value(), c.problem != nullptr);
        if (problem) {
            EXPECT_NE(problem->find("'" + c.path + "'"), std::string::npos);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

}  // namespace
}  // namespace zuz::cli
