#include "protocol/bus_cycle.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "protocol/frame.h"
#include "protocol/reply.h"

namespace zuz {
namespace {

// What a read reply is to its consumers: the instrument's overload mark, or a value.
ChannelEventKind ReadingKind(bool overload) {
    return overload ? ChannelEventKind::Overload : ChannelEventKind::Value;
}

}  // namespace

void BusCycle::SendRequest(std::span<const std::uint8_t> body) {
    // A reply that is already waiting (the host ran this tick before it got to the bytes: a
    // busy or stopped process) answered the request before; read now, it is credited to the
    // channel that request went to, not to the one this request goes to.
    OnBytesArrived();
    WriteRequest(body);
}

void BusCycle::WriteRequest(std::span<const std::uint8_t> body) {
    const std::vector<std::uint8_t> frame = BuildFrame(body);
    // Reset before the write, so the receiver waits for the header of this request's reply.
    receiver_.Reset();
    const int channel = std::exchange(requestChannel_, -1);
    if (!connected_ || !port_) return;
    host_.OnTraffic(TrafficKind::Request, channel);
    host_.OnRequestWritten();
    host_.OnFrameSent(frame);
    if (const long error = port_->Write(frame.data(), frame.size()); error != 0)
        host_.OnRequestWriteFailed(error);
}

void BusCycle::SendProbe(std::uint8_t address) {
    SendRequest(RequestBody(CMD_PROBE, address));
}

void BusCycle::SendRead(std::uint8_t address) {
    SendRequest(RequestBody(CMD_READ, address));
}

void BusCycle::OnBytesArrived() {
    if (!connected_ || !port_) return;  // the bytes stay in the port
    std::uint8_t chunk[kReadChunk];
    std::size_t count;
    std::size_t total = 0;
    do {
        count = 0;
        if (port_->Read(chunk, sizeof chunk, &count) != 0) count = 0;
        for (std::size_t i = 0; i < count; ++i) FeedByte(chunk[i]);
        total += count;
    } while (count == sizeof chunk && total < kDrainLimit);
}

void BusCycle::FeedByte(std::uint8_t b) {
    if (receiver_.Step(b)) CheckFrame();
}

void BusCycle::CheckFrame() {
    const bool checksumOk = receiver_.ChecksumMatches();
    {
        // The frame as it came over the line: the header the receiver waited for, then what it
        // stored.
        std::uint8_t frame[2 + FrameReceiver::kBufferSize] = {FRAME_HEADER_FIRST,
                                                              FRAME_HEADER_SECOND};
        std::copy_n(receiver_.Buffer().begin(), receiver_.Count(), frame + 2);
        host_.OnFrameReceived(std::span(frame, 2u + receiver_.Count()), checksumOk);
    }
    if (checksumOk) {
        DispatchReply();
    } else {
        host_.OnTraffic(TrafficKind::BadFrame, LastAddressedChannel());
        receiver_.Reset();
    }
}

int BusCycle::LastAddressedChannel() const {
    // A rotation index past the table can only come from a host that changed the counters by
    // hand; never address a channel that does not exist.
    if (rotationIndex_ == 0 || rotationIndex_ > kMaxChannels) return -1;
    return rotationIndex_ - 1;
}

int BusCycle::ReadReplyChannel(std::uint8_t named) {
    const unsigned inUse = std::min<unsigned>(foundCount_, kMaxChannels);
    return names_.ChannelOf(named, LastAddressedChannel(), std::span(addressTable_.data(), inUse));
}

int BusCycle::FixedModeProbeChannel(std::uint8_t address) const {
    // The probes go out once per connect, so a reply that comes after the next probe (a busy
    // machine, a slow instrument) would give its serial number and range to the wrong channel
    // until the next connect. It names its address: a channel in use with that address takes
    // it. An address that no channel has goes to the channel addressed last.
    const int last = LastAddressedChannel();
    if (last >= 0 && addressTable_[unsigned(last)] == address) return last;
    for (unsigned i = 0; i < foundCount_ && i < kMaxChannels; ++i)
        if (addressTable_[i] == address) return int(i);
    return last;
}

// A reply that comes after the next request has gone out is credited to the channel asked
// since. Its value shows there for one reading, as any reading does; a long reply brings its
// instrument's flags and range as well, which a short-form channel would then keep for good
// (its own short replies change only the value). Without names to place it, such a reply is
// told apart by what is known at the time: the channel asked before this one is still due an
// answer, and the reply carries exactly that channel's flags and range, which are not this
// channel's. The channel's own on-time replies never look like that unless its neighbour missed
// its turn and its instrument moved into the neighbour's very range at that moment.
bool BusCycle::LooksLikeLateAnswerOfPrevious(unsigned channel, const ReadReply& reply) {
    const unsigned inUse = std::min<unsigned>(foundCount_, kMaxChannels);
    if (int(channel) != LastAddressedChannel() || inUse < 2 || channel >= inUse) return false;
    // A reply that names the channel's own instrument is its own.
    if (reply.address >= 1 && reply.address <= kHighestBusAddress &&
        reply.address == addressTable_[channel])
        return false;
    const unsigned previous = (channel + inUse - 1) % inUse;
    const ChannelReading& before = host_.Channel(previous);
    // A silent instrument (stale) is not expected to answer late.
    if (!awaitingReply_[previous] || before.Stale()) return false;
    const auto carries = [&reply](const ChannelReading& c) {
        return c.Flags() == reply.flags && c.RangeCode() == reply.range;
    };
    return carries(before) && !carries(host_.Channel(channel));
}

std::optional<BusCycle::Credit> BusCycle::CreditReply(const ReadReply& reply) {
    if (finding_) return std::nullopt;  // answers no probe: a read from before finding began
    const int channel = ReadReplyChannel(reply.address);
    if (channel < 0) return std::nullopt;
    if (LooksLikeLateAnswerOfPrevious(unsigned(channel), reply)) {
        ++droppedLongReplies_;
        host_.OnTraffic(TrafficKind::Dropped, channel);
        return std::nullopt;
    }
    NoteAnswer(channel);
    Credit credit{unsigned(channel),
                  {},
                  ReadingKind(reply.value == ChannelReading::kOverload32),
                  channel != LastAddressedChannel()};
    credit.update.flags = reply.flags;
    credit.update.range = reply.range;
    credit.update.value32 = reply.value;
    return credit;
}

std::optional<BusCycle::Credit> BusCycle::CreditReply(const ShortReadReply& reply) {
    if (finding_) return std::nullopt;
    const int channel = ReadReplyChannel(reply.address);
    if (channel < 0) return std::nullopt;
    NoteAnswer(channel);
    Credit credit{unsigned(channel),
                  {},
                  ReadingKind(reply.value == ChannelReading::kOverload16),
                  channel != LastAddressedChannel()};
    credit.update.value16 = reply.value;
    return credit;
}

std::optional<BusCycle::Credit> BusCycle::CreditReply(const ProbeReply& reply) {
    int channel = -1;
    if (ProbesByTable()) {
        channel = FixedModeProbeChannel(reply.address);
    } else {
        // An instrument already in the table (its reply came twice) takes no second channel.
        for (unsigned i = 0; i < foundCount_ && i < kMaxChannels; ++i)
            if (addressTable_[i] == reply.address) return std::nullopt;
        // A late reply may add an entry beyond the channel count; one past the twentieth
        // entry has nowhere to go and is dropped.
        if (foundCount_ >= kMaxChannels) return std::nullopt;
        channel = foundCount_;
        addressTable_[foundCount_] = reply.address;
        ++foundCount_;
    }
    if (channel < 0) return std::nullopt;
    Credit credit{unsigned(channel), {}, ChannelEventKind::Identity, false, !ProbesByTable()};
    credit.update.flags = reply.flags;
    credit.update.range = reply.range;
    credit.update.serial = reply.serial;
    return credit;
}

void BusCycle::DispatchReply() {
    const ParsedReply parsed = ParseReplyBody(receiver_.Stored());
    receiver_.Reset();
    if (!parsed) return;  // not a reply the monitor acts on
    const std::optional<Credit> credit =
        std::visit([this](const auto& reply) { return CreditReply(reply); }, *parsed.reply);
    if (!credit) return;
    host_.OnTraffic(credit->givenBack ? TrafficKind::GivenBack : TrafficKind::Reply,
                    credit->scanned ? -1 : int(credit->channel));
    host_.Channel(credit->channel).Apply(credit->update);
    host_.OnChannelEvent(credit->channel, credit->kind);
}

void BusCycle::NoteAnswer(int channel) {
    missedTurns_[unsigned(channel)] = 0;
    awaitingReply_[unsigned(channel)] = false;
    answeredAt_[unsigned(channel)] = host_.Monotonic();
}

void BusCycle::MarkStale(unsigned channel) {
    host_.Channel(channel).SetStale(true);
    host_.OnChannelEvent(channel, ChannelEventKind::Stale);
}

void BusCycle::MarkOldReadingsStale() {
    if (!polling_) return;
    const unsigned inUse = std::min<unsigned>(foundCount_, kMaxChannels);
    const auto limit = std::chrono::milliseconds(
        std::max<unsigned>(kStaleAgeFloorMs, kStaleTurns * inUse * pollPeriodMs_));
    const auto now = host_.Monotonic();
    for (unsigned i = 0; i < inUse; ++i) {
        const ChannelReading& c = host_.Channel(i);
        if (c.HasReading() && !c.Stale() && now - answeredAt_[i] > limit) MarkStale(i);
    }
}

void BusCycle::ClearFreshness() {
    missedTurns_.fill(0);
    awaitingReply_.fill(false);
}

void BusCycle::BeginFinding() {
    ClearFreshness();
    polling_ = false;
    finding_ = true;
    reprobing_ = false;
    if (settings_.fixedAddressMode) {
        foundCount_ = settings_.channelCount;
        rotationIndex_ = 0;
    } else {
        // The rotation index keeps its value until the scan ends.
        nextScanAddress_ = 0;
        foundCount_ = 0;
    }
    host_.StartTimer(TIMER_SCAN, kScanPeriodMs);
}

void BusCycle::ResumeFinding() {
    if (!polling_ || foundCount_ == 0) {
        BeginFinding();
        return;
    }
    // Reply names stay trusted: the same port came back, most likely with the same controller
    // behind it (another one that names nothing ends the trust at its first reply).
    ClearFreshness();
    polling_ = false;
    finding_ = true;
    reprobing_ = true;
    rotationIndex_ = 0;
    host_.StartTimer(TIMER_SCAN, kScanPeriodMs);
}

void BusCycle::ScanStep() {
    if (ProbesByTable())
        ScanStepFixedMode();
    else
        ScanStepScanMode();
}

void BusCycle::ScanStepScanMode() {
    ++nextScanAddress_;
    if (nextScanAddress_ <= kHighestBusAddress && foundCount_ < settings_.channelCount) {
        SendProbe(nextScanAddress_);
        return;
    }
    host_.StopTimer(TIMER_SCAN);
    finding_ = false;
    if (foundCount_ > 0) {
        pollPeriodMs_ = foundCount_ == 1 ? kSinglePollPeriodMs : kPollPeriodMs;
        host_.StartTimer(TIMER_POLL, pollPeriodMs_);
        polling_ = true;
    }
    rotationIndex_ = 0;
    host_.OnFindingOver({true, foundCount_});
}

void BusCycle::ScanStepFixedMode() {
    if (rotationIndex_ < foundCount_) {
        const std::uint8_t address = addressTable_[rotationIndex_ % kMaxChannels];
        if (address >= 1 && address <= kHighestBusAddress && !Skipped(rotationIndex_)) {
            requestChannel_ = rotationIndex_;
            SendProbe(address);
        }
        ++rotationIndex_;
        return;
    }
    host_.StopTimer(TIMER_SCAN);
    finding_ = false;
    // A resumed scan-mode rotation keeps the pace the scan gave it.
    const bool single = reprobing_ && !settings_.fixedAddressMode && foundCount_ == 1;
    pollPeriodMs_ = single ? kSinglePollPeriodMs : kPollPeriodMs;
    host_.StartTimer(TIMER_POLL, pollPeriodMs_);
    polling_ = true;
    reprobing_ = false;
    rotationIndex_ = 0;
    host_.OnFindingOver({false, foundCount_});
}

void BusCycle::PollStep() {
    if (foundCount_ == 0) return;
    // What waits in the port is read first, as SendRequest does, while the channel it answered
    // is still the one addressed last: before a completed rotation is reported (and recorded),
    // and before this turn is judged (one instrument polled: it may be this channel's answer).
    OnBytesArrived();
    // A turn that comes long after the last (the process was stopped, the machine slept) finds
    // readings from before the pause: not current any more, whatever the turns say.
    MarkOldReadingsStale();
    if (rotationIndex_ >= foundCount_) {
        rotationIndex_ = 0;
        host_.OnRotationComplete();
    }
    const unsigned channel = rotationIndex_ % kMaxChannels;
    if (Skipped(channel)) {  // no address: its turn passes without a request
        ++rotationIndex_;
        return;
    }
    // The request before this one to the same channel was its last turn: unanswered, it counts
    // towards stale (a reply comes before the next request, so one turn is enough to wait).
    if (awaitingReply_[channel] && missedTurns_[channel] < 255) ++missedTurns_[channel];
    if (missedTurns_[channel] >= kStaleTurns && !host_.Channel(channel).Stale()) MarkStale(channel);
    awaitingReply_[channel] = true;
    requestChannel_ = int(channel);
    WriteRequest(RequestBody(CMD_READ, addressTable_[channel]));
    ++rotationIndex_;
}

void BusCycle::StopTimers() {
    host_.StopTimer(TIMER_SCAN);
    host_.StopTimer(TIMER_POLL);
}

}  // namespace zuz
