/*
 * Builds the Chinese UTF-8 texts of the status line and message boxes from counts, paths, bus
 * figures, alarm events and settings-file faults. Each function returns a new string except
 * AlarmCauseText, which returns a literal. AlarmEventText builds on AlarmCauseText and
 * AlarmValueText, and BusStatisticsText builds on BusLatencyText. Storage's own wording comes in
 * through AppendFailureReason and SettingsSectionName.
 */
#include "core/monitor_texts.h"

#include <cstdio>

#include "core/alarm_log.h"

namespace zuz {

std::string SettingsWriteText(int keysNotStored) {
    // One message for the one write, however many keys it lost.
    return keysNotStored > 0 ? "写入配置出错！" : "写入配置成功！";
}

std::string RecordingBesideText(const std::string& path) {
    return "存储文件路径已被占用，改存入: " + path;
}

std::string ScanOverText(unsigned found) {
    return found > 0 ? "查找到 " + std::to_string(found) + " 个设备" : "未查找到有效设备";
}

// The failure text is joined to the rest with no separator. The addresses are joined by commas
// with no spaces, so {3,7} gives "…: 3,7". Each uint8_t is promoted to an integer before
// to_string, so it prints as a number and not as a character.
std::string KeptAddressesText(const std::string& failure, std::span<const std::uint8_t> probed) {
    std::string text = failure + "按原有地址扫描: ";
    if (probed.empty()) return text + "无";
    for (std::size_t i = 0; i < probed.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(probed[i]);
    return text;
}

std::string DroppedRepliesText(std::uint64_t count) {
    return "已丢弃错位的读数回复 " + std::to_string(count) + " 条";
}

std::string RedirectedRepliesText(std::uint64_t count) {
    return "已按地址归位迟到的读数回复 " + std::to_string(count) + " 条";
}

std::string BusLatencyText(const BusTrafficSnapshot& f) {
    // snprintf never writes past these 96 bytes and always ends the string there. Each figure gets
    // one decimal, so 2.14 prints as "2.1", and "%%" prints a single percent sign.
    char latency[96];
    std::snprintf(latency, sizeof latency,
                  "回复延迟 中位 %.1f 毫秒 / 99%% %.1f 毫秒, 每秒 %.1f 个读数", f.latencyMedianMs,
                  f.latency99Ms, f.readingsPerSecond);
    return latency;
}

std::string BusStatisticsText(const BusTrafficSnapshot& f) {
    const std::string latency = BusLatencyText(f);
    // The counters come from the snapshot's total rather than from any single channel.
    const ChannelTraffic& t = f.total;
    return "总线统计: 请求 " + std::to_string(t.requests) + " 次, 回复 " +
           std::to_string(t.replies) + " 次, 超时 " + std::to_string(t.timeouts) + " 次, 坏帧 " +
           std::to_string(t.badFrames) + " 个, 归位回复 " + std::to_string(t.givenBack) + " 条, " +
           latency;
}

// None, and any value outside the listed cases, gives "". The caller can therefore append the
// result without a check.
const char* AlarmCauseText(AlarmCause cause) {
    switch (cause) {
        case AlarmCause::Low:
            return "超下限";
        case AlarmCause::High:
            return "超上限";
        case AlarmCause::Overload:
            return "过载";
        case AlarmCause::NoData:
            return "无数据";
        case AlarmCause::None:
            break;
    }
    return "";
}

std::string AlarmLimitsWriteFailureText() {
    return "报警限值未能写入配置文件！";
}

std::string AlarmEventText(unsigned channel, const AlarmEvent& event, const std::string& unit) {
    std::string text = "通道" + std::to_string(channel) + " ";
    switch (event.kind) {
        case AlarmEventKind::Raised:
            text += "报警";
            break;
        case AlarmEventKind::Cleared:
            text += "报警解除";
            break;
        case AlarmEventKind::Acknowledged:
            // Who acknowledges knows the numbers.
            return text + "报警确认: " + AlarmCauseText(event.cause);
    }
    text += std::string(": ") + AlarmCauseText(event.cause);
    std::string details;
    if (const std::string value = AlarmValueText(event.value); !value.empty())
        details = "值 " + value + " " + unit;
    if (const std::string limit = AlarmValueText(event.limit); !limit.empty()) {
        if (!details.empty()) details += ", ";
        details += (event.cause == AlarmCause::Low ? "下限 " : "上限 ") + limit + " " + unit;
    }
    return details.empty() ? text : text + " (" + details + ")";
}

std::string AlarmKeyFaultText(const AlarmKeyFault& fault) {
    return "报警限值无效: " + fault.section + " " + fault.key + "=" + fault.value;
}

// The channel number is printed as it is stored in the fault. SettingsSectionName gives the
// section name for that channel, so channel 3 gives "Addr03".
std::string AddressKeyFaultText(const AddressKeyFault& fault) {
    return "通道" + std::to_string(fault.channel) +
           " 地址超出范围，不轮询: " + SettingsSectionName(fault.channel) + " Addr=" + fault.value;
}

std::string AlarmLogFailureText(const std::string& path, const FileAppendResult& result) {
    return "写入报警记录失败: " + path + " (" + AppendFailureReason(result) + ")";
}

}  // namespace zuz
