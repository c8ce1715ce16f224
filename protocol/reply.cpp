#include "protocol/reply.h"

#include <array>

namespace zuz {
namespace {

// A frame body as the monitor reads it: by frame offset, 0 past the end.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> body) : body_(body) {}
    std::uint8_t At(unsigned offset) const {
        const unsigned k = offset - 2;
        return k < body_.size() ? body_[k] : 0;
    }
    std::uint16_t Le16(unsigned offset) const {
        return std::uint16_t(At(offset) | At(offset + 1) << 8);
    }
    std::uint32_t Le32(unsigned offset) const {
        return std::uint32_t(At(offset)) | std::uint32_t(At(offset + 1)) << 8 |
               std::uint32_t(At(offset + 2)) << 16 | std::uint32_t(At(offset + 3)) << 24;
    }

private:
    std::span<const std::uint8_t> body_;
};

ParsedReply Rejected(NotAReply why) {
    ParsedReply parsed;
    parsed.why = why;
    return parsed;
}

// Little-endian bytes of a 32-bit field.
std::array<std::uint8_t, 4> Le32Bytes(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

}  // namespace

ParsedReply ParseReplyBody(std::span<const std::uint8_t> body) {
    if (body.empty()) return Rejected(NotAReply::Incomplete);
    const std::size_t length = body[0];
    if (body.size() < length + 2) return Rejected(NotAReply::Incomplete);
    body = body.first(length + 2);
    const unsigned stored = body[length] * 256u + body[length + 1];
    if (FrameChecksum(body.first(length)) != stored) return Rejected(NotAReply::ChecksumWrong);

    const Fields f(body);
    ParsedReply parsed;
    switch (f.At(3)) {
        case CMD_PROBE_REPLY:
            parsed.reply = ProbeReply{f.At(5), f.At(6), f.At(7), f.Le32(8)};
            break;
        case CMD_READ_REPLY:
            parsed.reply = ReadReply{f.At(5), f.At(6), f.At(7), std::int32_t(f.Le32(8))};
            break;
        case CMD_READ_REPLY_SHORT:
            parsed.reply = ShortReadReply{f.At(5), std::int16_t(f.Le16(6))};
            break;
        default:
            return Rejected(NotAReply::UnknownCommand);
    }
    return parsed;
}

ParsedReply ParseReply(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) return Rejected(NotAReply::Incomplete);
    if (frame[0] != FRAME_HEADER_FIRST || frame[1] != FRAME_HEADER_SECOND)
        return Rejected(NotAReply::NoHeader);
    return ParseReplyBody(frame.subspan(2));
}

std::uint8_t CommandOf(const Reply& reply) {
    static constexpr std::uint8_t kCommands[] = {CMD_PROBE_REPLY, CMD_READ_REPLY,
                                                 CMD_READ_REPLY_SHORT};
    static_assert(std::variant_size_v<Reply> == std::size(kCommands));
    return kCommands[reply.index()];
}

std::vector<std::uint8_t> EncodeReply(const ProbeReply& reply) {
    const auto s = Le32Bytes(reply.serial);
    const std::uint8_t body[] = {
        10, CMD_PROBE_REPLY, 0, reply.address, reply.range, reply.flags, s[0], s[1], s[2], s[3]};
    return BuildFrame(body);
}

std::vector<std::uint8_t> EncodeReply(const ReadReply& reply) {
    const auto v = Le32Bytes(std::uint32_t(reply.value));
    const std::uint8_t body[] = {10,          CMD_READ_REPLY, 0,    reply.address, reply.range,
                                 reply.flags, v[0],           v[1], v[2],          v[3]};
    return BuildFrame(body);
}

std::vector<std::uint8_t> EncodeReply(const ShortReadReply& reply) {
    const auto v = std::uint16_t(reply.value);
    const std::uint8_t body[] = {
        6, CMD_READ_REPLY_SHORT, 0, reply.address, std::uint8_t(v), std::uint8_t(v >> 8)};
    return BuildFrame(body);
}

std::vector<std::uint8_t> EncodeReply(const Reply& reply) {
    return std::visit([](const auto& r) { return EncodeReply(r); }, reply);
}

}  // namespace zuz
