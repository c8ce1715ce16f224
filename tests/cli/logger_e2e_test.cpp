// zuzavadi-log end to end: the program against zuzavadi-sim on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "../serial/pty_pair.h"
#include "logger_on_sim.h"
#include "protocol/read_reply_names.h"
#include "reading/channel_reading.h"
#include "sim_instrument.h"

namespace zuz::test {
namespace {

// The instruments of these tests, with the texts a panel shows for them.
// All in one range and form: on a busy machine a reply can come after the next request and is
// then credited to the channel asked last (as the monitor does); with one format for all, such
// a reading shows as the other instrument's value text and the rows stay checkable.
const Instrument kFurnace{2, "0012AB34", 0xC2, "20V", 0x03, false, 123456};
const Instrument kPump{7, "00C0FFEE", 0xC2, "20V", 0x03, false, -45678};
const Instrument kFar{40, "0BADF00D", 0xC2, "20V", 0x03, false, 42};

std::size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return std::size_t(std::count(texts.begin(), texts.end(), text));
}

std::string Escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.\-+])"), R"(\$&)");
}

// A data row of the recording, `columns` value fields, each one of `values`, the blank "----"
// of a channel that has not been read yet, or empty (a stale channel, the mark of a gap).
std::regex DataRow(std::size_t columns, const std::vector<std::string>& values) {
    std::string choice = "(|----";
    for (const std::string& v : values) choice += "|" + Escaped(v);
    choice += "),";
    std::string pattern = R"(\d{4}-\d\d-\d\d,\d\d:\d\d:\d\d:\d{3},)";
    for (std::size_t i = 0; i < columns; ++i) pattern += choice;
    return std::regex(pattern);
}

class LoggerEndToEnd : public LoggerOnSimulator {
protected:
    void StartSim(const std::vector<Instrument>& instruments) {
        std::vector<std::string> options;
        for (const Instrument& in : instruments) options.push_back(in.Option());
        LoggerOnSimulator::StartSim(options, "7");
    }
    // Runs a logger to its end. Returns the exit status.
    int RunLogger(const std::vector<std::string>& args) {
        ChildProcess logger;
        StartLogger(logger, args);
        return Finish(logger);
    }
    // As the base, and the lines that are not status lines go to readings_.
    int Finish(ChildProcess& logger) {
        const int status = LoggerOnSimulator::Finish(logger);
        const std::regex statusLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d -- .+)");
        readings_.clear();
        for (const std::string& line : lines_) {
            if (line.find(" -- ") == std::string::npos)
                readings_.push_back(line);
            else
                EXPECT_TRUE(std::regex_match(line, statusLine)) << line;
        }
        return status;
    }
    // Every byte of the file is in whole rows: headers as given, then data rows.
    void ExpectWholeRows(const std::string& path, const std::vector<std::string>& header,
                         const std::regex& row) {
        const std::string csv = ReadFileBytes(path);
        ASSERT_GE(csv.size(), 2u);
        EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n") << "the file ends with a whole row";
        const auto rows = SplitCrLf(csv);
        ASSERT_GE(rows.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], header[i]);
        for (std::size_t i = 3; i + 1 < rows.size(); ++i)
            EXPECT_TRUE(std::regex_match(rows[i], row)) << rows[i];
    }

    std::vector<std::string> readings_;
};

// --debug: every frame on stderr, one line each (a reply with its latency); stdout says what it
// says without it.
TEST_F(LoggerEndToEnd, DebugShowsEveryFrameOnStderr) {
    StartSim({kFurnace, kPump});
    ASSERT_EQ(RunLogger({"--channels", "2", "--debug", "--duration", "1.5"}), 0) << stderr_;
    ASSERT_GE(texts_.size(), 2u);
    EXPECT_EQ(texts_[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts_.back(), "断开串口成功");

    std::vector<std::string> sent, received;
    const std::regex frame(
        R"(\d\d:\d\d:\d\d\.\d{3} (->|<-)((?: [0-9A-F]{2})+)( \(延迟\d+\.\d毫秒\))?)");
    std::istringstream err(stderr_);
    for (std::string line; std::getline(err, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, frame)) << line;
        (m[1] == "->" ? sent : received).push_back(m[2].str().substr(1));
        EXPECT_EQ(m[3].matched, m[1] == "<-") << line;
    }
    // The probes of addresses 1 and 2 in that order, the reply of address 2 (its serial
    // 0012AB34 backwards), and, once both instruments are found, reads of address 2.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "AA 55 04 F4 01 80 01 79");
    EXPECT_EQ(sent[1], "AA 55 04 F4 02 80 01 7A");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].substr(0, 35), "AA 55 0A F5 00 02 C2 03 34 AB 12 00");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "AA 55 04 FE 02 80 01 84"), sent.end());
}

TEST_F(LoggerEndToEnd, ScanTakesTheFirstInstrumentsAndPrintsTheirReadings) {
    StartSim({kFar, kPump, kFurnace});
    ASSERT_EQ(RunLogger({"--channels", "2", "--print", "--duration", "1.5"}), 0) << stderr_;

    ASSERT_GE(texts_.size(), 3u);
    EXPECT_EQ(texts_[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts_[1], "查找到 2 个设备");
    EXPECT_EQ(texts_.back(), "断开串口成功");
    EXPECT_EQ(CountOf(texts_, "数据保存结束"), 0u);

    // Channel 1 is address 2, channel 2 address 7 (their titles carry the serials); address 40
    // is never reached. A line: time, channel, title, value, unit.
    const ChannelReading first = kFurnace.Panel(), second = kPump.Panel(), far = kFar.Panel();
    const std::string value =
        "(" + Escaped(first.ValueText()) + "|" + Escaped(second.ValueText()) + ")";
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},(1,)" + first.TitleText() +
                          "|2," + second.TitleText() + ")," + value + ",V");
    ASSERT_GE(readings_.size(), 2u);
    bool sawOne = false, sawTwo = false;
    for (const std::string& r : readings_) {
        EXPECT_TRUE(std::regex_match(r, line)) << r;
        EXPECT_EQ(r.find(far.ValueText()), std::string::npos) << r;
        sawOne |= r.find(",1,") != std::string::npos;
        sawTwo |= r.find(",2,") != std::string::npos;
    }
    EXPECT_TRUE(sawOne && sawTwo);
}

// The logger stopped 16 times for 30-45 ms (SIGSTOP, SIGCONT) on a bus whose instruments
// answer 20 ms after a request, one in the long form (2 V) and one in the short form (20 mV):
// every reading keeps its own channel's value, range and unit. A reply that came while the
// logger was stopped waits in the port when the late tick sends the next request; it is read
// before that request, for its own channel. One that comes after it (a starved simulator)
// names its instrument, as the simulator's replies do, and goes to that instrument's channel
// once the names are trusted (the first few readings may still show on the next channel).
// Before, such replies showed on the next channel; once the 2 V meter's long reply even gave
// the 20 mV channel its range for good. Nothing here depends on how late anything is.
TEST_F(LoggerEndToEnd, StopsOfTheLoggerKeepEveryChannelsOwnRangeAndUnit) {
    const Instrument volts{1, "20240001", 0xC1, "2V", 0x03, false, 123456};
    const Instrument millivolts{2, "20240002", 0xC3, "20mV", 0x01, true, 12345};
    LoggerOnSimulator::StartSim(
        {volts.Option() + ",delay_ms=20", millivolts.Option() + ",delay_ms=20"}, "7");
    ChildProcess logger;
    StartLogger(logger, {"--channels", "2", "--print", "--duration", "12"});
    for (std::optional<std::string> line; (line = logger.ReadLine(20000));)
        if (line->find("查找到 2 个设备") != std::string::npos) break;
    for (int i = 0; i < 16; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * i % 250));
        logger.Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + i));
        logger.Signal(SIGCONT);
    }
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    const std::string own[2] = {",1," + volts.Panel().TitleText() + ",",
                                ",2," + millivolts.Panel().TitleText() + ","};
    const std::string value[2] = {",1.23456,V", ",12.345,mV"};
    std::size_t count[2] = {0, 0};
    for (std::size_t i = 2 * ReadReplyNames::kMatchesToTrust; i < readings_.size(); ++i) {
        const std::string& r = readings_[i];
        const int ch = r.find(",1,") != std::string::npos ? 0 : 1;
        ++count[ch];
        EXPECT_NE(r.find(own[ch]), std::string::npos) << r;
        EXPECT_TRUE(r.ends_with(value[ch])) << r;
    }
    EXPECT_GT(count[0], 10u);
    EXPECT_GT(count[1], 10u);
}

// A simulator that answers three requests in ten only after the next one (75 ms late): the
// late replies name their instruments and go to their own channels, and the end of the run
// says how many. The first replies, before the names are trusted, may still show on the next
// channel.
TEST_F(LoggerEndToEnd, LateRepliesGoToTheChannelOfTheInstrumentTheyName) {
    const Instrument volts{1, "20240001", 0xC1, "2V", 0x03, false, 123456};
    const Instrument millivolts{2, "20240002", 0xC3, "20mV", 0x01, true, 12345};
    LoggerOnSimulator::StartSim({volts.Option(), millivolts.Option()}, "11", {"--delayed", "0.3"});
    ASSERT_EQ(RunLogger({"--channels", "2", "--print", "--duration", "4"}), 0) << stderr_;

    const std::string value[2] = {",1.23456,V", ",12.345,mV"};
    std::size_t checked = 0;
    for (std::size_t i = 2 * ReadReplyNames::kMatchesToTrust; i < readings_.size(); ++i) {
        const std::string& r = readings_[i];
        const int ch = r.find(",1,") != std::string::npos ? 0 : 1;
        EXPECT_TRUE(r.ends_with(value[ch])) << r;
        ++checked;
    }
    EXPECT_GT(checked, 20u);
    const auto said = std::find_if(texts_.begin(), texts_.end(), [](const std::string& t) {
        return t.starts_with("已按地址归位迟到的读数回复 ");
    });
    EXPECT_NE(said, texts_.end()) << ::testing::PrintToString(texts_);
}

// An instrument that answers long (20 V, 12.3456) and short (10.00) in turn, next to one that
// answers long only: every reading of each shows on its own channel, the short ones in the range
// the long ones gave, and nothing is dropped. Before, once a short reply had come, every long one
// was dropped as not the channel's own, "已丢弃错位的读数回复 N 条" said so at the end, and
// only 10.00 showed.
TEST_F(LoggerEndToEnd, AnInstrumentAnsweringInBothFormsKeepsEveryReading) {
    const std::string mixed =
        "address=9,serial=00000009,range=20V,flags=0x03,form=mixed,reading=list 123456 1000";
    LoggerOnSimulator::StartSim({kPump.Option(), mixed}, "5");
    ASSERT_EQ(RunLogger({"--channels", "2", "--print", "--duration", "3"}), 0) << stderr_;

    std::size_t longShown = 0, shortShown = 0;
    for (std::size_t i = 2 * ReadReplyNames::kMatchesToTrust; i < readings_.size(); ++i) {
        const std::string& r = readings_[i];
        if (r.find(",1,") != std::string::npos) {
            EXPECT_TRUE(r.ends_with("," + kPump.Panel().ValueText() + ",V")) << r;
            continue;
        }
        EXPECT_NE(r.find(",2,DC-20V-00000009,"), std::string::npos) << r;
        longShown += r.ends_with(",12.3456,V");
        shortShown += r.ends_with(",10.00,V");
        EXPECT_TRUE(r.ends_with(",12.3456,V") || r.ends_with(",10.00,V")) << r;
    }
    EXPECT_GE(longShown, 5u);
    EXPECT_GE(shortShown, 5u);
    for (const std::string& t : texts_)
        EXPECT_EQ(t.find("已丢弃错位的读数回复"), std::string::npos) << t;
}

TEST_F(LoggerEndToEnd, EmptyBusIsReportedAndTheLoggerStaysUntilTheEnd) {
    StartSim({{150, "00000001", 0xC2, "20V", 0x03, false, 1}});  // beyond the scanned addresses
    ASSERT_EQ(RunLogger({"--duration", "6.5", "--print"}), 0) << stderr_;
    // --print ends with the bus's figures: the probes asked, and none answered.
    ASSERT_EQ(texts_.size(), 4u);
    EXPECT_EQ(texts_[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts_[1], "未查找到有效设备");
    EXPECT_TRUE(
        std::regex_match(texts_[2], std::regex("总线统计: 请求 [1-9]\\d* 次, 回复 0 次, .*")))
        << texts_[2];
    EXPECT_EQ(texts_[3], "断开串口成功");
    EXPECT_TRUE(readings_.empty());
}

TEST_F(LoggerEndToEnd, FixedAddressesFromGbkSettingsAreRecordedWithTheirRemarks) {
    StartSim({kFurnace, kPump});
    // Channel 1 asks address 7, channel 2 address 2; remarks 1号炉 and 2号泵 in GBK.
    WriteFileBytes(work_ + "/Settings.ini",
                   "[Addr01]\r\nAddr=7\r\nInfo=1\xBA\xC5\xC2\xAF\r\n[Addr02]\r\nAddr=2\r\nInfo="
                   "2\xBA\xC5\xB1\xC3\r\n");
    ASSERT_EQ(RunLogger({"--fixed", "--record", "fixed.csv", "--duration", "1.5"}), 0) << stderr_;

    EXPECT_EQ(CountOf(texts_, "查找到 2 个设备"), 0u) << "fixed addresses show no scan result";
    EXPECT_EQ(texts_[texts_.size() - 2], "数据保存结束");
    const ChannelReading c1 = kPump.Panel(), c2 = kFurnace.Panel();
    ExpectWholeRows(
        work_ + "/fixed.csv",
        {"DeviceNo,,[00C0FFEE],[0012AB34],", "DeviceInfo,,[1\xBA\xC5\xC2\xAF],[2\xBA\xC5\xB1\xC3],",
         "DeviceRange,,[20V],[20V],"},
        DataRow(2, {c1.ValueText(), c2.ValueText()}));
    EXPECT_GE(DataRows(work_ + "/fixed.csv").size(), 1u);
}

TEST_F(LoggerEndToEnd, FixedModeWithoutSettingsFileEndsWithStatusOne) {
    StartSim({kFurnace});
    EXPECT_EQ(RunLogger({"--fixed", "--duration", "5"}), 1);
    EXPECT_EQ(texts_, std::vector<std::string>{"配置文件不存在！"});
}

struct RecordCase {
    const char* name;
    std::vector<std::string> options;
    std::size_t maxRows;  // per rotation there would be dozens
};

TEST_F(LoggerEndToEnd, RecordsPerRotationAndPerInterval) {
    StartSim({kFurnace, kPump});
    const ChannelReading c1 = kFurnace.Panel(), c2 = kPump.Panel();
    const RecordCase cases[] = {
        {"per rotation", {"--duration", "2"}, 1000},
        {"every second", {"--interval", "1", "--duration", "3.5"}, 4},
    };
    int n = 0;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "rec" + std::to_string(n++) + ".csv";
        std::vector<std::string> args = {"--record", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunLogger(args), 0) << stderr_;

        ASSERT_GE(texts_.size(), 7u);
        EXPECT_EQ(texts_[2], "通道1 设备: 地址 2, 序列号 0012AB34, 量程 DC 20V");
        EXPECT_EQ(texts_[3], "通道2 设备: 地址 7, 序列号 00C0FFEE, 量程 DC 20V");
        EXPECT_EQ(texts_[4], "创建存储文件成功: " + file);
        ExpectWholeRows(
            work_ + "/" + file,
            {"DeviceNo,,[0012AB34],[00C0FFEE],", "DeviceInfo,,[],[],", "DeviceRange,,[20V],[20V],"},
            DataRow(2, {c1.ValueText(), c2.ValueText()}));
        const std::size_t rows = DataRows(work_ + "/" + file).size();
        EXPECT_GE(rows, 1u);
        EXPECT_LE(rows, c.maxRows);
        EXPECT_EQ(rows, LastStoredCount()) << "every row counted, every count a row";
        EXPECT_EQ(texts_[texts_.size() - 2], "数据保存结束");
        EXPECT_EQ(texts_.back(), "断开串口成功");
    }
}

TEST_F(LoggerEndToEnd, SignalInTheMiddleOfARecordingLeavesWholeRows) {
    StartSim({kFurnace, kPump});
    const ChannelReading c1 = kFurnace.Panel(), c2 = kPump.Panel();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string file = work_ + "/signal" + std::to_string(sig) + ".csv";
        ChildProcess logger;
        StartLogger(logger, {"--record", file});
        AwaitRows(file, 5);
        logger.Signal(sig);
        ASSERT_EQ(Finish(logger), 0) << stderr_;
        EXPECT_EQ(texts_[texts_.size() - 2], "数据保存结束");
        EXPECT_EQ(texts_.back(), "断开串口成功");
        ExpectWholeRows(
            file,
            {"DeviceNo,,[0012AB34],[00C0FFEE],", "DeviceInfo,,[],[],", "DeviceRange,,[20V],[20V],"},
            DataRow(2, {c1.ValueText(), c2.ValueText()}));
        EXPECT_EQ(DataRows(file).size(), LastStoredCount());
    }
}

// logrotate's "move, then SIGHUP": the run goes on, the rows go on in a new file at the path
// with the header rows, the moved file keeps whole rows, and no row is lost or written twice.
TEST_F(LoggerEndToEnd, SighupAfterAMoveReopensTheRecordingWithoutLosingARow) {
    StartSim({kFurnace, kPump});
    const ChannelReading c1 = kFurnace.Panel(), c2 = kPump.Panel();
    const std::vector<std::string> header = {"DeviceNo,,[0012AB34],[00C0FFEE],",
                                             "DeviceInfo,,[],[],", "DeviceRange,,[20V],[20V],"};
    const std::string file = work_ + "/hup.csv", moved = work_ + "/hup.csv.1";
    ChildProcess logger;
    StartLogger(logger, {"--record", file});
    AwaitRows(file, 3);
    ASSERT_EQ(rename(file.c_str(), moved.c_str()), 0);
    logger.Signal(SIGHUP);
    AwaitRows(file, 3);  // the logger runs on
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    EXPECT_EQ(CountOf(texts_, "存储文件已重新打开: " + file), 1u);
    ExpectWholeRows(moved, header, DataRow(2, {c1.ValueText(), c2.ValueText()}));
    ExpectWholeRows(file, header, DataRow(2, {c1.ValueText(), c2.ValueText()}));
    std::vector<std::string> stamps;  // date and time of every row, the moved file's first
    for (const std::string& path : {moved, file})
        for (const std::string& row : DataRows(path)) stamps.push_back(row.substr(0, 23));
    EXPECT_EQ(stamps.size(), LastStoredCount()) << "every row counted, every count a row";
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end()) << "a row twice";
}

// An editor's save or a sync tool replaces the recording (a copy renamed over it): the copy is
// left as it is, and the rows go on in rec-2.csv beside it, with the header rows, said once;
// every row counted is in one of the two files, in order, none twice.
TEST_F(LoggerEndToEnd, AFileThatTakesThePathIsLeftAloneAndTheRowsGoOnBesideIt) {
    StartSim({kFurnace, kPump});
    const ChannelReading c1 = kFurnace.Panel(), c2 = kPump.Panel();
    const std::vector<std::string> header = {"DeviceNo,,[0012AB34],[00C0FFEE],",
                                             "DeviceInfo,,[],[],", "DeviceRange,,[20V],[20V],"};
    const std::string file = work_ + "/rec.csv", beside = work_ + "/rec-2.csv";
    const std::string copy = work_ + "/tmp.csv";
    ChildProcess logger;
    StartLogger(logger, {"--record", file});
    AwaitRows(file, 3);
    // Held still meanwhile, so that no row goes into the file that is replaced after the copy.
    logger.Signal(SIGSTOP);
    std::filesystem::copy_file(file, copy);
    ASSERT_EQ(rename(copy.c_str(), file.c_str()), 0);
    const std::string replaced = ReadFileBytes(file);
    logger.Signal(SIGCONT);
    AwaitRows(beside, 3);
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    EXPECT_EQ(ReadFileBytes(file), replaced) << "the other file was written to";
    EXPECT_EQ(CountOf(texts_, "存储文件路径已被占用，改存入: " + beside), 1u);
    ExpectWholeRows(beside, header, DataRow(2, {c1.ValueText(), c2.ValueText()}));
    std::vector<std::string> stamps;
    for (const std::string& path : {file, beside})
        for (const std::string& row : DataRows(path)) stamps.push_back(row.substr(0, 23));
    EXPECT_EQ(stamps.size(), LastStoredCount()) << "every row counted, every count a row";
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_EQ(std::adjacent_find(stamps.begin(), stamps.end()), stamps.end()) << "a row twice";
}

// --rotate hourly: the rows go into the file of the current hour, named so that the files sort
// in time (the boundary itself is crossed in fast time in the recording's own tests).
TEST_F(LoggerEndToEnd, RotatedRecordingNamesItsFileWithTheHour) {
    StartSim({kFurnace, kPump});
    auto hourName = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::strftime(name, sizeof name, "data-%Y-%m-%d_%H.csv", &local);
        return std::string(name);
    };
    const std::string before = hourName();
    ChildProcess logger;
    StartLogger(logger, {"--record", "data.csv", "--rotate", "hourly", "--duration", "1.5"});
    ASSERT_EQ(Finish(logger), 0) << stderr_;
    const std::string after = hourName();

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work_))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::size_t rows = 0;
    for (const std::string& name : files) {
        EXPECT_TRUE(name == before || name == after) << name << " (" << before << ")";
        EXPECT_EQ(CountOf(texts_, "创建存储文件成功: " + name), 1u) << name;
        rows += DataRows(work_ + "/" + name).size();
    }
    EXPECT_GE(rows, 1u);
    EXPECT_EQ(rows, LastStoredCount());
}

// Under systemd (Type=notify, WatchdogSec=): READY=1 once connected, the watchdog fed while the
// loop turns, STOPPING=1 at the end; a socket of the test's own stands in for systemd's.
TEST_F(LoggerEndToEnd, TellsTheServiceManagerItIsReadyAliveAndStopping) {
    StartSim({kFurnace});
    const std::string socketPath = work_ + "/notify";
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Read as they come, as systemd does: a full queue would hold the sender up.
    timeval wait{0, 100000};
    ASSERT_EQ(setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    std::vector<std::string> said;
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char buffer[256];
        while (!ended) {
            const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
            if (n > 0) said.emplace_back(buffer, std::size_t(n));
        }
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            said.emplace_back(buffer, std::size_t(n));
    });

    ChildProcess logger;
    // Feeds every 100 ms: half of the watchdog's time.
    StartLogger(logger, {"--duration", "1.5"},
                {{"NOTIFY_SOCKET", socketPath}, {"WATCHDOG_USEC", "200000"}});
    const int status = Finish(logger);
    ended = true;
    reader.join();
    close(sock);
    ASSERT_EQ(status, 0) << stderr_;

    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(said.front(), "READY=1");
    EXPECT_EQ(said.back(), "STOPPING=1");
    for (std::size_t i = 1; i + 1 < said.size(); ++i) EXPECT_EQ(said[i], "WATCHDOG=1") << i;
}

// Without reconnecting, a lost port ends the run as it always did.
TEST_F(LoggerEndToEnd, SimulatorKilledMidRunEndsWithStatusOneAndAnIntactFile) {
    StartSim({kFurnace, kPump});
    const std::string file = work_ + "/lost.csv";
    ChildProcess logger;
    StartLogger(logger, {"--record", file, "--no-reconnect"});
    AwaitRows(file, 3);
    sim_.Signal(SIGKILL);
    sim_.Wait(10000);
    ASSERT_EQ(Finish(logger), 1) << stderr_;

    ASSERT_GE(texts_.size(), 3u);
    EXPECT_EQ(texts_[texts_.size() - 3].rfind("串口连接丢失: " + pty_ + " (", 0), 0u)
        << texts_[texts_.size() - 3];
    EXPECT_EQ(texts_[texts_.size() - 2], "数据保存结束");
    EXPECT_EQ(texts_.back(), "断开串口成功");
    const ChannelReading c1 = kFurnace.Panel(), c2 = kPump.Panel();
    ExpectWholeRows(
        file,
        {"DeviceNo,,[0012AB34],[00C0FFEE],", "DeviceInfo,,[],[],", "DeviceRange,,[20V],[20V],"},
        DataRow(2, {c1.ValueText(), c2.ValueText()}));
    // The rows counted, then the mark of the loss (not counted).
    const auto rows = DataRows(file);
    EXPECT_EQ(rows.size(), LastStoredCount() + 1);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.back().ends_with(",,,")) << "the last row is the gap mark: " << rows.back();
}

TEST_F(LoggerEndToEnd, PortHeldByAnotherLoggerIsRefusedWithTheReason) {
    StartSim({kFurnace});
    ChildProcess first;
    StartLogger(first, {});
    ASSERT_TRUE(first.ReadLine(20000).has_value()) << "the first logger connected";
    EXPECT_EQ(RunLogger({"--duration", "5"}), 1);
    ASSERT_EQ(texts_.size(), 1u);
    EXPECT_EQ(texts_[0].rfind("打开串口失败: " + pty_ + " (", 0), 0u) << texts_[0];
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30000), 0);
}

// The environment of a user with a Chinese desktop.
const std::vector<std::pair<std::string, std::string>> kChineseUser = {{"LC_ALL", "zh_CN.UTF-8"},
                                                                       {"LANGUAGE", "zh_CN"}};

// Why the Chinese reasons cannot be checked here, or "" when they can.
std::string WhyNoChineseReasons() {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "zh_CN.UTF-8") == nullptr)
        return "the locale zh_CN.UTF-8 is not generated";
    const std::string reason = std::strerror(ENOENT);
    std::setlocale(LC_ALL, previous.c_str());
    return reason == "没有那个文件或目录" ? "" : "glibc's Chinese messages (libc-l10n) are missing";
}

// The system's reasons come in the user's language, for the port and the recording file alike.
TEST_F(LoggerEndToEnd, ReasonsComeInTheUsersLanguage) {
    if (const std::string why = WhyNoChineseReasons(); !why.empty()) GTEST_SKIP() << why;
    std::string out, err;
    // A missing port is said in our own words; a device that is no terminal gets the system's.
    EXPECT_EQ(ChildProcess::Run({kLoggerProgram, "--port", "/dev/null"}, &out, &err, kChineseUser),
              1);
    EXPECT_EQ(StatusTextsOf(LinesOf(out)),
              std::vector<std::string>{"打开串口失败: /dev/null (对设备不适当的 ioctl 操作)"});

    StartSim({kFurnace});
    ChildProcess logger;
    StartLogger(logger, {"--record", "no/such/folder/rec.csv", "--duration", "20"}, kChineseUser);
    ASSERT_EQ(Finish(logger), 1) << stderr_;
    ASSERT_GE(texts_.size(), 2u);
    EXPECT_EQ(texts_[texts_.size() - 2],
              "创建/打开存储文件失败: no/such/folder/rec.csv (没有那个文件或目录)");
}

// The port stops taking output (a stalled adapter; here a pseudo-terminal whose far end reads
// nothing, its buffer full before the logger opens it): the first request it does not take in
// time ends the run as a lost port, instead of a write that waits for ever.
TEST(LoggerProgram, APortThatStopsTakingOutputIsLostAndTheRunEnds) {
    PtyPair pty;
    if (!pty.Ok()) GTEST_SKIP() << "no pseudo-terminals here";
    const int slave = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_GT(FillOutput(slave), 0u);

    ChildProcess logger;
    ASSERT_TRUE(logger.Start(
        {kLoggerProgram, "--port", pty.SlavePath(), "--duration", "600", "--no-reconnect"}));
    const std::optional<int> status = logger.Wait(60000);
    close(slave);
    EXPECT_EQ(status, 1);
    const auto texts = StatusTextsOf(LinesOf(logger.Stdout()));
    ASSERT_EQ(texts.size(), 3u) << logger.Stdout();
    EXPECT_EQ(texts[0], "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts[1].rfind("串口连接丢失: " + pty.SlavePath() + " (", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "断开串口成功");
}

TEST(LoggerProgram, MissingDeviceGivesTheReason) {
    std::string out, err;
    EXPECT_EQ(ChildProcess::Run({kLoggerProgram, "--port", "/dev/zuz-no-such-port"}, &out, &err,
                                {{"LC_ALL", "C"}}),
              1);
    const auto texts = StatusTextsOf(LinesOf(out));
    ASSERT_EQ(texts.size(), 1u) << out;
    EXPECT_EQ(texts[0], "打开串口失败: /dev/zuz-no-such-port (设备不存在)");
}

TEST(LoggerProgram, BadArgumentsExitTwoWithOneLineNamingTheArgument) {
    CliTempDir dir;
    const std::string full = dir / "full.csv";
    WriteFileBytes(full, "DeviceNo,,[0012AB34],\r\n");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--port", "/dev/x", "--channels", "3"}, "--channels"},
        {{"--port", "/dev/x", "--channels", "21"}, "--channels"},
        {{"--port", "/dev/x", "--baud", "4800"}, "--baud"},
        {{"--port", "/dev/x", "--baud", "fast"}, "--baud"},
        {{"--port", "/dev/x", "--interval", "256"}, "--interval"},
        {{"--port", "/dev/x", "--interval", "x"}, "--interval"},
        {{"--port", "/dev/x", "--duration", "soon"}, "--duration"},
        {{"--port"}, "--port"},
        {{"--port", "/dev/x", "--record"}, "--record"},
        {{"--print"}, "--port"},
        {{"--port", "/dev/x", "stray"}, "stray"},
        {{"--port", "/dev/x", "--record", full}, full.c_str()},
        {{"--port", "/dev/x", "--record", dir.Path()}, dir.Path().c_str()},
        {{"--port", "/dev/x", "--record", fifo}, fifo.c_str()},
        {{"--port", "/dev/x", "--record", "/dev/stdout"}, "/dev/stdout"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kLoggerProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string out, err;
        EXPECT_EQ(ChildProcess::Run(argv, &out, &err), 2);
        EXPECT_EQ(out, "");
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
    }
    EXPECT_EQ(ReadFileBytes(full), "DeviceNo,,[0012AB34],\r\n")
        << "a refused file is left as it was";
}

TEST(LoggerProgram, VersionHelpAndPortList) {
    std::string out, err;
    EXPECT_EQ(ChildProcess::Run({kLoggerProgram, "--version"}, &out, &err), 0);
    EXPECT_TRUE(std::regex_match(
        out, std::regex("zuzavadi-log \\d+\\.\\d+\\.\\d+([~+]git\\d+\\.g[0-9a-f]+)?(\\.dirty)?\n")))
        << out;

    EXPECT_EQ(ChildProcess::Run({kLoggerProgram, "--help"}, &out, &err), 0);
    EXPECT_NE(out.find("--list-ports"), std::string::npos);

    // The simulator's port is listed as the window would list it.
    CliTempDir ports;
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSimProgram}, {{"ZUZAVADI_PORT_DIR", ports.Path()}}));
    const auto pty = sim.ReadLine(20000);
    ASSERT_TRUE(pty.has_value());
    EXPECT_EQ(ChildProcess::Run({kLoggerProgram, "--list-ports"}, &out, &err,
                                {{"ZUZAVADI_PORT_DIR", ports.Path()}}),
              0);
    const auto listed = LinesOf(out);
    EXPECT_NE(std::find(listed.begin(), listed.end(), *pty), listed.end()) << out;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(10000), 0);
}

TEST(LoggerProgram, LinksNoQt) {
    std::string out, err;
    ASSERT_EQ(ChildProcess::Run({"/usr/bin/ldd", kLoggerProgram}, &out, &err), 0) << err;
    EXPECT_NE(out.find("libc.so"), std::string::npos) << "ldd listed the libraries: " << out;
    EXPECT_EQ(out.find("Qt"), std::string::npos) << out;
    EXPECT_NE(out.find("libsystemd"), std::string::npos) << "sd_notify comes from libsystemd";
}

}  // namespace
}  // namespace zuz::test
