// The host services that the monitoring core and its hosts share: timers, the clock and
// message boxes (the window, the headless logger and the tests each provide them). All calls
// come on the host's one thread. IMonitorHost (core/monitor_host.h) builds on these.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sys/boot_clock.h"

namespace zuz {

// The recording's timer, kept as the monitor's own number (the bus cycle's TIMER_SCAN and
// TIMER_POLL are in protocol/bus_cycle.h).
inline constexpr unsigned TIMER_RECORD = 17;
// Reopening a lost port, once a second (ours; the others are the monitor's own numbers).
inline constexpr unsigned TIMER_RECONNECT = 21;
inline constexpr unsigned kReconnectPeriodMs = 1000;

class ITimerHost {
public:
    virtual ~ITimerHost() = default;
    // Starting a running timer restarts it with the new period.
    virtual void StartTimer(unsigned id, unsigned periodMs) = 0;
    // Stopping a timer that does not run does nothing.
    virtual void StopTimer(unsigned id) = 0;
};

// A session's own timer numbers on its host's timers: the session's base (SessionConfig) is
// added, so that the timers of two sessions on one host never meet.
class SessionTimers {
public:
    SessionTimers(ITimerHost& host, unsigned base) : host_(host), base_(base) {}
    void Start(unsigned id, unsigned periodMs) { host_.StartTimer(base_ + id, periodMs); }
    void Stop(unsigned id) { host_.StopTimer(base_ + id); }

private:
    ITimerHost& host_;
    unsigned base_;
};

// Wall-clock time, for the status line and the recording, and monotonic time, for keeping
// requests apart and for the age of readings. Tests give a fake one.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // By default the wall clock read as monotonic time, so that a fake clock fakes both.
    virtual std::chrono::steady_clock::time_point Monotonic() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                Now().time_since_epoch()));
    }
};

class SystemClock final : public IClock {
public:
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::now();
    }
    // Not moved by a change of the system's time; goes on while the machine sleeps.
    std::chrono::steady_clock::time_point Monotonic() const override { return BootClockNow(); }
};

// Message boxes that the monitor shows; a host answers them at once (a test) or asks a person.
enum class MessageIcon { Warning, Information, None };
class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
};

}  // namespace zuz
