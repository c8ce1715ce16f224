/*
 * Builds outgoing frames: BuildFrame puts the two header bytes before the body's first L bytes and
 * appends their FrameChecksum, high byte first; RequestBody supplies the four-byte request body
 * that BuildRequestFrame frames.
 */
#include "protocol/frame.h"

namespace zuz {

std::uint16_t FrameChecksum(std::span<const std::uint8_t> summed) {
    unsigned sum = 0;
    for (std::uint8_t b : summed) sum += b;
    return static_cast<std::uint16_t>(sum);
}

std::vector<std::uint8_t> BuildFrame(std::span<const std::uint8_t> body) {
    // An empty body gives L = 0, so the frame is only the header and a zero checksum.
    const std::size_t length = body.empty() ? 0 : body[0];
    const auto summed = body.first(length);
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 4);
    frame.push_back(FRAME_HEADER_FIRST);
    frame.push_back(FRAME_HEADER_SECOND);
    frame.insert(frame.end(), summed.begin(), summed.end());
    const std::uint16_t sum = FrameChecksum(summed);
    // Example: body 04 FE 01 80 sums to 0x183, sent as 01 then 83.
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return frame;
}

std::array<std::uint8_t, 4> RequestBody(std::uint8_t command, std::uint8_t address) {
    return {0x04, command, address, REQUEST_TAG};
}

std::vector<std::uint8_t> BuildRequestFrame(std::uint8_t command, std::uint8_t address) {
    return BuildFrame(RequestBody(command, address));
}

}  // namespace zuz
