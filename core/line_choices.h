// What one may choose for a bus's line and layout: the baud rates, and the channel counts.
#pragma once

#include <cstdint>

namespace zuz {

// The baud rates one may choose, and the one chosen at start.
inline constexpr unsigned kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr unsigned kDefaultBaudRate = 115200;

// The channel counts one may choose.
inline constexpr std::uint8_t kChannelCounts[] = {2, 4, 6, 8, 9, 10, 12, 15, 16, 20};
bool IsValidChannelCount(unsigned count);

}  // namespace zuz
