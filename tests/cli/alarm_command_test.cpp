// The --on-alarm command runner with real children: the environment it hands over, the bound on
// commands at once, the time limit (on a clock the test moves), and a program that is not there.
// Children are awaited with a generous deadline; nothing depends on how fast they run.
#include "cli/alarm_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "cli_test_util.h"
#include "publish/mqtt_settings.h"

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

// The logger's own secrets stay with the logger: a command gets every other variable of its
// environment and the alarm's details, never a ZUZAVADI_MQTT_ variable, also not one added later.
TEST(AlarmCommand, TheLoggersCredentialsAreNotInItsEnvironment) {
    test::CliTempDir dir;
    const std::string out = dir / "env.txt";
    const std::pair<const char*, const char*> ours[] = {{"ZUZAVADI_MQTT_USER", "us3r-n4me"},
                                                        {"ZUZAVADI_MQTT_PASSWORD", "s3cret"},
                                                        {"ZUZAVADI_MQTT_LATER_TOKEN", "t0ken"},
                                                        {"ZUZAVADI_MQTTISH", "kept"}};
    for (const auto& [name, value] : ours) setenv(name, value, 1);
    AlarmCommandRunner runner({Script(dir, "env > \"$1\"\n"), out}, 4, 60s,
                              publish::IsCredentialVariable);
    const auto t = Clock::now();
    ASSERT_EQ(runner.Start({{"ZUZAVADI_ALARM_EVENT", "raised"}}, t).outcome,
              AlarmCommandRunner::Outcome::Started);
    for (const auto& [name, value] : ours) unsetenv(name);
    ASSERT_EQ(ReapAll(runner, t).size(), 1u);

    const std::string env = test::ReadFileBytes(out);
    for (const char* secret : {"us3r-n4me", "s3cret", "t0ken", "ZUZAVADI_MQTT_"})
        EXPECT_EQ(env.find(secret), std::string::npos) << secret << " in\n" << env;
    EXPECT_NE(env.find("\nZUZAVADI_MQTTISH=kept\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nZUZAVADI_ALARM_EVENT=raised\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nPATH="), std::string::npos) << env;
}

// At the logger's end nothing it started runs on: a command ends on its own within the grace,
// or its process group is ended, by SIGTERM where that ends it and by SIGKILL where not. A child
// of the command (the script's "sleep") ends with it.
TEST(AlarmCommand, EndAllLeavesNothingRunning) {
    struct Case {
        const char* name;
        const char* body;  // writes "ready" once its traps are set and its child runs
        AlarmCommandRunner::Clock::duration grace, termGrace;
        int status;
        bool endedAtExit;
    } cases[] = {
        {"ends on its own", "sleep 300 & echo $! > \"$1.child\"; echo > \"$1\"; kill $!\n", 60s,
         60s, 0, false},
        {"ends at SIGTERM",
         "trap 'exit 7' TERM; sleep 300 & echo $! > \"$1.child\"; echo > \"$1\"; wait\n", 0s, 60s,
         7, true},
        {"ignores SIGTERM",
         "trap '' TERM; sleep 300 & echo $! > \"$1.child\"; echo > \"$1\"; wait\n", 0s, 0s,
         128 + SIGKILL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CliTempDir dir;
        const std::string ready = dir / "ready";
        AlarmCommandRunner runner({Script(dir, c.body), ready}, 4, 60s);
        ASSERT_EQ(runner.Start({}, Clock::now()).outcome, AlarmCommandRunner::Outcome::Started);
        for (int i = 0; i < 400 && test::ReadFileBytes(ready).empty(); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_FALSE(test::ReadFileBytes(ready).empty()) << "the command never got ready";
        const pid_t child = std::stoi(test::ReadFileBytes(ready + ".child"));

        const auto ended = runner.EndAll(c.grace, c.termGrace);
        EXPECT_EQ(runner.Running(), 0u);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].status, c.status);
        EXPECT_EQ(ended[0].endedAtExit, c.endedAtExit);
        EXPECT_FALSE(ended[0].timedOut);
        EXPECT_TRUE(test::AwaitProcessEnded(child, 20000)) << "the command's child runs on";
    }
}

}  // namespace
}  // namespace zuz::cli
