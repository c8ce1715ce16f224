// The --on-alarm command runner with real children: the environment it hands over, the bound on
// commands at once, the time limit (on a clock the test moves), and a program that is not there.
// Children are awaited with a generous deadline; nothing depends on how fast they run.
#include "cli/alarm_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "cli_test_util.h"

namespace zuz::cli {
namespace {

using Clock = AlarmCommandRunner::Clock;
using namespace std::chrono_literals;

// Reaps until no child runs (or 20 s pass), at the given time of the runner's clock.
std::vector<AlarmCommandRunner::Ended> ReapAll(AlarmCommandRunner& runner, Clock::time_point at) {
    std::vector<AlarmCommandRunner::Ended> all;
    for (int i = 0; i < 400 && runner.Running() > 0; ++i) {
        for (const auto& e : runner.Reap(at)) all.push_back(e);
        if (runner.Running() > 0) std::this_thread::sleep_for(50ms);
    }
    return all;
}

std::string Script(const test::CliTempDir& dir, const std::string& body) {
    const std::string path = dir / "cmd.sh";
    test::WriteFileBytes(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

TEST(AlarmCommand, GetsItsArgumentsAndTheDetailsInItsEnvironmentWithoutAShell) {
    test::CliTempDir dir;
    const std::string out = dir / "out.txt";
    setenv("ZUZAVADI_ALARM_CAUSE", "stale value of ours", 1);
    AlarmCommandRunner runner(
        {Script(dir,
                "printf '%s|' \"$@\" \"$ZUZAVADI_ALARM_EVENT\" \"$ZUZAVADI_ALARM_CAUSE\" "
                "\"$ZUZAVADI_ALARM_UNIT\" \"$HOME\" > \"$1\"\n"),
         out, "a b", "$(touch x)"},
        4, 60s);
    const auto t = Clock::now();
    const auto result = runner.Start({{"ZUZAVADI_ALARM_EVENT", "raised"},
                                      {"ZUZAVADI_ALARM_CAUSE", "high"},
                                      {"ZUZAVADI_ALARM_UNIT", "℃; rm -rf /"}},
                                     t);
    unsetenv("ZUZAVADI_ALARM_CAUSE");
    ASSERT_EQ(result.outcome, AlarmCommandRunner::Outcome::Started);
    const auto ended = ReapAll(runner, t);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].status, 0);
    EXPECT_FALSE(ended[0].timedOut);
    EXPECT_EQ(test::ReadFileBytes(out), out + "|a b|$(touch x)|raised|high|℃; rm -rf /|" +
                                            std::string(getenv("HOME") ? getenv("HOME") : "") +
                                            "|");
}

TEST(AlarmCommand, AtMostSoManyRunAtOnceAndOneThatOutlivesItsTimeIsKilled) {
    test::CliTempDir dir;
    // A script that starts a child of its own and waits: killing the group ends both.
    AlarmCommandRunner runner({Script(dir, "sleep 300 & wait\n")}, 2, 60s);
    const auto t = Clock::now();
    EXPECT_EQ(runner.Start({}, t).outcome, AlarmCommandRunner::Outcome::Started);
    EXPECT_EQ(runner.Start({}, t).outcome, AlarmCommandRunner::Outcome::Started);
    EXPECT_EQ(runner.Start({}, t).outcome, AlarmCommandRunner::Outcome::Busy);
    EXPECT_EQ(runner.Running(), 2u);
    EXPECT_TRUE(runner.Reap(t + 59s).empty());  // still within their time
    const auto ended = ReapAll(runner, t + 61s);
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& e : ended) {
        EXPECT_TRUE(e.timedOut);
        EXPECT_EQ(e.status, 128 + SIGKILL);
    }
    EXPECT_EQ(runner.Start({}, t + 62s).outcome, AlarmCommandRunner::Outcome::Started);
    ReapAll(runner, t + 200s);
}

TEST(AlarmCommand, AProgramThatIsNotThereFailsAtOnceAndAFailingOneGivesItsStatus) {
    test::CliTempDir dir;
    AlarmCommandRunner missing({dir / "no-such-program"}, 4, 60s);
    const auto result = missing.Start({}, Clock::now());
    EXPECT_EQ(result.outcome, AlarmCommandRunner::Outcome::Failed);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(missing.Running(), 0u);

    AlarmCommandRunner failing({Script(dir, "exit 3\n")}, 4, 60s);
    ASSERT_EQ(failing.Start({}, Clock::now()).outcome, AlarmCommandRunner::Outcome::Started);
    const auto ended = ReapAll(failing, Clock::now());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].status, 3);
}

}  // namespace
}  // namespace zuz::cli
