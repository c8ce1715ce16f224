// zuzavadi-log against zuzavadi-sim when the port goes away and comes back, and when one
// instrument falls silent for a while.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>

#include "logger_on_sim.h"

namespace zuz::test {
namespace {

// The furnace answers in the long form, the pump in the short one: a reply that comes late and
// is credited to the other channel is dropped there (the furnace's long reply, carrying its
// flags, while the furnace still awaits it) or shows as the other's reading only on the
// furnace's channel, never on the pump's.
const std::string kFurnace =
    "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,reading=constant 123456";
const std::string kPump =
    "address=7,serial=00C0FFEE,range=20V,flags=0x01,form=short,reading=constant 4567";

// The value fields of a data row (the trailing comma gives none).
std::vector<std::string> ValueFields(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t at = row.find(',', row.find(',') + 1) + 1;
    while (at < row.size()) {
        const std::size_t end = row.find(',', at);
        if (end == std::string::npos) break;
        fields.push_back(row.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

bool IsGapMark(const std::string& row) {
    const auto fields = ValueFields(row);
    return std::all_of(fields.begin(), fields.end(), [](auto& f) { return f.empty(); });
}

class LoggerReconnect : public LoggerOnSimulator {
protected:
    // The simulator with both instruments, its port reached through a link of its own.
    void StartSimWithLink(const std::vector<std::string>& more = {}) {
        link_ = root_ / "by-id-adapter";
        std::vector<std::string> options = {"--link", link_};
        options.insert(options.end(), more.begin(), more.end());
        StartSim({kFurnace, kPump}, "3", options);
        pty_ = link_;  // the logger opens the stable name
    }
    // Takes the port away (SIGUSR1) and waits until the simulator says it has gone.
    void TakePortAway() {
        sim_.Signal(SIGUSR1);
        ASSERT_EQ(sim_.ReadLine(20000), std::optional<std::string>("gone")) << sim_.Stderr();
    }
    void BringPortBack() {
        sim_.Signal(SIGUSR2);
        ASSERT_TRUE(sim_.ReadLine(20000).has_value()) << sim_.Stderr();
    }
    // Waits (up to 20 s) until the recording holds `marks` gap marks.
    static void AwaitGapMarks(const std::string& path, long marks) {
        for (int i = 0; i < 400; ++i) {
            const auto rows = DataRows(path);
            if (std::count_if(rows.begin(), rows.end(), IsGapMark) >= marks) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "no gap mark in the recording";
    }

    std::string link_;
};

TEST_F(LoggerReconnect, PortLostAndBackMidRecordingResumesInTheSameFileWithTheGapMarked) {
    StartSimWithLink();
    const std::string file = work_ + "/resumed.csv";
    ChildProcess logger;
    StartLogger(logger, {"--channels", "2", "--record", file, "--print"});
    AwaitRows(file, 5);
    const auto header = SplitCrLf(ReadFileBytes(file));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TakePortAway();
        AwaitGapMarks(file, round + 1);
        const std::size_t whileLost = DataRows(file).size();
        // While the port is away (here about two of the logger's tries), nothing is written.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        EXPECT_EQ(DataRows(file).size(), whileLost);
        BringPortBack();
        AwaitRows(file, whileLost + 5);
        const auto rows = DataRows(file);
        ASSERT_EQ(std::count_if(rows.begin(), rows.end(), IsGapMark), round + 1);
    }
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    // Status lines: each loss said once, each return once, nothing in between.
    std::vector<std::string> said;
    for (const std::string& t : texts_)
        if (t.rfind("串口连接丢失: ", 0) == 0 || t.rfind("串口已恢复: ", 0) == 0) said.push_back(t);
    ASSERT_EQ(said.size(), 4u);
    for (int i = 0; i < 4; i += 2) {
        EXPECT_EQ(said[i].rfind("串口连接丢失: " + link_ + " (", 0), 0u) << said[i];
        EXPECT_EQ(said[i + 1], "串口已恢复: " + link_);
    }
    EXPECT_EQ(std::count(texts_.begin(), texts_.end(), "创建存储文件成功: " + file), 1)
        << "one file from start to end";

    // One file: the same header, whole rows, two gap marks, values only where they are live.
    const auto all = SplitCrLf(ReadFileBytes(file));
    ASSERT_GE(all.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(all[i], header[i]);
    EXPECT_EQ(all[0], "DeviceNo,,[0012AB34],[00C0FFEE],");
    const auto rows = DataRows(file);
    const std::regex row(R"(\d{4}-\d\d-\d\d,\d\d:\d\d:\d\d:\d{3},(|----|12\.3456),([^,]*),)");
    std::size_t marks = 0, lastMark = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(std::regex_match(rows[i], row)) << rows[i];
        if (IsGapMark(rows[i])) {
            ++marks;
            lastMark = i;
        }
    }
    EXPECT_EQ(marks, 2u);
    EXPECT_GE(rows.size() - lastMark, 5u) << "rows went on after the second return";
    // Counted rows: every row but the marks.
    EXPECT_EQ(rows.size(), LastStoredCount() + marks);

    // The channels keep their instruments: every reading printed names its own serial number.
    for (const std::string& line : lines_) {
        if (line.find(" -- ") != std::string::npos) continue;
        if (line.find(",1,") != std::string::npos) {
            EXPECT_NE(line.find("0012AB34"), std::string::npos) << line;
        }
        if (line.find(",2,") != std::string::npos) {
            EXPECT_NE(line.find("00C0FFEE"), std::string::npos) << line;
        }
    }
}

TEST_F(LoggerReconnect, AnInstrumentSilentForAWhileLeavesItsFieldsEmptyAndTheOthersGoOn) {
    // The pump is silent from 3 s after the simulator's start for 3 s.
    StartSimWithLink({"--silent", "7:3:3"});
    const std::string file = work_ + "/silent.csv";
    ChildProcess logger;
    StartLogger(logger, {"--channels", "2", "--record", file, "--duration", "9"});
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    const auto rows = DataRows(file);
    std::size_t pumpEmpty = 0, furnaceEmpty = 0, pumpBackAfterSilence = 0;
    for (const std::string& row : rows) {
        const auto fields = ValueFields(row);
        ASSERT_EQ(fields.size(), 2u) << row;
        EXPECT_TRUE(fields[0].empty() || fields[0] == "12.3456" || fields[0] == "----") << row;
        EXPECT_NE(fields[1], "12.3456") << row;  // never the furnace's reading
        if (fields[0].empty()) ++furnaceEmpty;
        if (fields[1].empty()) ++pumpEmpty;
        if (pumpEmpty > 0 && !fields[1].empty() && fields[1] != "----") ++pumpBackAfterSilence;
    }
    // Three seconds are some twenty rotations: the pump's field is empty in most of them, and
    // filled again when it answers. The furnace goes on (only a stall of the whole machine for
    // three of its turns could make it stale, and then far less often than the pump).
    EXPECT_GE(pumpEmpty, 10u);
    EXPECT_GE(pumpBackAfterSilence, 5u);
    EXPECT_LT(furnaceEmpty * 4, pumpEmpty);
    EXPECT_EQ(rows.size(), LastStoredCount());
}

TEST_F(LoggerReconnect, APortThatDoesNotComeBackInTimeEndsTheRunWithStatusOne) {
    StartSimWithLink();
    const std::string file = work_ + "/given-up.csv";
    ChildProcess logger;
    StartLogger(logger, {"--record", file, "--give-up-after", "2"});
    AwaitRows(file, 3);
    TakePortAway();
    ASSERT_EQ(Finish(logger), 1) << stderr_;
    ASSERT_GE(texts_.size(), 4u);
    EXPECT_EQ(texts_[texts_.size() - 4].rfind("串口连接丢失: " + link_ + " (", 0), 0u)
        << texts_[texts_.size() - 4];
    EXPECT_EQ(texts_[texts_.size() - 3], "串口未能恢复，停止运行");
    EXPECT_EQ(texts_[texts_.size() - 2], "数据保存结束");
    EXPECT_EQ(texts_.back(), "断开串口成功");
    EXPECT_TRUE(IsGapMark(DataRows(file).back()));
}

// The recording's time stamp ("YYYY-mm-dd,HH:MM:SS:mmm") of a moment, in local time: stamps
// of this form compare as texts in the order of their times.
std::string RowStamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t t = std::time_t(ms.count() / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d:%02d:%02d:%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(ms.count() % 1000));
    return text;
}

// The logger stopped for 3 s (SIGSTOP, SIGCONT) while it records a row a second from four
// ramping instruments, each of whose readings differs from the one before. The first row after
// the pause repeats no field of the row before it: readings from before the pause are old
// (empty fields) until their instruments answer again. Before, that row repeated every field
// of the row before the pause with the new time. Which row is the first after the pause is
// told by the rows' time stamps against the moment the logger was continued, not by any
// duration.
TEST_F(LoggerReconnect, AStoppedLoggerWritesNoReadingFromBeforeThePauseAsCurrent) {
    std::vector<std::string> ramps;
    for (int k = 0; k < 4; ++k)
        ramps.push_back("address=" + std::to_string(k + 1) +
                        ",range=20V,flags=0x03,form=long,reading=ramp 0 1000000 " +
                        std::to_string(101 + k));
    StartSim(ramps, "3");
    const std::string file = work_ + "/paused.csv";
    ChildProcess logger;
    StartLogger(logger, {"--channels", "4", "--record", file, "--interval", "1"});
    AwaitRows(file, 3);
    logger.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string continued = RowStamp(std::chrono::system_clock::now());
    logger.Signal(SIGCONT);
    const std::size_t rowsBefore = DataRows(file).size();
    AwaitRows(file, rowsBefore + 3);
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    const auto rows = DataRows(file);
    const auto after = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.substr(0, continued.size()) >= continued;
    });
    ASSERT_NE(after, rows.end());
    ASSERT_NE(after, rows.begin());
    const auto before = ValueFields(*(after - 1)), first = ValueFields(*after);
    ASSERT_EQ(before.size(), 4u) << *(after - 1);
    ASSERT_EQ(first.size(), 4u) << *after;
    std::size_t empty = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(before[i].empty()) << *(after - 1);
        if (!first[i].empty()) {
            EXPECT_NE(first[i], before[i]) << *after;
        }
        empty += first[i].empty();
    }
    EXPECT_GE(empty, 1u) << *after;
    // The instruments answer again: the last row has every reading.
    for (const std::string& field : ValueFields(rows.back()))
        EXPECT_FALSE(field.empty()) << rows.back();
}

}  // namespace
}  // namespace zuz::test
