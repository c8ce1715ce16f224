// How long fast polling waits for a reply before it asks the next instrument.
//
//   time-out = request on the wire + longest reply on the wire + allowance
//   allowance = clamp(2 × longest turn-around of the latest kTurnaroundWindow replies + 2 ms,
//                     kFloorUs, kCeilingUs)
//
// at 10 bit times per byte (8 data bits, start and stop); the longest reply is 14 bytes (a probe
// reply or a long read reply). The turn-around is what a reply took beyond its wire times: the
// controller's and instrument's delay plus our own time to read it. Before any reply has been
// measured the allowance is kUnmeasuredUs.
//
// Why this is safe: a reply is credited to the channel asked last, so one that comes after the
// next request has gone out must never land on the next channel.
//  - Probe replies name their instrument and are credited by that name, so probing may go on
//    at the measured pace: a late one still finds its entry.
//  - Read replies are credited by name only once the controller's names have proved right
//    (ReadReplyNames). Until then the allowance is kCeilingUs, twice the monitor's 50 ms period,
//    longer than any reply that is merely slow, so that a slow reply (or a duplicate sent right
//    after its first copy) comes before the next request.
//  - Twice the longest recent turn-around, plus 2 ms for the host's own wake-up, covers the
//    spread of a controller's delay; a reply later than that is counted as a time-out, and when
//    it comes its name gives it back to its own channel.
//  - Whatever waits in the port is read before every request (BusCycle), so a host that was
//    stopped or slow credits the reply it missed to the channel it answered.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zuz {

class ReplyTimeout {
public:
    static constexpr std::int64_t kFloorUs = 3'000;
    static constexpr std::int64_t kCeilingUs = 100'000;
    static constexpr std::int64_t kUnmeasuredUs = 20'000;
    static constexpr std::int64_t kHostUs = 2'000;
    static constexpr std::size_t kTurnaroundWindow = 32;
    static constexpr std::size_t kRequestBytes = 8;
    static constexpr std::size_t kLongestReplyBytes = 14;

    explicit ReplyTimeout(std::uint32_t baud = 9600) { SetBaud(baud); }

    void SetBaud(std::uint32_t baud) { baud_ = baud == 0 ? 9600 : baud; }
    std::int64_t WireUs(std::size_t bytes) const {
        return static_cast<std::int64_t>(bytes) * 10 * 1'000'000 / baud_;
    }
    // The wire time of a request and the longest reply.
    std::int64_t TransactionWireUs() const {
        return WireUs(kRequestBytes) + WireUs(kLongestReplyBytes);
    }

    // A reply to the latest request has been read `latencyUs` after the request was written.
    void NoteReply(std::int64_t latencyUs) {
        const std::int64_t turnaround = std::max<std::int64_t>(0, latencyUs - TransactionWireUs());
        recent_[next_] = turnaround;
        next_ = (next_ + 1) % kTurnaroundWindow;
        count_ = std::min(count_ + 1, kTurnaroundWindow);
    }
    // Forget what was measured (a new connection, perhaps to another controller).
    void Forget() { count_ = next_ = 0; }

    std::int64_t AllowanceUs(bool creditedByName) const {
        if (!creditedByName) return kCeilingUs;
        if (count_ == 0) return kUnmeasuredUs;
        const std::int64_t longest = *std::max_element(recent_.begin(), recent_.begin() + count_);
        return std::clamp(2 * longest + kHostUs, kFloorUs, kCeilingUs);
    }
    // The time-out of a request whose reply is credited by name (a probe, or a read once the
    // names are trusted) or not.
    std::int64_t TimeoutUs(bool creditedByName) const {
        return TransactionWireUs() + AllowanceUs(creditedByName);
    }

private:
    std::uint32_t baud_ = 9600;
    std::array<std::int64_t, kTurnaroundWindow> recent_{};
    std::size_t next_ = 0, count_ = 0;
};

}  // namespace zuz
