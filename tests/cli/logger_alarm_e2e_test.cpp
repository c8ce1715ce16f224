// zuzavadi-log's alarms end to end: an instrument of zuzavadi-sim ramping through a limit, the
// logger watching it with --alarm: the alarm log beside the recording, the status lines, and the
// --on-alarm command with the details in its environment. Lines are awaited with a generous
// deadline; nothing depends on how fast they come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "logger_on_sim.h"

namespace zuz::test {
namespace {

// 0 V, 5 V, … 100 V (20V range, four decimals), then again from 0: through 52 V each time.
const std::string kRamp =
    "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,reading=ramp 0 1000000 50000";
constexpr const char* kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4})";

// Reads the file until `done` says it holds enough, or 60 s pass.
template <typename Done>
std::string AwaitFile(const std::string& path, Done done) {
    std::string text;
    for (int i = 0; i < 600 && !done(text = ReadFileBytes(path)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return text;
}

bool HasRaisedAndCleared(const std::string& text) {
    const std::size_t raised = text.find("raised");
    return raised != std::string::npos && text.find("cleared", raised) != std::string::npos;
}

TEST_F(LoggerOnSimulator, ARampThroughTheHighLimitIsLoggedSaidAndHandedToTheCommand) {
    StartSim({kRamp}, "7");
    const std::string script = root_ / "notify.sh";
    WriteFileBytes(
        script,
        "#!/bin/sh\n"
        "printf '%s|%s|%s|%s|%s|%s|%s|%s|%s\\n' \"$ZUZAVADI_ALARM_EVENT\" "
        "\"$ZUZAVADI_ALARM_CHANNEL\" \"$ZUZAVADI_ALARM_CAUSE\" \"$ZUZAVADI_ALARM_VALUE\" "
        "\"$ZUZAVADI_ALARM_LIMIT\" \"$ZUZAVADI_ALARM_UNIT\" \"$ZUZAVADI_ALARM_TIME\" "
        "\"$ZUZAVADI_ALARM_LOG\" \"$2\" >> \"$1\"\n"
        "env >> \"$1.env\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const std::string envFile = root_ / "env.txt";

    ChildProcess logger;
    // The broker's credentials in the logger's environment stay with the logger.
    StartLogger(logger,
                {"--channels", "2", "--alarm", "1::52:2", "--record", "run.csv", "--on-alarm",
                 script + " " + envFile + " extra-word"},
                {{"ZUZAVADI_MQTT_USER", "cabinet"}, {"ZUZAVADI_MQTT_PASSWORD", "s3cret"}});
    const std::string log = AwaitFile(work_ + "/run.alarms.csv", HasRaisedAndCleared);
    const std::string env = AwaitFile(envFile, HasRaisedAndCleared);
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    // The log: its header, then whole lines; the first alarm rises above 52 V and clears at
    // 50 V or below (back by the hysteresis).
    const auto rows = SplitCrLf(log);
    ASSERT_GE(rows.size(), 4u) << log;
    EXPECT_EQ(rows[0], "time,channel,event,cause,value,limit,unit,title");
    EXPECT_EQ(rows.back(), "") << "the log ends with a whole line";
    const std::regex line(std::string(kTime) +
                          R"(,1,(raised|cleared),high,(\d+),52,V,DC-20V-0012AB34)");
    std::vector<std::pair<std::string, double>> events;
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(rows[i], m, line)) << rows[i];
        events.emplace_back(m[1], std::stod(m[2]));
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].first, "raised");
    EXPECT_GT(events[0].second, 52);
    EXPECT_EQ(events[1].first, "cleared");
    EXPECT_LE(events[1].second, 50);

    // The status lines say the same.
    const std::string raisedText =
        "通道1 报警: 超上限 (值 " + std::to_string(int(events[0].second)) + " V, 上限 52 V)";
    const std::string clearedText =
        "通道1 报警解除: 超上限 (值 " + std::to_string(int(events[1].second)) + " V, 上限 52 V)";
    const auto raisedAt = std::find(texts_.begin(), texts_.end(), raisedText);
    ASSERT_NE(raisedAt, texts_.end());
    EXPECT_NE(std::find(raisedAt, texts_.end(), clearedText), texts_.end());

    // The command got the details in its environment, and its own arguments as given.
    const auto envLines = LinesOf(env);
    ASSERT_GE(envLines.size(), 2u);
    const std::regex envLine(R"((raised|cleared)\|1\|high\|(\d+)\|52\|V\|)" + std::string(kTime) +
                             R"(\|run\.alarms\.csv\|extra-word)");
    for (const std::string& e : envLines) EXPECT_TRUE(std::regex_match(e, envLine)) << e;
    EXPECT_EQ(envLines[0].substr(0, 7), "raised|");
    EXPECT_NE(envLines[0].find("|" + std::to_string(int(events[0].second)) + "|52|"),
              std::string::npos)
        << envLines[0];
    const std::string commandEnv = ReadFileBytes(envFile + ".env");
    EXPECT_NE(commandEnv.find("ZUZAVADI_ALARM_EVENT=raised"), std::string::npos) << commandEnv;
    EXPECT_EQ(commandEnv.find("ZUZAVADI_MQTT_"), std::string::npos) << commandEnv;
    EXPECT_EQ(commandEnv.find("s3cret"), std::string::npos) << commandEnv;
}

}  // namespace
}  // namespace zuz::test
