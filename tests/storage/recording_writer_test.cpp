// The recording's file work on a thread of its own: rows given while the disk holds a sync are
// neither lost nor reordered nor counted early, and every row given is on the disk before the
// file is let go.
#include "storage/recording_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gated_sync.h"
#include "temp_dir.h"

namespace zuz::test {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using Job = RecordingWriter::Job;

class RecordingWriterTest : public TempDirTest {
protected:
    const std::array<std::string, 3> header = {"DeviceNo,,[1],\r\n", "DeviceInfo,,[],\r\n",
                                               "DeviceRange,,[20V],\r\n"};
    static std::string Row(int i) { return "2024-01-02,03:04:05:" + std::to_string(i) + ",\r\n"; }
    std::string Header() const { return header[0] + header[1] + header[2]; }
    std::string Rows(int from, int to) const {
        std::string rows;
        for (int i = from; i <= to; ++i) rows += Row(i);
        return rows;
    }
    void StartOn(RecordingWriter& writer, const std::string& path) {
        std::string taken;
        ASSERT_TRUE(
            writer.Start(path, {RecordingStart::CreateNew, std::nullopt}, header, &taken).ok());
        ASSERT_EQ(taken, path);
    }
    // A writer on its own thread, recording into `path`, whose row `first` the disk holds.
    void HoldFirstRow(RecordingWriter& writer, SyncGate& gate, const std::string& path, int first) {
        ASSERT_GE(writer.StartThread(), 0);
        StartOn(writer, path);
        gate.Close();
        writer.AppendRow(Row(first));
        ASSERT_TRUE(gate.WaitForHeldSync());
    }
};

// Rows given while a sync is held come back in order once it is done, written together (fewer
// syncs than rows), each counted only then; nothing came back while the disk held them.
TEST_F(RecordingWriterTest, RowsGivenDuringASlowSyncAreWrittenInOrderAndTogether) {
    SyncGate gate;
    RecordingWriter writer;
    HoldFirstRow(writer, gate, "rec.csv", 1);
    for (int i = 2; i <= 40; ++i) writer.AppendRow(Row(i));
    EXPECT_EQ(gate.Done(), 1) << "only the header's sync is done: the rows waited";
    EXPECT_TRUE(writer.TakeOutcomes().empty()) << "a row came back before it was on the disk";
    gate.Open();
    writer.Finish();
    const auto outcomes = writer.TakeOutcomes();
    ASSERT_EQ(outcomes.size(), 40u);
    for (const auto& o : outcomes) {
        EXPECT_EQ(o.job, Job::Row);
        EXPECT_TRUE(o.result.ok());
        EXPECT_EQ(o.path, "rec.csv");
    }
    EXPECT_EQ(Slurp("rec.csv"), Header() + Rows(1, 40));
    EXPECT_LE(gate.Begun(), 3) << "the rows that waited were not written together";
}

// Close and the writer's end both let go of the file only after every row given is on the
// disk; a reopening comes after the rows given before it.
TEST_F(RecordingWriterTest, EveryRowGivenIsWrittenBeforeTheFileIsLetGo) {
    SyncGate gate;
    std::thread late;  // opens the gate while the writer ends
    {
        RecordingWriter writer;
        ASSERT_GE(writer.StartThread(), 0);
        StartOn(writer, "a.csv");
        gate.Close();
        for (int i = 1; i <= 5; ++i) writer.AppendRow(Row(i));
        ASSERT_TRUE(gate.WaitForHeldSync());
        std::thread opener([&] { gate.Open(); });
        writer.Close();
        opener.join();
        EXPECT_FALSE(writer.Started());
        EXPECT_EQ(writer.TakeOutcomes().size(), 5u);
        EXPECT_EQ(Slurp("a.csv"), Header() + Rows(1, 5));

        // Log rotation moves the file while a row is on its way to the disk and another waits:
        // the row on its way stays in the moved file, the one that waited is written after the
        // move and so goes into the file made again at the path, as does the row given after
        // the reopening. None is lost, doubled or out of order.
        StartOn(writer, "b.csv");
        gate.Close();
        writer.AppendRow(Row(1));
        ASSERT_TRUE(gate.WaitForHeldSync());
        writer.AppendRow(Row(2));
        fs::rename("b.csv", "b.csv.1");
        writer.Reopen();
        writer.AppendRow(Row(3));
        gate.Open();
        writer.Finish();
        const auto outcomes = writer.TakeOutcomes();
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_NE(outcomes[0].change, RecordingFileChange::Recreated);
        EXPECT_EQ(outcomes[1].change, RecordingFileChange::Recreated);
        EXPECT_EQ(outcomes[2].job, Job::Reopen);
        EXPECT_TRUE(outcomes[2].result.ok());
        for (const auto& o : outcomes) EXPECT_TRUE(o.result.ok());
        EXPECT_EQ(Slurp("b.csv.1"), Header() + Rows(1, 1));
        EXPECT_EQ(Slurp("b.csv"), Header() + Rows(2, 3));

        // The end of the writer (the window closed while recording) waits for its rows too.
        StartOn(writer, "c.csv");
        gate.Close();
        for (int i = 1; i <= 3; ++i) writer.AppendRow(Row(i));
        ASSERT_TRUE(gate.WaitForHeldSync());
        late = std::thread([&] { gate.Open(); });
    }
    late.join();
    EXPECT_EQ(Slurp("c.csv"), Header() + Rows(1, 3));
}

// A rotation's rows: the period's file is started by its first row, after the rows of the
// period before; one that cannot be started takes no row and the next row tries again.
TEST_F(RecordingWriterTest, APeriodsFileIsStartedByItsFirstRow) {
    SyncGate gate;
    RecordingWriter writer;
    ASSERT_GE(writer.StartThread(), 0);
    std::string taken;
    ASSERT_TRUE(
        writer.Start("p1.csv", {RecordingStart::AutomaticName, std::nullopt}, header, &taken).ok());
    gate.Close();
    writer.AppendPeriodRow("p1.csv", header, Row(1));
    ASSERT_TRUE(gate.WaitForHeldSync());
    writer.AppendPeriodRow("p1.csv", header, Row(2));
    writer.AppendPeriodRow("sub/p2.csv", header, Row(3));  // its folder is not there yet
    writer.AppendPeriodRow("sub/p2.csv", header, Row(4));
    gate.Open();
    writer.Finish();
    fs::create_directory("sub");
    writer.AppendPeriodRow("sub/p2.csv", header, Row(5));
    writer.AppendPeriodRow("sub/p2.csv", header, Row(6));
    writer.Finish();
    const auto outcomes = writer.TakeOutcomes();
    std::vector<Job> jobs;
    for (const auto& o : outcomes) jobs.push_back(o.job);
    EXPECT_EQ(jobs, (std::vector<Job>{Job::Row, Job::Row, Job::PeriodStart, Job::PeriodStart,
                                      Job::PeriodStart, Job::Row, Job::Row}));
    EXPECT_FALSE(outcomes[2].result.ok());
    EXPECT_FALSE(outcomes[3].result.ok());
    EXPECT_TRUE(outcomes[4].result.ok());
    EXPECT_EQ(outcomes[4].path, "sub/p2.csv");
    EXPECT_EQ(Slurp("p1.csv"), Header() + Rows(1, 2));
    EXPECT_EQ(Slurp("sub/p2.csv"), Header() + Rows(5, 6));
}

// A disk that does not answer at all: the rows beyond kMostQueuedRows are not kept in memory
// and come back as failed; the ones kept are all written once it answers again.
TEST_F(RecordingWriterTest, RowsBeyondTheBacklogAreNotKeptAndSaidSo) {
    SyncGate gate;
    RecordingWriter writer;
    HoldFirstRow(writer, gate, "rec.csv", 0);
    const int kept = int(RecordingWriter::kMostQueuedRows);
    for (int i = 1; i <= kept + 3; ++i) writer.AppendRow("x\r\n");
    gate.Open();
    writer.Finish();
    const auto outcomes = writer.TakeOutcomes();
    int stored = 0, backlog = 0;
    for (const auto& o : outcomes) {
        if (o.result.ok()) ++stored;
        if (o.result.code == RecordingFailure::Backlog) ++backlog;
    }
    EXPECT_EQ(stored, 1 + kept);
    EXPECT_GE(backlog, 1);
    EXPECT_EQ(Slurp("rec.csv").size(), Header().size() + Row(0).size() + 3u * kept);
}

// Without a thread every job is done by the time it is given, as the tests of the core expect.
TEST_F(RecordingWriterTest, WithoutAThreadEveryJobIsDoneAtOnce) {
    RecordingWriter writer;
    StartOn(writer, "rec.csv");
    writer.AppendRow(Row(1));
    const auto outcomes = writer.TakeOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].result.ok());
    EXPECT_EQ(Slurp("rec.csv"), Header() + Row(1));
}

}  // namespace
}  // namespace zuz::test
