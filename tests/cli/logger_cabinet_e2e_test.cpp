// One zuzavadi-log with a cabinet file against three zuzavadi-sim, each bus behind a link of
// its own as /dev/serial/by-id/ gives an adapter: each bus records only its own instruments,
// and when one simulator dies and another takes its link, that bus reconnects while the other
// two record on without a gap. Waits are for rows and lines, never for a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "logger_on_sim.h"

namespace zuz::test {
namespace {

struct SimBus {
    std::string name;
    std::string serials[2];
};

const std::array<SimBus, 3> kBuses = {{
    {"boiler", {"000B0111", "000B0112"}},
    {"kiln", {"000C0221", "000C0222"}},
    {"dryer", {"000D0331", "000D0332"}},
}};

// A data row without one value: its two leading fields, then nothing for each channel.
bool IsGapMark(const std::string& row) {
    const std::size_t values = row.find(',', row.find(',') + 1);
    return values != std::string::npos && row.find_first_not_of(',', values) == std::string::npos;
}

class LoggerCabinet : public LoggerOnSimulator {
protected:
    void TearDown() override {
        for (auto& sim : sims_) {
            if (!sim) continue;
            sim->Signal(SIGTERM);
            sim->Wait(10000);
        }
        LoggerOnSimulator::TearDown();
    }
    std::string Link(std::size_t bus) const { return root_ / ("by-id-" + kBuses[bus].name); }
    std::string Rows(std::size_t bus) const { return work_ + "/" + kBuses[bus].name + "/rows.csv"; }

    // A simulator of bus `bus`'s two instruments; its terminal is put behind the bus's link
    // (replacing the link of a simulator that died).
    void StartBusSim(std::size_t bus, const char* seed) {
        auto sim = std::make_unique<ChildProcess>();
        std::vector<std::string> argv = {kSimProgram, "--seed", seed};
        for (int i = 0; i < 2; ++i)
            argv.insert(argv.end(), {"--instrument", "address=" + std::to_string(3 + 2 * i) +
                                                         ",serial=" + kBuses[bus].serials[i] +
                                                         ",range=20V,reading=constant " +
                                                         std::to_string(1000 * (bus + 1) + i)});
        ASSERT_TRUE(sim->Start(argv, Env()));
        const auto pty = sim->ReadLine(20000);
        ASSERT_TRUE(pty.has_value()) << sim->Stderr();
        // Re-pointed in one rename: the logger never sees the link missing half-way.
        const std::string fresh = Link(bus) + ".new";
        ASSERT_EQ(symlink(pty->c_str(), fresh.c_str()), 0);
        ASSERT_EQ(std::rename(fresh.c_str(), Link(bus).c_str()), 0);
        sims_[bus] = std::move(sim);
    }
    // `process`: more of [process]; `dryer`: more keys of the dryer's bus.
    void WriteCabinet(const std::string& process = "", const std::string& dryer = "") const {
        std::string text = "[process]\nfolder = \"" + work_ + "\"\n" + process;
        for (std::size_t i = 0; i < kBuses.size(); ++i)
            text += "\n[bus." + kBuses[i].name + "]\nport = \"" + Link(i) +
                    "\"\nchannels = 2\nrecord = \"rows.csv\"\n" + (i == 2 ? dryer : "");
        WriteFileBytes(root_ / "cabinet.toml", text);
    }

    // A simulator per bus and the logger on the cabinet file, until every bus has rows.
    void StartCabinet(ChildProcess& logger, const std::string& process = "",
                      const std::string& dryer = "") {
        for (std::size_t i = 0; i < kBuses.size(); ++i)
            StartBusSim(i, std::to_string(i + 1).c_str());
        WriteCabinet(process, dryer);
        logger.SetWorkingDirectory(work_);
        ASSERT_TRUE(logger.Start({kLoggerProgram, "--config", root_ / "cabinet.toml"}, Env()));
        for (std::size_t i = 0; i < kBuses.size(); ++i) AwaitRows(Rows(i), 3);
    }
    void KillDryerSim() {
        sims_[2]->Signal(SIGKILL);
        sims_[2]->Wait(10000);
    }

    std::array<std::unique_ptr<ChildProcess>, 3> sims_;
};

TEST_F(LoggerCabinet, ThreeBusesRecordTheirOwnAndOneReconnectsWhileTheOthersGoOn) {
    ChildProcess logger;
    ASSERT_NO_FATAL_FAILURE(StartCabinet(logger));

    // The dryer's simulator dies; another one takes its link.
    KillDryerSim();
    const std::size_t boilerAtLoss = DataRows(Rows(0)).size();
    const std::size_t kilnAtLoss = DataRows(Rows(1)).size();
    // The dryer's rows before its gap: the logger may have marked the gap already.
    const auto dryerBefore = DataRows(Rows(2));
    const std::size_t dryerAtLoss = std::size_t(
        std::find_if(dryerBefore.begin(), dryerBefore.end(), IsGapMark) - dryerBefore.begin());
    StartBusSim(2, "9");
    // The dryer has come back once rows follow its gap mark.
    for (int i = 0; i < 400; ++i) {
        const auto rows = DataRows(Rows(2));
        const auto gap = std::find_if(rows.begin(), rows.end(), IsGapMark);
        if (gap != rows.end() && rows.end() - gap > 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    AwaitRows(Rows(0), boilerAtLoss + 3);
    AwaitRows(Rows(1), kilnAtLoss + 3);
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    for (std::size_t i = 0; i < kBuses.size(); ++i) {
        const auto rows = SplitCrLf(ReadFileBytes(Rows(i)));
        ASSERT_GT(rows.size(), 3u);
        // Its own instruments, and only those.
        EXPECT_EQ(rows[0],
                  "DeviceNo,,[" + kBuses[i].serials[0] + "],[" + kBuses[i].serials[1] + "],")
            << kBuses[i].name;
        const auto data = DataRows(Rows(i));
        const long gaps = std::count_if(data.begin(), data.end(), IsGapMark);
        EXPECT_EQ(gaps, i == 2 ? 1 : 0) << kBuses[i].name;
    }
    const auto dryer = DataRows(Rows(2));
    const auto gap = std::find_if(dryer.begin(), dryer.end(), IsGapMark);
    ASSERT_NE(gap, dryer.end());
    EXPECT_GE(std::size_t(gap - dryer.begin()), dryerAtLoss);
    EXPECT_GE(dryer.end() - gap, 3) << "the dryer recorded again after its return";

    const std::string dryerLink = Link(2);
    const auto said = [&](const std::string& prefix) {
        return std::any_of(texts_.begin(), texts_.end(),
                           [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(said("[dryer] 串口连接丢失: " + dryerLink + " (")) << logger.Stdout();
    EXPECT_TRUE(said("[dryer] 串口已恢复: " + dryerLink));
    EXPECT_FALSE(said("[boiler] 串口连接丢失"));
    EXPECT_FALSE(said("[kiln] 串口连接丢失"));
}

// The dryer gives up on its port: it alone ends, while the boiler and the kiln record on and
// the logger runs to its duration, then ends with status 1 (the single-bus logger's for giving
// up).
TEST_F(LoggerCabinet, ABusThatGivesUpEndsAloneAndTheRunGoesOnToItsDuration) {
    ChildProcess logger;
    // Long enough for everything below on a busy machine; the test waits for the end.
    ASSERT_NO_FATAL_FAILURE(StartCabinet(logger, "duration = 25\n", "give-up-after = 1\n"));
    KillDryerSim();
    // Its lines until the dryer's end.
    std::vector<std::string> early;
    const std::string ended = "[dryer] 总线已停止运行，其余 2 条总线继续运行";
    while (std::none_of(early.begin(), early.end(),
                        [&](const std::string& line) { return line.ends_with(ended); })) {
        const auto line = logger.ReadLine(60000);
        ASSERT_TRUE(line.has_value()) << "the dryer never ended: " << logger.Stderr();
        early.push_back(*line);
    }
    const std::size_t boilerAtEnd = DataRows(Rows(0)).size();
    const std::size_t kilnAtEnd = DataRows(Rows(1)).size();
    AwaitRows(Rows(0), boilerAtEnd + 3);
    AwaitRows(Rows(1), kilnAtEnd + 3);
    EXPECT_FALSE(ProcessEnded(logger.Pid())) << "the logger runs on";
    EXPECT_EQ(Finish(logger), 1) << stderr_;

    lines_.insert(lines_.begin(), early.begin(), early.end());
    texts_ = StatusTextsOf(lines_);
    // The dryer's last lines, and the others' ends after its end.
    std::vector<std::string> dryerTexts;
    for (const std::string& text : texts_)
        if (text.rfind("[dryer] ", 0) == 0) dryerTexts.push_back(text);
    ASSERT_GE(dryerTexts.size(), 4u) << logger.Stdout();
    EXPECT_EQ(std::vector<std::string>(dryerTexts.end() - 4, dryerTexts.end()),
              (std::vector<std::string>{"[dryer] 串口未能恢复，停止运行", ended,
                                        "[dryer] 数据保存结束", "[dryer] 断开串口成功"}));
    const auto at = [&](const std::string& text) {
        return std::find(texts_.begin(), texts_.end(), text) - texts_.begin();
    };
    EXPECT_LT(at(ended), at("[boiler] 断开串口成功"));
    EXPECT_LT(at("[boiler] 断开串口成功"), long(texts_.size()));
    EXPECT_LT(at(ended), at("[kiln] 断开串口成功"));
    EXPECT_LT(at("[kiln] 断开串口成功"), long(texts_.size()));
    // (A machine busy enough to stall the logger may mark gaps of its own on every bus.)
    const auto dryer = DataRows(Rows(2));
    EXPECT_GE(std::count_if(dryer.begin(), dryer.end(), IsGapMark), 1) << "its loss is marked";
}

}  // namespace
}  // namespace zuz::test
