// Finding the instruments on the bus and reading them in an endless rotation.
//
// Two timers drive it: TIMER_SCAN sends one probe per tick until finding is over, then
// TIMER_POLL sends one read request per tick, cycling over the instruments found. Replies come
// through OnBytesArrived -> the frame receiver -> DispatchReply and land on the channel that
// was addressed last (the rotation index minus one), or, for a probe reply during a scan, on
// the next free channel. Read replies that come while finding answer no probe and go nowhere.
// Three things keep a late reply off another channel: what waits in the port is read before
// each request goes out, a read reply that names another channel's instrument goes there once
// the controller's names have proved right (ReadReplyNames), and a long reply that carries the
// range of the channel asked before, whose answer is still due, is taken for that late answer
// and dropped (see CreditReply). One request per tick; nothing is retried.
//
//   connect ──> finding (TIMER_SCAN) ──> polling (TIMER_POLL) ──> disconnect
//                      └──> found nothing (scan mode, no instrument answered)
//
// All calls on the host's one thread.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/bus_traffic.h"
#include "protocol/byte_port.h"
#include "protocol/frame_receiver.h"
#include "protocol/read_reply_names.h"
#include "protocol/reply.h"
#include "reading/channel_event.h"
#include "reading/channel_reading.h"

namespace zuz {

// The cycle's timers, kept as the monitor's own numbers, and their periods.
inline constexpr unsigned TIMER_SCAN = 18;
inline constexpr unsigned TIMER_POLL = 20;
inline constexpr unsigned kScanPeriodMs = 50;
inline constexpr unsigned kPollPeriodMs = 50;
inline constexpr unsigned kSinglePollPeriodMs = 100;

inline constexpr unsigned kMaxChannels = 20;
inline constexpr std::uint8_t kHighestBusAddress = 100;
// One read's buffer, and the most one notification reads: a line flooded with noise (a pseudo-
// terminal can deliver megabytes a second) must not keep the host from its timers, so what is
// left waits for the next notification or tick. A real line at 115200 baud brings about 600
// bytes between two ticks, far below the limit.
inline constexpr std::size_t kReadChunk = 4096;
inline constexpr std::size_t kDrainLimit = 16 * kReadChunk;
// An instrument that has not answered for this many of its poll turns is stale (its value is
// old: the panel shows it so, the recording leaves its field empty) until it answers again.
inline constexpr unsigned kStaleTurns = 3;
// A reading is also stale once it is older than kStaleTurns of its channel's turns (the
// instruments polled times the poll period) by the monotonic clock, and never before this: a
// stopped or suspended process, in which no turn passes, must not show or record a reading from
// before the pause as current, while a host that is merely busy for a moment (a loaded machine
// wakes a timer some hundred milliseconds late) keeps its readings.
inline constexpr unsigned kStaleAgeFloorMs = 1000;

// How finding ended.
struct FindingOutcome {
    bool scanned = false;  // the bus was scanned (scan mode), not probed at fixed addresses
    unsigned found = 0;    // the instruments the scan found; in fixed-address mode the channels
};

// What the cycle reports to its host. It reports facts only; the host decides what the user
// is told.
class IBusCycleHost {
public:
    virtual ~IBusCycleHost() = default;
    // TIMER_SCAN and TIMER_POLL: starting a running timer restarts it with the new period;
    // stopping one that does not run does nothing.
    virtual void StartTimer(unsigned id, unsigned periodMs) = 0;
    virtual void StopTimer(unsigned id) = 0;
    // The reading record of channel i (0..19).
    virtual ChannelReading& Channel(unsigned i) = 0;
    // Monotonic time, for the age of readings (one that counts a suspended machine's sleep). A
    // host without a clock gives one that stands still: readings then age by turns only.
    virtual std::chrono::steady_clock::time_point Monotonic() const { return {}; }
    // A poll tick has found a completed rotation, before its request goes out.
    virtual void OnRotationComplete() {}
    // Finding is over (the scan or the fixed-address probing has ended), after the scan timer
    // stopped and the poll timer started (when anything was found).
    virtual void OnFindingOver(const FindingOutcome& /*outcome*/) {}
    // Something happened to a channel's record: a checked reply has been applied to it
    // (Identity for a probe reply, Value or Overload for a read reply, by its raw value), or
    // it has just become Stale (kStaleTurns unanswered turns, or its reading too old), once
    // until it is fresh. The cycle never reports Gap: only the end of a connection makes one.
    virtual void OnChannelEvent(unsigned /*channel*/, ChannelEventKind /*kind*/) {}
    // A request is about to be written to the port (for keeping requests apart).
    virtual void OnRequestWritten() {}
    // The port did not take a request: it failed, or did not take it in time (a stalled port).
    virtual void OnRequestWriteFailed(long /*error*/) {}
    // Traffic as it happens, with the channel it concerns (-1: none).
    virtual void OnTraffic(TrafficKind /*kind*/, int /*channel*/) {}
    // For the debug trace: a request frame going to the port, and a frame the receiver has
    // completed (header, length, command, payload, checksum), before it is checked and applied.
    virtual void OnFrameSent(std::span<const std::uint8_t> /*frame*/) {}
    virtual void OnFrameReceived(std::span<const std::uint8_t> /*frame*/, bool /*checksumOk*/) {}
};

// What the user chose for the scan and poll: how many channels are shown (the scan stops at
// that many instruments) and whether the addresses come from the settings file instead of a
// scan. Set while disconnected; they hold for a whole connection.
struct BusCycleSettings {
    std::uint8_t channelCount = 2;
    bool fixedAddressMode = false;
};

// Entry i is the bus address of the instrument shown in channel i.
using BusAddressTable = std::array<std::uint8_t, kMaxChannels>;

class BusCycle {
public:
    explicit BusCycle(IBusCycleHost& host, BusCycleSettings settings = {})
        : host_(host), settings_(settings) {}

    // The port requests go to and replies come from; nullptr for none.
    void SetPort(IBytePort* port) { port_ = port; }
    void SetSettings(const BusCycleSettings& settings) { settings_ = settings; }
    // Fixed-address mode's addresses (from the settings file), before finding begins.
    void SetAddressTable(const BusAddressTable& table) { addressTable_ = table; }
    // Fixed-address mode's channels that have no usable address (the settings file's value
    // does not fit the address byte): neither probed nor polled; their turns pass without a
    // request. Set with the address table; a scan ignores it.
    void SetSkippedChannels(const std::bitset<kMaxChannels>& skipped) { skipped_ = skipped; }
    // The port is open: requests are written and replies read only while it is. A new
    // connection (perhaps to another controller) starts without trusting reply names.
    void SetConnected(bool connected) {
        if (connected && !connected_) names_.Forget();
        connected_ = connected;
    }

    // Reads what waits in the port (a reply to the request before, credited as such), builds the
    // frame, resets the receiver, and writes it while connected; a write that fails is reported
    // to the host (OnRequestWriteFailed).
    void SendRequest(std::span<const std::uint8_t> body);
    void SendProbe(std::uint8_t address);
    void SendRead(std::uint8_t address);

    // Bytes have arrived: while connected, reads the port in chunks of kReadChunk bytes through
    // the frame receiver until a read comes back short (nothing more waits) or kDrainLimit
    // bytes have been read.
    void OnBytesArrived();
    // One incoming byte through the receiver (check and dispatch included).
    void FeedByte(std::uint8_t b);
    void CheckFrame();
    // Decodes the checked frame (ParseReply), credits it to a channel by the rule above and
    // applies it there as one change (one repaint); resets the receiver whatever the frame.
    void DispatchReply();
    void ResetReceiver() { receiver_.Reset(); }

    // Connect, after the port is open and the cycle connected: the counters for scan or
    // fixed-address mode, then TIMER_SCAN. (In fixed-address mode the host reloads the address
    // table first.)
    void BeginFinding();
    // After the port has come back: probes the addresses of the channels in use again, in
    // channel order (as fixed-address mode does), then polls as before, so that every channel
    // keeps its instrument. Before the first rotation of polling had started (the port went
    // during the scan, or the scan found nothing) it is a new BeginFinding.
    void ResumeFinding();
    void ScanStep();
    void PollStep();
    // While polling: every channel in use whose reading is older than its age limit (see
    // kStaleAgeFloorMs) becomes stale now, and the host hears so. PollStep does it after reading
    // what waits in the port; the host does it before it records a row.
    void MarkOldReadingsStale();
    // Disconnect: both timers stop; counters and the address table keep their values.
    void StopTimers();

    // The state, read-only, named as the monitor's window keeps it.
    std::uint8_t ChannelCount() const { return settings_.channelCount; }
    bool FixedAddressMode() const { return settings_.fixedAddressMode; }
    bool Connected() const { return connected_; }
    std::uint8_t NextScanAddress() const { return nextScanAddress_; }
    std::uint8_t RotationIndex() const { return rotationIndex_; }
    std::uint8_t FoundCount() const { return foundCount_; }
    const BusAddressTable& AddressTable() const { return addressTable_; }
    const std::bitset<kMaxChannels>& SkippedChannels() const { return skipped_; }
    const FrameReceiver& Receiver() const { return receiver_; }
    // ResumeFinding's probing is under way (its probes go by the address table).
    bool Reprobing() const { return reprobing_; }
    // Finding is under way: from BeginFinding or ResumeFinding until it is over (read replies
    // meanwhile go to no channel).
    bool Finding() const { return finding_; }
    // The last read request sent to the channel has had no answer yet.
    bool AwaitingReply(unsigned channel) const { return awaitingReply_[channel % kMaxChannels]; }
    // Long replies taken for the late answer of the channel asked before and dropped (for debug
    // output).
    std::uint64_t DroppedLongReplies() const { return droppedLongReplies_; }
    // Read replies are credited by the instrument they name (ReadReplyNames trusts them).
    bool ReadReplyNamesTrusted() const { return names_.Trusted(); }
    // Late read replies given to the channel whose instrument they name (for debug output).
    std::uint64_t RedirectedReplies() const { return names_.Redirected(); }

private:
    // SendRequest without reading what waits first.
    void WriteRequest(std::span<const std::uint8_t> body);
    void ScanStepScanMode();
    void ScanStepFixedMode();
    // Probing by the address table (fixed-address mode, or ResumeFinding).
    bool ProbesByTable() const { return settings_.fixedAddressMode || reprobing_; }
    // A channel that gets no requests (SetSkippedChannels).
    bool Skipped(unsigned channel) const {
        return settings_.fixedAddressMode && skipped_.test(channel % kMaxChannels);
    }
    void ClearFreshness();
    void NoteAnswer(int channel);
    void MarkStale(unsigned channel);
    // The channel addressed last, or -1 when nothing was addressed in this rotation.
    int LastAddressedChannel() const;
    // The channel a read reply that names `named` is credited to (see ReadReplyNames).
    int ReadReplyChannel(std::uint8_t named);
    // A long reply on the channel addressed last that is, by all signs, the late answer of the
    // channel asked before it (see CreditReply).
    bool LooksLikeLateAnswerOfPrevious(unsigned channel, const ReadReply& reply);
    // The channel a probe reply from `address` belongs to in fixed-address mode, or -1.
    int FixedModeProbeChannel(std::uint8_t address) const;
    // A reply's channel by the crediting rule, and what the channel takes from it; nothing
    // when the reply is dropped. Keeps the address table up to date.
    struct Credit {
        unsigned channel;
        ReadingUpdate update;
        ChannelEventKind kind;
        bool givenBack = false;  // not the channel asked last: the one the reply names
        bool scanned = false;    // a scan's probe reply (its request asked no channel)
    };
    std::optional<Credit> CreditReply(const ReadReply& reply);
    std::optional<Credit> CreditReply(const ShortReadReply& reply);
    std::optional<Credit> CreditReply(const ProbeReply& reply);

    IBusCycleHost& host_;
    IBytePort* port_ = nullptr;
    BusCycleSettings settings_;
    std::uint8_t nextScanAddress_ = 0;
    std::uint8_t rotationIndex_ = 0;
    std::uint8_t foundCount_ = 0;
    BusAddressTable addressTable_{};
    std::bitset<kMaxChannels> skipped_;  // fixed-address mode only
    bool connected_ = false;
    FrameReceiver receiver_;
    // Polling has begun since the last BeginFinding (finding is over).
    bool polling_ = false;
    bool finding_ = false;
    bool reprobing_ = false;
    // Per channel: poll turns in a row without an answer, and whether the last read request
    // sent to it is still unanswered.
    std::array<std::uint8_t, kMaxChannels> missedTurns_{};
    std::array<bool, kMaxChannels> awaitingReply_{};
    // When each channel's last reading came (Monotonic), and the poll timer's period.
    std::array<std::chrono::steady_clock::time_point, kMaxChannels> answeredAt_{};
    unsigned pollPeriodMs_ = kPollPeriodMs;
    std::uint64_t droppedLongReplies_ = 0;
    ReadReplyNames names_;
    // The channel the next request written asks (OnTraffic), -1 for none (a scan's probe).
    int requestChannel_ = -1;
};

}  // namespace zuz
