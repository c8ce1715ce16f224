// One bus's connection: the port opened and set up, a port that has gone, reopening it once a
// second, and the pace of the requests. It knows the port's state and the timers that go with
// it; what a step means for the rest of the monitor (the status line, the recording, the
// channels' events) the core decides around each call (core/monitor_core.cpp).
//
// Call on the host's one thread only.
#pragma once

#include <optional>
#include <string>

#include "core/host.h"
#include "core/monitor_host.h"
#include "core/request_pacer.h"
#include "protocol/bus_cycle.h"
#include "protocol/reply_timeout.h"

namespace zuz {

// How the requests are paced. By default the monitor's schedule: one request per tick of the
// scan and poll timers, every 50 ms. A paced schedule scales those periods to `intervalMs`
// (the single instrument's 100 ms to twice it), but never below the reply time-out measured so
// far (protocol/reply_timeout.h). Fast: the next request goes out as soon as the reply to the
// current one has been read, or after the reply time-out when none came; the timer then only
// keeps that time-out, and a reply that comes in time cancels it by sending the next request.
struct PollPace {
    bool fast = false;
    unsigned intervalMs = kPollPeriodMs;  // 1..1000; kPollPeriodMs is the monitor's schedule
};

class ConnectionSupervisor {
public:
    // `timers`: the session's, where TIMER_SCAN, TIMER_POLL and TIMER_RECONNECT run.
    ConnectionSupervisor(IMonitorHost& host, const IClock& clock, BusCycle& bus,
                         SessionTimers timers)
        : host_(host), clock_(clock), bus_(bus), timers_(timers) {}
    ConnectionSupervisor(const ConnectionSupervisor&) = delete;
    ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

    // The port's name, and whether a lost port is reopened by it (on by default).
    void SetPortName(const std::string& name) { portName_ = name; }
    const std::string& PortName() const { return portName_; }
    void SetReconnect(bool on) { reconnect_ = on; }
    bool Reconnects() const { return reconnect_; }

    // Opens the port by its name and sets it up at baudRate; on success the bus is connected
    // and the host shows it. 0, or the host's error code (IMonitorHost::OpenPort).
    long Open(unsigned baudRate);
    // Ends the connection: the requests and the retrying stop, the host shows it and the port
    // closes (if the host holds it open). The bus is not connected afterwards.
    void Close();

    // The port is gone while connected: true the first time (the requests stop then), false when
    // there is no connection or the loss is known already.
    bool MarkLost();
    // After a loss has been said: with reconnecting on, the port is let go and tried again once
    // a second (TryReopen at each TIMER_RECONNECT).
    void RetryAfterLoss();
    enum class Reopen { NotLost, StillAway, Reopened };
    // One try: a port that opens is set up again with the connection's baud rate, its receiver
    // emptied and shown as connected; the retrying ends then, and with the connection.
    Reopen TryReopen();
    // From MarkLost until the port is back or the next Open (after Close too: nothing from a
    // lost port counts, not even a notification still on its way).
    bool Lost() const { return lost_; }

    // Request pacing. The bus cycle starts and stops its scan and poll timers here, and every
    // tick of one comes to OnRequestTick: the one place that decides whether the tick's request
    // goes now and when the next tick comes (RequestPacer). Nothing goes to a lost port.
    void StartCycleTimer(unsigned id, unsigned periodMs);
    void StopCycleTimer(unsigned id);
    void NoteRequestWritten();
    void OnRequestTick(unsigned id);

    // The pace of the requests. Changed while a scan or poll timer runs, the timer starts again
    // under the new pace, and a request still unanswered keeps its time-out first.
    void SetPace(const PollPace& pace);
    const PollPace& Pace() const { return pace_; }
    // A reply to the latest request has been credited to the channel it asked: its time is
    // measured for the reply time-out, and in fast mode the next request is due.
    void NoteReply();
    // After the port has been read (a notification, not a tick): in fast mode the next request
    // goes out now when the reply to the current one has come.
    void AfterPortRead();
    // The time-out fast mode gives a request now (µs), by whether its reply is credited by name.
    std::int64_t ReplyTimeoutUs(bool creditedByName) const {
        return timeout_.TimeoutUs(creditedByName);
    }

private:
    IMonitorHost& host_;
    const IClock& clock_;
    BusCycle& bus_;
    SessionTimers timers_;
    std::string portName_;
    bool reconnect_ = true;
    bool lost_ = false;         // said once per loss
    bool portOpen_ = false;     // the host holds the port open
    unsigned baudRate_ = 9600;  // the connection's, for reopening
    RequestPacer pacer_;

    // A scheduled timer's period under the chosen pace.
    unsigned ScheduledPeriodMs(unsigned periodMs) const;
    // Fast mode: the timer's step, and the time-out of the request it sent.
    void FastStep(unsigned id);
    PollPace pace_;
    ReplyTimeout timeout_;
    std::optional<RequestPacer::TimePoint> lastRequestAt_;
    std::optional<unsigned> fastTimer_;   // the scan or poll timer that runs in fast mode
    RequestPacer::TimePoint deadline_{};  // fast: when the current request's time-out ends
    bool requestWritten_ = false;         // fast: the step wrote a request
    bool awaiting_ = false;               // fast: the current request's reply has not come
    bool replyCame_ = false;              // fast: it has come; the next request is due
};

}  // namespace zuz
