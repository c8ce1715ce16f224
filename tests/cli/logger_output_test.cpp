// What the logger says, through its one output: the instruments found after finding, every
// event kind of --format json, and --summary in place of a line per row. On its real loop
// against the in-process fake port; runs end after a number of requests, not after a time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cli/logger.h"
#include "cli_test_util.h"
#include "fake_logger_port.h"

namespace zuz::cli {
namespace {

using json = nlohmann::json;
using test::CliTempDir;
using test::FakeLoggerPort;

class LoggerOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.port = "/dev/fake0";
        port.instruments[3] = {0x0012AB34, 0xC2, 0x03, false, 123456};  // DC 20V, 12.3456 V
        port.instruments[5] = {0x00C0FFEE, 0xC1, 0x01, true, -1234};
    }
    // Runs a logger until `stages` have run, each after its number of requests (the last stops
    // the run): stdout's lines to out, stderr's to err.
    int Run(std::vector<std::pair<int, std::function<void()>>> stages) {
        Logger logger(options, port, clock,
                      LogStreams{[this](const std::string& l) { out.push_back(l); },
                                 [this](const std::string& l) { err.push_back(l); }, nullptr});
        stages.back().second = [&logger] { Logger::RequestStopFromSignal(logger.StopFd()); };
        std::size_t next = 0;
        port.actAfterWrites = stages[0].first;
        port.action = [&] {
            stages[next].second();
            if (++next < stages.size()) port.actAfterWrites = stages[next].first;
        };
        return logger.Run();
    }

    LoggerOptions options;
    FakeLoggerPort port;
    SystemClock clock;
    std::vector<std::string> out, err;
    CliTempDir dir;
};

// After the scan, one line per instrument: where it is and what it is.
TEST_F(LoggerOutputTest, TheInstrumentsFoundAreListedAfterFinding) {
    ASSERT_EQ(Run({{5 + 4, {}}}), kExitOk);
    const auto texts = test::StatusTextsOf(out);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[1], "查找到 2 个设备");
    EXPECT_EQ(texts[2], "通道1 设备: 地址 3, 序列号 0012AB34, 量程 DC 20V");
    EXPECT_EQ(texts[3], "通道2 设备: 地址 5, 序列号 00C0FFEE, 量程 DC 2V");
    EXPECT_TRUE(err.empty());
}

// Fixed addresses: the remark is listed, and an address that did not answer says so.
TEST_F(LoggerOutputTest, FixedAddressesListTheRemarkAndTheOnesThatDidNotAnswer) {
    test::WriteFileBytes(dir / "Settings.ini",
                         "[Addr01]\r\nAddr=3\r\nInfo=Oven A\r\n[Addr02]\r\nAddr=4\r\n");
    test::WorkingDirectory cwd(dir.Path());
    options.fixedAddresses = true;
    ASSERT_EQ(Run({{2 + 4, {}}}), kExitOk);
    const auto texts = test::StatusTextsOf(out);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[1], "通道1 设备: 地址 3, 序列号 0012AB34, 量程 DC 20V, 备注 Oven A");
    EXPECT_EQ(texts[2], "通道2 设备: 地址 4, 无应答");
}

// Every kind of line in --format json: each stdout line is one object, with the keys of its
// kind; the status lines go to stderr as text.
TEST_F(LoggerOutputTest, JsonGivesOneObjectPerLineForEveryKind) {
    options.format = LogFormat::Json;
    options.printReadings = true;
    AlarmOption high;  // channel 1 reads 12.3456 V
    high.channel = 1;
    high.limits.high = 10.0;
    options.alarms = {high};
    test::WorkingDirectory cwd(dir.Path());  // where the alarm log goes
    const auto run = Run({
        {12, [this] { port.instruments.erase(5); }},  // channel 2 falls silent: stale
        {30, [this] { port.Unplug(); }},              // lost, then reopened: recovered
        {50, {}},
    });
    ASSERT_EQ(run, kExitOk);

    const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    std::map<std::string, std::vector<json>> byKind;
    for (const std::string& line : out) {
        json object;
        ASSERT_NO_THROW(object = json::parse(line)) << line;
        ASSERT_TRUE(object.is_object()) << line;
        EXPECT_EQ(object.at("bus"), "/dev/fake0") << line;
        EXPECT_TRUE(std::regex_match(object.at("time").get<std::string>(), isoTime)) << line;
        byKind[object.at("kind")].push_back(object);
    }
    std::set<std::string> kinds;
    for (const auto& [kind, objects] : byKind) kinds.insert(kind);
    EXPECT_EQ(kinds, (std::set<std::string>{"status", "found", "reading", "alarm", "stale", "lost",
                                            "recovered"}));

    const json& status = byKind["status"].front();
    EXPECT_EQ(status.at("text"), "连接串口成功，正在扫描设备");
    EXPECT_EQ(status.at("level"), "info");

    const json& found = byKind["found"].front();
    EXPECT_EQ(found.at("channel"), 1);
    EXPECT_EQ(found.at("address"), 3);
    EXPECT_EQ(found.at("serial"), "0012AB34");
    EXPECT_EQ(found.at("range"), "20V");
    EXPECT_EQ(found.at("type"), "DC");
    EXPECT_EQ(found.at("unit"), "V");
    EXPECT_EQ(found.at("remark"), "");
    EXPECT_EQ(found.at("text"), "通道1 设备: 地址 3, 序列号 0012AB34, 量程 DC 20V");

    const json& reading = byKind["reading"].front();
    EXPECT_EQ(reading.at("channel"), 1);
    EXPECT_TRUE(reading.at("value").is_number());
    EXPECT_DOUBLE_EQ(reading.at("value").get<double>(), 12.3456);
    EXPECT_EQ(reading.at("text"), "12.3456");
    EXPECT_EQ(reading.at("unit"), "V");
    EXPECT_EQ(reading.at("si_unit"), "V");
    EXPECT_EQ(reading.at("state"), "ok");

    const json& alarm = byKind["alarm"].front();
    EXPECT_EQ(alarm.at("channel"), 1);
    EXPECT_EQ(alarm.at("event"), "raised");
    EXPECT_EQ(alarm.at("state"), "active");
    EXPECT_EQ(alarm.at("cause"), "high");
    EXPECT_DOUBLE_EQ(alarm.at("value").get<double>(), 12.3456);
    EXPECT_EQ(alarm.at("limit"), 10);
    EXPECT_EQ(alarm.at("acknowledged"), false);
    EXPECT_EQ(alarm.at("text"), "通道1 报警: 超上限 (值 12.3456 V, 上限 10 V)");

    const json& stale = byKind["stale"].front();
    EXPECT_EQ(stale.at("channel"), 2) << "channel 2 fell silent first";
    EXPECT_TRUE(stale.at("value").is_null());
    EXPECT_EQ(stale.at("text"), "");
    EXPECT_EQ(stale.at("state"), "stale");

    ASSERT_EQ(byKind["lost"].size(), 1u);
    EXPECT_EQ(byKind["lost"][0].at("text"), "串口连接丢失: /dev/fake0 (端口已移除或挂断)");
    EXPECT_EQ(byKind["lost"][0].at("level"), "warning");
    ASSERT_EQ(byKind["recovered"].size(), 1u);
    EXPECT_EQ(byKind["recovered"][0].at("text"), "串口已恢复: /dev/fake0");
    EXPECT_EQ(byKind["recovered"][0].at("level"), "info");

    // stderr: the same status lines as text, for a person watching; no reading among them.
    const auto texts = test::StatusTextsOf(err);
    EXPECT_EQ(texts.size(), err.size()) << "only status lines on stderr";
    EXPECT_EQ(texts.front(), "连接串口成功，正在扫描设备");
    EXPECT_EQ(texts.back(), "断开串口成功");
}

// --summary: one line of figures every so often, and no line per row stored.
TEST_F(LoggerOutputTest, SummaryLinesReplaceTheLinePerRow) {
    options.recordPath = dir / "run.csv";
    options.summarySeconds = 1;
    // 5 probes, then 50 ms a request: the run lasts over 2 s, however busy the machine.
    ASSERT_EQ(Run({{5 + 45, {}}}), kExitOk);
    const auto texts = test::StatusTextsOf(out);
    const std::regex summary(
        R"(运行摘要\(近\d+秒\): 已存储 \d+ 条数据, 每秒 \d+\.\d 个读数, 无响应通道: 无, 错误 0 次)");
    std::size_t summaries = 0;
    for (const std::string& text : texts) {
        EXPECT_FALSE(text.starts_with("已存储")) << text;
        if (std::regex_match(text, summary)) ++summaries;
    }
    EXPECT_GE(summaries, 1u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "创建存储文件成功: " + *options.recordPath),
              1);
    EXPECT_EQ(texts.back(), "断开串口成功");
}

}  // namespace
}  // namespace zuz::cli
