#include "gui/recording_loader.h"

#include "core/recorded_history.h"
#include "storage/file_io.h"

namespace zuz::gui {

RecordingLoader::~RecordingLoader() {
    Stop();
}

void RecordingLoader::Stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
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
    RecordedHistoryBuilder builder;
    RecordingReader reader([&builder](const RecordedRow& row) { builder.Add(row); });
    int shown = -1;
    std::string error;
    const bool read = ReadFileInPieces(
        path, pieceBytes,
        [&](std::string_view piece, std::uint64_t done, std::uint64_t size) {
            reader.Feed(piece);
            const int permille =
                size == 0 ? 1000 : int(std::min<std::uint64_t>(done, size) * 1000 / size);
            if (permille != shown) {
                shown = permille;
                QMetaObject::invokeMethod(
                    this, [this, permille] { emit Progress(permille); }, Qt::QueuedConnection);
            }
            return !stop_;
        },
        &error);
    reader.Finish();
    LoadedRecording result;
    result.ok = read && !stop_;
    result.error = error;
    result.channels = reader.Channels();
    result.history = builder.Take();
    result.rows = reader.RowsRead();
    result.linesSkipped = reader.LinesSkipped();
    result.fieldsInvalid = reader.FieldsInvalid();
    result.lastLineCut = reader.LastLineCut();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != generation_) return;  // a load stopped for a newer one
            if (worker_.joinable()) worker_.join();
            running_ = false;
            emit Finished();
        },
        Qt::QueuedConnection);
}

}  // namespace zuz::gui
