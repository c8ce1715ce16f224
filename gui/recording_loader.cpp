/*
 * Runs one LoadRecording at a time on a worker thread. Start stops and joins any earlier worker
 * before raising the generation. The worker hands its result over under the mutex, then queues a
 * completion that only the current generation acts on.
 */
#include "gui/recording_loader.h"

namespace zuz::gui {

RecordingLoader::~RecordingLoader() {
    Stop();
}

void RecordingLoader::Stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    // Cleared after the join, so the next worker starts without a stop request.
    stop_ = false;
    running_ = false;
}

void RecordingLoader::Start(const std::string& path) {
    Stop();
    running_ = true;
    ++generation_;
    worker_ = std::thread([this, path, generation = generation_] { Load(path, generation); });
}

LoadedRecording RecordingLoader::TakeResult() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(result_);
}

// On the worker thread: touches nothing of the GUI; signals go out as queued calls.
void RecordingLoader::Load(std::string path, unsigned generation) {
    LoadedRecording result = LoadRecording(path, pieceBytes, [this](int permille) {
        QMetaObject::invokeMethod(
            this, [this, permille] { emit Progress(permille); }, Qt::QueuedConnection);
        // Returning false asks LoadRecording to end early once Stop has set the flag.
        return !stop_;
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != generation_) return;  // a load stopped for a newer one
            // This call was queued by the worker as its last step, so the join waits only for it
            // to leave Load.
            if (worker_.joinable()) worker_.join();
            running_ = false;
            emit Finished();
        },
        Qt::QueuedConnection);
}

}  // namespace zuz::gui
