/*
 * Keeps one QTimer per id, created on its first Start and parented to owner_ so the owner deletes
 * it. Stop only stops a timer; it is never removed, so PeriodMs still reports its last period.
 */
#include "gui/window_timers.h"

namespace zuz::gui {

WindowTimers::WindowTimers(QObject* owner, std::function<void(unsigned)> onTimer)
    : owner_(owner), onTimer_(std::move(onTimer)) {}

void WindowTimers::Start(unsigned id, unsigned periodMs) {
    // operator[] inserts a null entry for a new id, which the next lines fill.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(owner_);
        // The poll cadence is the bus's pace; coarse timers would let it drift by 5 %.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, owner_, [this, id] { onTimer_(id); });
    }
    timer->start(int(periodMs));
}

void WindowTimers::Stop(unsigned id) {
    if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

void WindowTimers::StopAll() {
    for (auto& entry : timers_) entry.second->stop();
}

bool WindowTimers::IsRunning(unsigned id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

int WindowTimers::PeriodMs(unsigned id) const {
    auto it = timers_.find(id);
    // A timer that was started and then stopped still reports its interval, not -1.
    return it == timers_.end() ? -1 : it->second->interval();
}

}  // namespace zuz::gui
