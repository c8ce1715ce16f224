// Reads an earlier recording off the GUI thread (core/recording_load.h: the file in pieces of
// 1 MiB, twice, into a reading history), telling its progress as it goes, so that a week's file
// (a hundred megabytes and more) never freezes a window. Progress and the end arrive on the GUI
// thread as signals.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/recording_load.h"

namespace zuz::gui {

class RecordingLoader : public QObject {
    Q_OBJECT

public:
    explicit RecordingLoader(QObject* parent = nullptr) : QObject(parent) {}
    // Stops a load still running and waits for it (a piece at most).
    ~RecordingLoader() override;

    // Starts reading `path` (one load at a time; a running one is stopped first).
    void Start(const std::string& path);
    bool Running() const { return running_; }
    // The result once Finished has come.
    LoadedRecording TakeResult();

    // Read pieces of this many bytes (tests make it small to see progress).
    std::size_t pieceBytes = std::size_t(1) << 20;

signals:
    // Thousandths of the work done.
    void Progress(int permille);
    void Finished();

private:
    void Stop();
    void Load(std::string path, unsigned generation);

    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
    unsigned generation_ = 0;  // GUI thread only: which Start the queued signals belong to
    std::mutex mutex_;
    LoadedRecording result_;
};

}  // namespace zuz::gui
