#include "protocol/bus_cycle.h"

#include <algorithm>

#include "protocol/frame.h"

namespace zuz {
namespace {

std::uint32_t LittleEndian32(const FrameReceiver& r, unsigned offset) {
    return std::uint32_t(r.AtOffset(offset)) | std::uint32_t(r.AtOffset(offset + 1)) << 8 |
           std::uint32_t(r.AtOffset(offset + 2)) << 16 |
           std::uint32_t(r.AtOffset(offset + 3)) << 24;
}

// Reply counts stop short of overflowing; by then the form is long settled.
void CountUp(std::uint32_t& count) {
    if (count < 0x40000000u) ++count;
}

std::uint16_t LittleEndian16(const FrameReceiver& r, unsigned offset) {
    return std::uint16_t(r.AtOffset(offset) | r.AtOffset(offset + 1) << 8);
}

}  // namespace

void BusCycle::SendRequest(std::span<const std::uint8_t> body) {
    const std::vector<std::uint8_t> frame = BuildFrame(body);
    // Reset before the write, so the receiver waits for the header of this request's reply.
    receiver.Reset();
    if (!connected || !port_) return;
    host_.OnRequestWritten();
    host_.OnFrameSent(frame);
    if (const long error = port_->Write(frame.data(), frame.size()); error != 0)
        host_.OnRequestWriteFailed(error);
}

void BusCycle::SendProbe(std::uint8_t address) {
    const std::uint8_t body[] = {0x04, CMD_PROBE, address, REQUEST_TAG};
    SendRequest(body);
}

void BusCycle::SendRead(std::uint8_t address) {
    const std::uint8_t body[] = {0x04, CMD_READ, address, REQUEST_TAG};
    SendRequest(body);
}

void BusCycle::OnBytesArrived() {
    if (!connected || !port_) return;  // the bytes stay in the port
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
    if (receiver.Step(b)) CheckFrame();
}

void BusCycle::CheckFrame() {
    const bool checksumOk = receiver.ChecksumMatches();
    {
        // The frame as it came over the line: the header the receiver waited for, then what it
        // stored.
        std::uint8_t frame[2 + FrameReceiver::kBufferSize] = {FRAME_HEADER_FIRST,
                                                              FRAME_HEADER_SECOND};
        std::copy_n(receiver.Buffer().begin(), receiver.Count(), frame + 2);
        host_.OnFrameReceived(std::span(frame, 2u + receiver.Count()), checksumOk);
    }
    if (checksumOk)
        DispatchReply();
    else
        receiver.Reset();
}

int BusCycle::LastAddressedChannel() const {
    // A rotation index past the table can only come from a host that changed the counters by
    // hand; never address a channel that does not exist.
    if (rotationIndex == 0 || rotationIndex > kMaxChannels) return -1;
    return rotationIndex - 1;
}

int BusCycle::FixedModeProbeChannel(std::uint8_t address) const {
    // The probes go out once per connect, so a reply that comes after the next probe (a busy
    // machine, a slow instrument) would give its serial number and range to the wrong channel
    // until the next connect. It names its address: a channel in use with that address takes
    // it. An address that no channel has goes to the channel addressed last.
    const int last = LastAddressedChannel();
    if (last >= 0 && addressTable[unsigned(last)] == address) return last;
    for (unsigned i = 0; i < foundCount && i < kMaxChannels; ++i)
        if (addressTable[i] == address) return int(i);
    return last;
}

int BusCycle::ApplyReadReply() {
    const int channel = LastAddressedChannel();
    if (channel < 0) return -1;
    ReplyForm& form = replyForms[unsigned(channel)];
    const bool foreign = form.AnswersShort();
    // Counted even when dropped: an instrument that really answers long, whose channel caught
    // a stray short reply first, wins its channel back.
    CountUp(form.longReplies);
    if (foreign) {
        ++droppedLongReplies;
        return -1;
    }
    const FrameReceiver& r = receiver;
    ChannelReading& c = host_.Channel(unsigned(channel));
    c.SetFlags(r.AtOffset(7));
    c.SetRange(r.AtOffset(6));
    c.SetValue32(static_cast<std::int32_t>(LittleEndian32(r, 8)));
    form.rangeFromReadReply = true;
    NoteAnswer(channel);
    return channel;
}

int BusCycle::ApplyShortReadReply() {
    const int channel = LastAddressedChannel();
    if (channel < 0) return -1;
    ReplyForm& form = replyForms[unsigned(channel)];
    CountUp(form.shortReplies);
    ChannelReading& c = host_.Channel(unsigned(channel));
    if (form.AnswersShort() && form.rangeFromReadReply && form.probed) {
        // A long reply that was not its own changed the channel's range and format: back to
        // what its instrument said when probed, so the damage lasts one poll turn at most.
        c.SetFlags(form.probeFlags);
        c.SetRange(form.probeRange);
        form.rangeFromReadReply = false;
    }
    c.SetValue16(static_cast<std::int16_t>(LittleEndian16(receiver, 6)));
    NoteAnswer(channel);
    return channel;
}

int BusCycle::ApplyProbeReply() {
    const FrameReceiver& r = receiver;
    int channel = -1;
    if (ProbesByTable()) {
        channel = FixedModeProbeChannel(r.AtOffset(5));
    } else {
        const std::uint8_t address = r.AtOffset(5);
        // An instrument already in the table (its reply came twice) takes no second channel.
        for (unsigned i = 0; i < foundCount && i < kMaxChannels; ++i)
            if (addressTable[i] == address) return -1;
        // A late reply may add an entry beyond the channel count; one past the twentieth
        // entry has nowhere to go and is dropped.
        if (foundCount >= kMaxChannels) return -1;
        channel = foundCount;
        addressTable[foundCount] = address;
        ++foundCount;
    }
    if (channel < 0) return -1;
    ChannelReading& c = host_.Channel(unsigned(channel));
    c.SetFlags(r.AtOffset(7));
    c.SetRange(r.AtOffset(6));
    c.SetSerialNo(LittleEndian32(r, 8));
    ReplyForm& form = replyForms[unsigned(channel)];
    form = ReplyForm{};
    form.probed = true;
    form.probeFlags = r.AtOffset(7);
    form.probeRange = r.AtOffset(6);
    return channel;
}

void BusCycle::DispatchReply() {
    const std::uint8_t command = receiver.AtOffset(3);
    int channel = -1;
    switch (command) {
        case CMD_READ_REPLY:
            channel = ApplyReadReply();
            break;
        case CMD_PROBE_REPLY:
            channel = ApplyProbeReply();
            break;
        case CMD_READ_REPLY_SHORT:
            channel = ApplyShortReadReply();
            break;
        default:
            break;
    }
    receiver.Reset();
    if (channel >= 0) host_.OnChannelUpdated(unsigned(channel), command);
}

void BusCycle::NoteAnswer(int channel) {
    missedTurns[unsigned(channel)] = 0;
    awaitingReply[unsigned(channel)] = false;
}

void BusCycle::ClearFreshness() {
    missedTurns.fill(0);
    awaitingReply.fill(false);
}

void BusCycle::BeginFinding() {
    replyForms.fill(ReplyForm{});
    ClearFreshness();
    polling = false;
    reprobing = false;
    if (fixedAddressMode) {
        foundCount = channelCount;
        rotationIndex = 0;
    } else {
        // The rotation index keeps its value until the scan ends.
        nextScanAddress = 0;
        foundCount = 0;
    }
    host_.StartTimer(TIMER_SCAN, kScanPeriodMs);
}

void BusCycle::ResumeFinding() {
    if (!polling || foundCount == 0) {
        BeginFinding();
        return;
    }
    replyForms.fill(ReplyForm{});
    ClearFreshness();
    polling = false;
    reprobing = true;
    rotationIndex = 0;
    host_.StartTimer(TIMER_SCAN, kScanPeriodMs);
}

void BusCycle::ScanStep() {
    if (ProbesByTable())
        ScanStepFixedMode();
    else
        ScanStepScanMode();
}

void BusCycle::ScanStepScanMode() {
    ++nextScanAddress;
    if (nextScanAddress <= kHighestBusAddress && foundCount < channelCount) {
        SendProbe(nextScanAddress);
        return;
    }
    host_.StopTimer(TIMER_SCAN);
    if (foundCount > 0) {
        host_.StartTimer(TIMER_POLL, foundCount == 1 ? kSinglePollPeriodMs : kPollPeriodMs);
        polling = true;
    }
    rotationIndex = 0;
    host_.OnFindingOver({true, foundCount});
}

void BusCycle::ScanStepFixedMode() {
    if (rotationIndex < foundCount) {
        const std::uint8_t address = addressTable[rotationIndex % kMaxChannels];
        if (address >= 1 && address <= kHighestBusAddress) SendProbe(address);
        ++rotationIndex;
        return;
    }
    host_.StopTimer(TIMER_SCAN);
    // A resumed scan-mode rotation keeps the pace the scan gave it.
    const bool single = reprobing && !fixedAddressMode && foundCount == 1;
    host_.StartTimer(TIMER_POLL, single ? kSinglePollPeriodMs : kPollPeriodMs);
    polling = true;
    reprobing = false;
    rotationIndex = 0;
    host_.OnFindingOver({false, foundCount});
}

void BusCycle::PollStep() {
    if (foundCount == 0) return;
    if (rotationIndex >= foundCount) {
        rotationIndex = 0;
        host_.OnRotationComplete();
    }
    const unsigned channel = rotationIndex % kMaxChannels;
    // The request before this one to the same channel was its last turn: unanswered, it counts
    // towards stale (a reply comes before the next request, so one turn is enough to wait).
    if (awaitingReply[channel] && missedTurns[channel] < 255) ++missedTurns[channel];
    if (missedTurns[channel] >= kStaleTurns && !host_.Channel(channel).Stale()) {
        host_.Channel(channel).SetStale(true);
        host_.OnChannelStale(channel);
    }
    awaitingReply[channel] = true;
    SendRead(addressTable[channel]);
    ++rotationIndex;
}

void BusCycle::StopTimers() {
    host_.StopTimer(TIMER_SCAN);
    host_.StopTimer(TIMER_POLL);
}

}  // namespace zuz
