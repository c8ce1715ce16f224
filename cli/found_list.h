// The instruments found, listed once finding is over, one line each, so that a log shows what
// the logger is reading without a look at the recording's header:
//   通道1 设备: 地址 1, 序列号 20240001, 量程 DC 2V, 备注 炉温
//   通道2 设备: 地址 7, 无应答            (a fixed address that did not answer)
#pragma once

#include <cstdint>
#include <string>

#include "reading/channel_reading.h"

namespace zuz::cli {

// `channel` is 1-based; the remark is left out when there is none.
std::string FoundInstrumentText(unsigned channel, std::uint8_t address, const ChannelReading& c);

}  // namespace zuz::cli
