#include "storage/recording_writer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>

namespace zuz {

namespace {

// Rows written together at most, in bytes: a long backlog goes out in pieces of this size.
constexpr std::size_t kMostBytesAtOnce = std::size_t{1} << 20;

bool IsRow(RecordingWriter::Job job) {
    return job == RecordingWriter::Job::Row || job == RecordingWriter::Job::Gap;
}

}  // namespace

RecordingWriter::~RecordingWriter() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();  // after the last job given
    }
    if (notifyFd_ >= 0) ::close(notifyFd_);
}

int RecordingWriter::StartThread() {
    if (thread_.joinable()) return notifyFd_;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -1;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        ::close(fd);
        return -1;
    }
    notifyFd_ = fd;
    return notifyFd_;
}

RecordingResult RecordingWriter::Start(const std::string& path, const RecordingTarget& target,
                                       const std::array<std::string, 3>& utf8Rows,
                                       std::string* taken) {
    Finish();
    const RecordingResult result = file_.Start(path, target, utf8Rows);
    started_ = result.ok();
    periodPath_ = result.ok() ? path : "";  // before `taken`, which may be `path` itself
    if (taken != nullptr) *taken = file_.Path();
    return result;
}

void RecordingWriter::Close() {
    Finish();
    file_.Close();
    periodPath_.clear();
    started_ = false;
}

void RecordingWriter::Give(Job job, std::string row) {
    Task task;
    task.job = job;
    task.row = std::move(row);
    Enqueue(std::move(task));
}

void RecordingWriter::AppendPeriodRow(std::string periodPath, std::array<std::string, 3> utf8Header,
                                      std::string utf8Row) {
    Task task;
    task.job = Job::Row;
    task.row = std::move(utf8Row);
    task.periodPath = std::move(periodPath);
    task.header = std::move(utf8Header);
    Enqueue(std::move(task));
}

void RecordingWriter::Reopen() {
    Task task;
    task.job = Job::Reopen;
    Enqueue(std::move(task));
}

void RecordingWriter::Enqueue(Task task) {
    if (!thread_.joinable()) {
        std::vector<Task> one;
        one.push_back(std::move(task));
        std::vector<Outcome> out;
        Perform(one, out);
        const std::lock_guard lock(mutex_);
        outcomes_.insert(outcomes_.end(), std::make_move_iterator(out.begin()),
                         std::make_move_iterator(out.end()));
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (IsRow(task.job) && queuedRows_ >= kMostQueuedRows) {
            // The disk has not answered for a long time: this row is not kept. One mark stands
            // for a run of them (the failure is said once either way).
            if (queue_.empty() || !queue_.back().dropped) {
                Task dropped;
                dropped.job = task.job;
                dropped.dropped = true;
                queue_.push_back(std::move(dropped));
            }
        } else {
            if (IsRow(task.job)) ++queuedRows_;
            queue_.push_back(std::move(task));
        }
    }
    wake_.notify_one();
}

void RecordingWriter::Finish() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::vector<RecordingWriter::Outcome> RecordingWriter::TakeOutcomes() {
    if (notifyFd_ >= 0) {
        // Emptied before the outcomes are taken: an outcome that comes meanwhile wakes again.
        std::uint64_t count = 0;
        while (::read(notifyFd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    std::vector<Outcome> taken;
    const std::lock_guard lock(mutex_);
    taken.swap(outcomes_);
    return taken;
}

void RecordingWriter::Run() {
    for (;;) {
        std::vector<Task> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || ending_; });
            if (queue_.empty()) return;  // ending, and every job done
            // Everything that waits: rows that piled up during the last sync go out together.
            batch.assign(std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.end()));
            queue_.clear();
            queuedRows_ = 0;
            busy_ = true;
        }
        std::vector<Outcome> out;
        Perform(batch, out);
        {
            const std::lock_guard lock(mutex_);
            outcomes_.insert(outcomes_.end(), std::make_move_iterator(out.begin()),
                             std::make_move_iterator(out.end()));
            busy_ = false;
        }
        idle_.notify_all();
        Signal();
    }
}

void RecordingWriter::Perform(std::vector<Task>& tasks, std::vector<Outcome>& out) {
    std::size_t i = 0;
    while (i < tasks.size()) {
        Task& task = tasks[i];
        if (task.dropped) {
            out.push_back({task.job, {RecordingFailure::Backlog}, {}, file_.Path()});
            ++i;
            continue;
        }
        if (task.job == Job::Reopen) {
            const RecordingStep step = file_.Reopen();
            out.push_back({Job::Reopen, step.result, step.change, file_.Path()});
            ++i;
            continue;
        }
        if (!task.periodPath.empty() && (!file_.IsOpen() || task.periodPath != periodPath_)) {
            // A new period: its first row opens its file, made new as an automatic name is.
            const RecordingResult result = file_.Start(
                task.periodPath, {RecordingStart::AutomaticName, std::nullopt}, task.header);
            out.push_back({Job::PeriodStart, result, {}, file_.Path()});
            periodPath_ = result.ok() ? task.periodPath : "";
            if (!result.ok()) {  // takes no row; the next row tries again
                ++i;
                continue;
            }
        }
        // This row and the rows after it that go into the same file: one write, one sync.
        std::size_t end = i + 1;
        std::size_t bytes = task.row.size();
        while (end < tasks.size()) {
            const Task& next = tasks[end];
            if (next.dropped || !IsRow(next.job) ||
                (!next.periodPath.empty() && next.periodPath != periodPath_) ||
                bytes + next.row.size() > kMostBytesAtOnce)
                break;
            bytes += next.row.size();
            ++end;
        }
        PerformRows(tasks, i, end, out);
        i = end;
    }
}

void RecordingWriter::PerformRows(std::vector<Task>& tasks, std::size_t begin, std::size_t end,
                                  std::vector<Outcome>& out) {
    std::string rows = std::move(tasks[begin].row);
    for (std::size_t k = begin + 1; k < end; ++k) rows += tasks[k].row;
    const RecordingStep step = file_.AppendRow(rows);
    for (std::size_t k = begin; k < end; ++k) {
        // A file made again or beside: the first row went there first, the others followed.
        const RecordingFileChange change = k == begin ? step.change : RecordingFileChange::None;
        out.push_back({tasks[k].job, step.result, change, file_.Path()});
    }
}

void RecordingWriter::Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(notifyFd_, &one, sizeof one);
}

}  // namespace zuz
