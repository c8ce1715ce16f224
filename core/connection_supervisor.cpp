#include "core/connection_supervisor.h"

namespace zuz {

long ConnectionSupervisor::Open(unsigned baudRate) {
    if (const long error = host_.OpenPort(portName_); error != 0) return error;
    bus_.SetConnected(true);
    lost_ = false;
    portOpen_ = true;
    baudRate_ = baudRate;
    host_.SetupPort(baudRate_);
    host_.ShowConnectionState(true);
    return 0;
}

void ConnectionSupervisor::Close() {
    bus_.StopTimers();
    timers_.Stop(TIMER_RECONNECT);  // the user's Disconnect ends the retrying
    host_.ShowConnectionState(false);
    // Cleared before the port closes, so a notification still queued is ignored.
    bus_.SetConnected(false);
    if (portOpen_) host_.ClosePort();
    portOpen_ = false;
}

bool ConnectionSupervisor::MarkLost() {
    if (!bus_.Connected() || lost_) return false;
    lost_ = true;
    bus_.StopTimers();
    return true;
}

void ConnectionSupervisor::RetryAfterLoss() {
    if (!reconnect_ || !bus_.Connected()) return;
    // Let go of the device: an adapter that comes back may be a new device under the name.
    host_.ClosePort();
    portOpen_ = false;
    timers_.Start(TIMER_RECONNECT, kReconnectPeriodMs);
}

ConnectionSupervisor::Reopen ConnectionSupervisor::TryReopen() {
    if (!bus_.Connected() || !lost_) {
        timers_.Stop(TIMER_RECONNECT);
        return Reopen::NotLost;
    }
    // Quiet: a port that is still away is tried again at the next tick, without a status line.
    if (host_.OpenPort(portName_) != 0) return Reopen::StillAway;
    timers_.Stop(TIMER_RECONNECT);
    portOpen_ = true;
    lost_ = false;
    host_.SetupPort(baudRate_);
    bus_.ResetReceiver();
    host_.ShowConnectionState(true);
    return Reopen::Reopened;
}

void ConnectionSupervisor::StartCycleTimer(unsigned id, unsigned periodMs) {
    if (id == TIMER_SCAN || id == TIMER_POLL) pacer_.Begin(id, periodMs, clock_.Monotonic());
    timers_.Start(id, periodMs);
}

void ConnectionSupervisor::StopCycleTimer(unsigned id) {
    if (id == TIMER_SCAN || id == TIMER_POLL) pacer_.End(id);
    timers_.Stop(id);
}

void ConnectionSupervisor::OnRequestTick(unsigned id) {
    if (lost_) return;  // a tick already on its way when the port went
    const auto now = clock_.Monotonic();
    const bool running = pacer_.Runs(id);
    if (const auto wait = pacer_.HoldBack(now)) {
        // Too soon after the last request: this tick sends nothing and comes again when the
        // gap is over. (A tick of a timer that no longer runs just ends here.)
        if (running) timers_.Start(id, *wait);
        return;
    }
    if (id == TIMER_SCAN)
        bus_.ScanStep();
    else
        bus_.PollStep();
    // The step may have stopped its timer (the end of finding starts the poll timer instead).
    if (running && pacer_.Runs(id)) timers_.Start(id, pacer_.NextDelayMs(now));
}

}  // namespace zuz
