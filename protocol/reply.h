// The replies of the master controller as values: decoding a frame into one, and the frame
// bytes of each reply form (for the simulator, the tests and the benchmarks).
//
//   CMD_PROBE_REPLY       F5  4: 0, 5: address, 6: range, 7: flags, 8-11: serial (uint32 LE)
//   CMD_READ_REPLY        E2  4: 0, 5: address, 6: range, 7: flags, 8-11: value (int32 LE)
//   CMD_READ_REPLY_SHORT  F6  4: 0, 5: address, 6-7: value (int16 LE)
//
// The monitor reads the fields at these fixed offsets whatever the length byte says: a field
// past the end of the frame reads as 0, and one that overlaps the checksum reads the checksum's
// bytes (a short reply with L = 4 takes its value from its own checksum). ParseReply keeps to
// that, so that decoding is the same whether the bytes come from a whole frame or from the
// frame receiver. Offsets 4 and 5 are not read by the monitor; the encoders put 0 and the
// instrument's address there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "protocol/frame.h"

namespace zuz {

struct ProbeReply {
    std::uint8_t address = 0;
    std::uint8_t range = 0;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    bool operator==(const ProbeReply&) const = default;
};

struct ReadReply {
    std::uint8_t address = 0;
    std::uint8_t range = 0;
    std::uint8_t flags = 0;
    std::int32_t value = 0;
    bool operator==(const ReadReply&) const = default;
};

struct ShortReadReply {
    std::uint8_t address = 0;
    std::int16_t value = 0;
    bool operator==(const ShortReadReply&) const = default;
};

using Reply = std::variant<ProbeReply, ReadReply, ShortReadReply>;

// Why a span of bytes is not a reply.
enum class NotAReply {
    Incomplete,      // fewer bytes than the header and length byte promise
    NoHeader,        // a whole frame that does not start with AA 55
    ChecksumWrong,   // the two bytes after the summed ones are not their sum
    UnknownCommand,  // a sound frame, but no reply the monitor acts on (a request, say)
};

// The decoded reply, or why there is none.
struct ParsedReply {
    std::optional<Reply> reply;
    NotAReply why = NotAReply::Incomplete;  // meaningful only without a reply
    explicit operator bool() const { return reply.has_value(); }
};

// Decodes one whole frame (AA 55 L command payload sum-hi sum-lo); bytes after the frame's
// end are ignored. Pure: no state, no allocation.
ParsedReply ParseReply(std::span<const std::uint8_t> frame);
// The same for a frame without its two header bytes (from the length byte through the
// checksum), as the frame receiver stores it.
ParsedReply ParseReplyBody(std::span<const std::uint8_t> body);

// The command byte of a reply.
std::uint8_t CommandOf(const Reply& reply);

// The whole frame of a reply, offset 4 zero; the forms' usual lengths (L = 10, 10 and 6).
std::vector<std::uint8_t> EncodeReply(const ProbeReply& reply);
std::vector<std::uint8_t> EncodeReply(const ReadReply& reply);
std::vector<std::uint8_t> EncodeReply(const ShortReadReply& reply);
std::vector<std::uint8_t> EncodeReply(const Reply& reply);

// The whole frame of a probe or read request for a bus address.
inline std::vector<std::uint8_t> EncodeProbeRequest(std::uint8_t address) {
    return BuildRequestFrame(CMD_PROBE, address);
}
inline std::vector<std::uint8_t> EncodeReadRequest(std::uint8_t address) {
    return BuildRequestFrame(CMD_READ, address);
}

}  // namespace zuz
