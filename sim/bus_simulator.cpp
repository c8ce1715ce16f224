/*
 * Rebuilds the monitor's bytes into eight-byte requests, answers each from the addressed
 * instrument, and turns each reply into timed pieces after applying the planned faults. OnBytes
 * keeps the partial request and the request side's line time between calls. Answer keeps the reply
 * side's line time, so replies queue behind one another. Every interval and count also goes to the
 * ledger.
 */
#include "sim/bus_simulator.h"

#include <algorithm>
#include <set>

#include "protocol/frame.h"

namespace zuz::sim {
namespace {

constexpr std::size_t kRequestSize = 8;
constexpr std::uint8_t kRequestLength = 4;

void AddNote(std::string& note, const char* word) {
    if (!note.empty()) note += ',';
    note += word;
}

}  // namespace

// A baud of 0 falls back to 115200, which keeps TransmitUs from dividing by zero.
BusSimulator::BusSimulator(const BusConfig& config)
    : silences_(config.silences),
      shape_(config.faultShape),
      baud_(config.baud == 0 ? 115200 : config.baud),
      faults_(config.faults, DeriveSeed(config.seed, 0)) {
    // Each instrument gets its own derived seed, 1000 plus its address, apart from the faults'
    // seed 0. If an address repeats, try_emplace keeps the first instrument.
    for (const auto& in : config.instruments)
        instruments_.try_emplace(in.address, in, DeriveSeed(config.seed, 1000 + in.address));
}

std::int64_t BusSimulator::TransmitUs(std::size_t bytes) const {
    // Ten bit times a byte, truncated: 8 bytes at 115200 baud are 80,000,000 / 115200 = 694 us.
    return static_cast<std::int64_t>(bytes) * 10 * 1'000'000 / baud_;
}

Instrument* BusSimulator::Find(std::uint8_t address) {
    const auto it = instruments_.find(address);
    return it == instruments_.end() ? nullptr : &it->second;
}

std::vector<SimOutput> BusSimulator::OnBytes(const std::uint8_t* data, std::size_t size,
                                             std::int64_t nowUs) {
    std::vector<SimOutput> out;
    // Bytes written while earlier ones are still on the wire start after them. Written at 1000 us
    // with the line busy until 1500 us, they start at 1500.
    const std::int64_t wireStart = std::max(nowUs, requestLineFreeUs_);
    requestLineFreeUs_ = wireStart + TransmitUs(size);
    ledger_.Carry(false, size, wireStart, requestLineFreeUs_);
    for (std::size_t i = 0; i < size; ++i) {
        pending_.push_back(data[i]);
        // Slide over the bytes until they start a well-formed request; at most 8 are kept.
        while (!pending_.empty()) {
            const std::size_t n = pending_.size();
            // Each prefix is checked as soon as its bytes exist, so a wrong header or length byte
            // is rejected at once. Only at eight bytes is the checksum over bytes 2 to 5 compared
            // with bytes 6 and 7, high byte first.
            const bool bad = pending_[0] != FRAME_HEADER_FIRST ||
                             (n >= 2 && pending_[1] != FRAME_HEADER_SECOND) ||
                             (n >= 3 && pending_[2] != kRequestLength) ||
                             (n == kRequestSize &&
                              FrameChecksum(std::span(pending_).subspan(2, kRequestLength)) !=
                                  ((pending_[6] << 8) | pending_[7]));
            if (bad) {
                // Dropping one byte and re-checking the rest finds a request that starts inside a
                // rejected one.
                pending_.erase(pending_.begin());
                ++counters_.skippedBytes;
                continue;
            }
            if (n == kRequestSize) {
                // endUs counts only up to this request's last byte in the write: a 16-byte write
                // holding two requests ends the first at wireStart plus TransmitUs(8).
                SimRequest request{nowUs, {}, wireStart + TransmitUs(i + 1)};
                std::copy(pending_.begin(), pending_.end(), request.frame.begin());
                pending_.clear();
                ++counters_.requests;
                ledger_.Request();
                if (observer_) observer_(request);
                Answer(request, out);
            }
            break;
        }
    }
    return out;
}

bool BusSimulator::Silenced(std::uint8_t address, std::int64_t atUs) const {
    for (const Silence& s : silences_)
        if (s.address == address && atUs >= s.fromUs && atUs < s.untilUs) return true;
    return false;
}

void BusSimulator::Answer(const SimRequest& request, std::vector<SimOutput>& out) {
    Instrument* instrument = Find(request.Address());
    const std::uint8_t command = request.Command();
    if (!instrument || (command != CMD_PROBE && command != CMD_READ)) {
        ++counters_.unanswered;
        return;
    }
    // Silence is tested at the read time, over a half-open interval, before the reply is built, so
    // it does not advance the instrument's reading. A noReply draw comes after and does use one
    // up.
    if (Silenced(request.Address(), request.atUs)) {
        ++counters_.silenced;
        return;
    }
    std::vector<std::uint8_t> frame =
        command == CMD_PROBE ? instrument->ProbeReply() : instrument->ReadReply(request.atUs);
    const FaultDecision d = faults_.Decide();
    if (d.noReply) {
        ++counters_.noReply;
        return;
    }
    ++counters_.replies;
    SimRng& rng = faults_.Rng();
    std::string note;
    if (d.badChecksum) {
        // Adds one to the frame's last byte, wrapping 0xFF to 0x00.
        ++frame.back();
        ++counters_.badChecksum;
        AddNote(note, "bad-checksum");
    }
    std::vector<std::uint8_t> bytes;
    if (d.garbage) {
        const auto count = rng.Between(1, 6);
        for (std::int64_t i = 0; i < count; ++i) {
            // Never 0x55: after a stray 0xAA it would open a frame too early.
            auto b = static_cast<std::uint8_t>(rng.Between(0, 0xFE));
            // Moving values at or above FRAME_HEADER_SECOND up by one skips exactly that value.
            if (b >= FRAME_HEADER_SECOND) ++b;
            bytes.push_back(b);
        }
        ++counters_.garbage;
        AddNote(note, "garbage");
    }
    bytes.insert(bytes.end(), frame.begin(), frame.end());

    // Example: a request ending at 10,000 us, to an instrument with a 2,000 us delay, starts at
    // 12,000 us, or later if the previous reply holds the line.
    std::int64_t start =
        std::max(request.endUs + instrument->Config().responseDelayUs, lineFreeUs_);
    if (d.delayed) {
        start += shape_.lateUs;
        ++counters_.delayed;
        AddNote(note, "delayed");
    }
    std::int64_t end = start;
    if (d.split) {
        ++counters_.split;
        // Cuts are distinct points from 1 to size - 1 and there are at most size pieces, so every
        // piece gets a byte; adding size closes the last piece.
        const auto pieces =
            static_cast<std::size_t>(rng.Between(2, std::min<std::int64_t>(4, bytes.size())));
        std::set<std::size_t> cuts;
        while (cuts.size() < pieces - 1)
            cuts.insert(static_cast<std::size_t>(rng.Between(1, bytes.size() - 1)));
        cuts.insert(bytes.size());
        std::size_t from = 0, index = 0;
        for (std::size_t to : cuts) {
            if (index > 0)
                end += rng.Between(1000, std::max<std::int64_t>(1000, shape_.splitGapMaxUs));
            end += TransmitUs(to - from);
            std::string pieceNote = note;
            AddNote(pieceNote, "split");
            pieceNote += ' ' + std::to_string(++index) + '/' + std::to_string(pieces);
            out.push_back({end, {bytes.begin() + from, bytes.begin() + to}, pieceNote});
            ledger_.Carry(true, to - from, end - TransmitUs(to - from), end);
            from = to;
        }
    } else {
        end += TransmitUs(bytes.size());
        out.push_back({end, bytes, note});
        ledger_.Carry(true, bytes.size(), start, end);
    }
    // A split reply still counts as one reply.
    ledger_.Reply();
    if (d.duplicate) {
        ++counters_.duplicate;
        // The copy follows right behind the last byte and is always sent whole. Its note keeps the
        // earlier faults but not "split", for example "bad-checksum,duplicate".
        end += TransmitUs(bytes.size());
        AddNote(note, "duplicate");
        out.push_back({end, bytes, note});
        ledger_.Carry(true, bytes.size(), end - TransmitUs(bytes.size()), end);
        ledger_.Reply();
    }
    // A late reply does not hold up the replies to later requests.
    if (!d.delayed) lineFreeUs_ = end;
}

}  // namespace zuz::sim
