#include "cli/found_list.h"

namespace zuz::cli {

std::string FoundInstrumentText(unsigned channel, std::uint8_t address, const ChannelReading& c) {
    std::string text =
        "通道" + std::to_string(channel) + " 设备: 地址 " + std::to_string(unsigned(address));
    // The record keeps its placeholder ("--------") until the instrument has said who it is.
    if (c.SerialNoText().find_first_not_of('-') == std::string::npos) return text + ", 无应答";
    text += ", 序列号 " + c.SerialNoText() + ", 量程 " + c.TypeText() + " " + c.RangeText();
    if (!c.Remark().empty()) text += ", 备注 " + c.Remark();
    return text;
}

}  // namespace zuz::cli
