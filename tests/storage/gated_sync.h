// A disk whose sync the test holds: while the gate is closed, every fdatasync of a recording
// waits until the test opens it (SetDataSyncCall). A sync that has waited kLongest opens the
// gate for good, so that code that syncs on the test's own thread fails its test instead of
// hanging it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "storage/recording_file.h"

namespace zuz::test {

class SyncGate {
public:
    static constexpr std::chrono::seconds kLongest{5};

    SyncGate() : previous_(SetDataSyncCall(&SyncGate::Sync)) { instance_ = this; }
    ~SyncGate() {
        Open();
        SetDataSyncCall(previous_);
        instance_ = nullptr;
    }
    SyncGate(const SyncGate&) = delete;
    SyncGate& operator=(const SyncGate&) = delete;

    void Close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = false;
        }
        changed_.notify_all();
    }
    // Syncs begun, and syncs done, so far.
    int Begun() const {
        const std::lock_guard lock(mutex_);
        return begun_;
    }
    int Done() const {
        const std::lock_guard lock(mutex_);
        return done_;
    }
    // Waits (at most kLongest) until a sync waits at the closed gate.
    bool WaitForHeldSync() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLongest, [this] { return held_ > 0; });
    }

private:
    static int Sync(int fd) {
        SyncGate& gate = *instance_;
        {
            std::unique_lock lock(gate.mutex_);
            ++gate.begun_;
            ++gate.held_;
            gate.changed_.notify_all();
            if (!gate.changed_.wait_for(lock, kLongest, [&] { return !gate.closed_; }))
                gate.closed_ = false;  // nobody opened it: let everything through from now on
            --gate.held_;
        }
        const int result = ::fdatasync(fd);
        const std::lock_guard lock(gate.mutex_);
        ++gate.done_;
        return result;
    }

    static inline SyncGate* instance_ = nullptr;
    DataSyncCall previous_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int begun_ = 0;
    int done_ = 0;
    int held_ = 0;
};

}  // namespace zuz::test
