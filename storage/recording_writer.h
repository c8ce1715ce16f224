// A running recording's file work kept off the caller's thread: the rows (and the gap marks,
// the files of a rotation's periods and the reopenings) are written and synced by a
// RecordingFile on a thread of the writer's own, in the order they were given, so that a slow
// disk (an SD card, a network folder, a sync that takes a second) never holds up the polling.
// What each job did comes back to the caller as an Outcome, in the same order; a row counts as
// stored only when its outcome says so, that is once it is on the disk.
//
// Rows that pile up while a sync is on its way are written together, with one write and one
// sync, so a disk slower than the rows still keeps up. Should the disk stop answering
// altogether, at most kMostQueuedRows rows wait in memory; rows beyond that are not kept and
// come back as failed (RecordingFailure::Backlog).
//
// Until StartThread() is called, every job runs at once on the caller's thread (tests, or a
// host without a second thread). Call every function from the caller's one thread; only the
// descriptor from StartThread() is touched by the writer's thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/recording_file.h"

namespace zuz {

class RecordingWriter {
public:
    static constexpr std::size_t kMostQueuedRows = 65536;

    enum class Job {
        Row,          // a row of readings (counted when stored)
        Gap,          // a gap mark (not counted)
        PeriodStart,  // the file of a rotation's new period, made before its first row
        Reopen,       // the path taken again (RecordingFile::Reopen)
    };
    struct Outcome {
        Job job = Job::Row;
        RecordingResult result;
        RecordingFileChange change = RecordingFileChange::None;  // a row's or a reopening's
        std::string path;  // the recording's file after the job
    };

    RecordingWriter() = default;
    // Finishes every job given (written and synced, or failed), then ends the thread.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // From now on jobs run on a thread of the writer's own. Returns a descriptor that becomes
    // readable when outcomes wait for TakeOutcomes (which empties it); -1 when no thread could
    // be started, and jobs go on running on the caller's thread.
    int StartThread();

    // After every job given so far: RecordingFile::Start. `taken` gets the path of the file
    // taken (an automatic name with its suffix). With a rotation, `path` is the name of the
    // period's file, as AppendPeriodRow gives it.
    RecordingResult Start(const std::string& path, const RecordingTarget& target,
                          const std::array<std::string, 3>& utf8Rows, std::string* taken);
    // After every job given so far is done, the file is let go. Outcomes of those jobs wait for
    // TakeOutcomes.
    void Close();
    // A recording runs: from a successful Start to Close.
    bool Started() const { return started_; }

    // A row of readings, a gap mark: appended after everything given before (Outcome Row or
    // Gap; RecordingFile::AppendRow).
    void AppendRow(std::string utf8Row) { Give(Job::Row, std::move(utf8Row)); }
    void AppendGapRow(std::string utf8Row) { Give(Job::Gap, std::move(utf8Row)); }
    // A row of a rotation's period whose file is `periodPath` (an automatic name: made new, with
    // the next suffix while the name is taken, with `utf8Header`): that file is started first
    // when the recording is not in it yet (Outcome PeriodStart, then Row). A period's file that
    // cannot be started takes no row; the next row tries again.
    void AppendPeriodRow(std::string periodPath, std::array<std::string, 3> utf8Header,
                         std::string utf8Row);
    // RecordingFile::Reopen, after everything given before (Outcome Reopen).
    void Reopen();

    // Waits until every job given so far is done.
    void Finish();
    // What the jobs done since the last call did, in order.
    std::vector<Outcome> TakeOutcomes();

private:
    struct Task {
        Job job = Job::Row;
        std::string row;
        std::string periodPath;               // PeriodStart rows
        std::array<std::string, 3> header{};  // PeriodStart rows
        bool dropped = false;                 // not kept: too many waited
    };

    void Give(Job job, std::string row);
    void Enqueue(Task task);
    void Run();
    // Runs the tasks, appending their outcomes to `out`. Consecutive rows go in one write.
    void Perform(std::vector<Task>& tasks, std::vector<Outcome>& out);
    void PerformRows(std::vector<Task>& tasks, std::size_t begin, std::size_t end,
                     std::vector<Outcome>& out);
    void Signal();

    // Touched by the writer's thread while it works on a batch, otherwise by the caller's (after
    // Finish, or all along without a thread).
    RecordingFile file_;
    std::string periodPath_;  // the name of the rotation period's file in use

    bool started_ = false;  // the caller's view

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a task came, or the thread is to end
    std::condition_variable idle_;  // a batch is done
    std::deque<Task> queue_;
    std::size_t queuedRows_ = 0;
    bool busy_ = false;  // the thread works on a batch taken from the queue
    bool ending_ = false;
    std::vector<Outcome> outcomes_;
    std::thread thread_;
    int notifyFd_ = -1;
};

}  // namespace zuz
