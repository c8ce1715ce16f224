#include "core/connection_supervisor.h"

#include <algorithm>
#include <chrono>

namespace zuz {

long ConnectionSupervisor::Open(unsigned baudRate) {
    if (const long error = host_.OpenPort(portName_); error != 0) return error;
    bus_.SetConnected(true);
    lost_ = false;
    portOpen_ = true;
    baudRate_ = baudRate;
    // Another controller, perhaps: its turn-around is measured anew.
    timeout_.SetBaud(baudRate);
    timeout_.Forget();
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

unsigned ConnectionSupervisor::ScheduledPeriodMs(unsigned periodMs) const {
    if (pace_.intervalMs == kPollPeriodMs) return periodMs;  // the monitor's own schedule
    const unsigned scaled = std::max(1u, periodMs * pace_.intervalMs / kPollPeriodMs);
    // Never sooner than a reply can come: a reply after its time-out would meet the next
    // request's channel.
    const auto timeoutMs = static_cast<unsigned>((timeout_.TimeoutUs(true) + 999) / 1000);
    return std::max(scaled, timeoutMs);
}

void ConnectionSupervisor::SetPace(const PollPace& pace) {
    const std::optional<unsigned> running = fastTimer_ ? fastTimer_ : pacer_.Running();
    if (running) StopCycleTimer(*running);
    pace_ = pace;
    if (!running) return;
    StartCycleTimer(*running, *running == TIMER_SCAN ? kScanPeriodMs : kPollPeriodMs);
    // Going fast with a scheduled request on the line: its reply may still come, and must meet
    // that request's channel, not the next one's.
    if (pace_.fast && lastRequestAt_)
        deadline_ = std::max(
            deadline_, *lastRequestAt_ + std::chrono::microseconds(timeout_.TimeoutUs(false)));
}

void ConnectionSupervisor::StartCycleTimer(unsigned id, unsigned periodMs) {
    const bool cycle = id == TIMER_SCAN || id == TIMER_POLL;
    if (cycle && pace_.fast) {
        // The first request of the timer goes out at the next turn of the host's loop.
        fastTimer_ = id;
        awaiting_ = replyCame_ = false;
        deadline_ = clock_.Monotonic();
        timers_.Start(id, 1);
        return;
    }
    const unsigned period = cycle ? ScheduledPeriodMs(periodMs) : periodMs;
    if (cycle) pacer_.Begin(id, period, clock_.Monotonic());
    timers_.Start(id, period);
}

void ConnectionSupervisor::StopCycleTimer(unsigned id) {
    if (id == TIMER_SCAN || id == TIMER_POLL) pacer_.End(id);
    if (fastTimer_ == id) {
        fastTimer_.reset();
        awaiting_ = replyCame_ = false;
    }
    timers_.Stop(id);
}

void ConnectionSupervisor::NoteRequestWritten() {
    const auto now = clock_.Monotonic();
    pacer_.NoteRequest(now);
    lastRequestAt_ = now;
    requestWritten_ = true;
}

void ConnectionSupervisor::NoteReply() {
    if (!lastRequestAt_) return;
    const auto latency = clock_.Monotonic() - *lastRequestAt_;
    timeout_.NoteReply(std::chrono::duration_cast<std::chrono::microseconds>(latency).count());
    if (awaiting_) replyCame_ = true;
}

void ConnectionSupervisor::AfterPortRead() {
    if (!fastTimer_ || !replyCame_ || lost_) return;
    // A read reply is taken as the answer to the latest request only while the controller's
    // names are trusted; until then the request's whole time-out passes first (reply_timeout.h).
    if (*fastTimer_ == TIMER_POLL && !bus_.ReadReplyNamesTrusted()) return;
    FastStep(*fastTimer_);
}

void ConnectionSupervisor::FastStep(unsigned id) {
    awaiting_ = replyCame_ = requestWritten_ = false;
    if (id == TIMER_SCAN)
        bus_.ScanStep();
    else
        bus_.PollStep();
    if (fastTimer_ != id) return;  // the step ended its timer (finding over: polling begins)
    if (!requestWritten_) {
        // A turn without a request (an address-less channel): the next one at once.
        deadline_ = clock_.Monotonic();
        timers_.Start(id, 1);
        return;
    }
    awaiting_ = true;
    const bool byName = id == TIMER_SCAN || bus_.ReadReplyNamesTrusted();
    const auto timeout = std::chrono::microseconds(timeout_.TimeoutUs(byName));
    deadline_ = *lastRequestAt_ + timeout;
    timers_.Start(
        id, static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count()));
}

void ConnectionSupervisor::OnRequestTick(unsigned id) {
    if (lost_) return;  // a tick already on its way when the port went
    if (pace_.fast) {
        if (fastTimer_ != id) return;
        // A tick that was on its way when a reply sent the next request: that request's
        // time-out is not over yet.
        const auto now = clock_.Monotonic();
        if (now < deadline_) {
            timers_.Start(
                id, static_cast<unsigned>(std::max<long long>(
                        1, std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count())));
            return;
        }
        FastStep(id);
        return;
    }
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
