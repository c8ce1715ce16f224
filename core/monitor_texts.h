// The words of the monitor: what the status line and the message boxes say about what the bus
// cycle, the alarms and the storage procedures report. The libraries below the core report
// facts (a count, a result); storage's failures are said in storage/storage_texts.h, which the
// core's texts build on, and the rest are made here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/alarm_state.h"
#include "protocol/bus_traffic.h"
#include "storage/alarm_limit_keys.h"
#include "storage/file_io.h"
#include "storage/ini_file.h"
#include "storage/settings_file.h"
#include "storage/storage_texts.h"

namespace zuz {

// Captions of the message boxes about the settings file.
inline constexpr const char* kSettingsCaption = "配置信息";      // the settings dialog's buttons
inline constexpr const char* kFixedAddressCaption = "固定地址";  // the Fixed address box

// After "写入配置": "写入配置出错！" when any of the forty keys was not stored, else
// "写入配置成功！".
std::string SettingsWriteText(int keysNotStored);

// Something else took the recording's path: "存储文件路径已被占用，改存入: PATH", PATH the new
// file beside it.
std::string RecordingBesideText(const std::string& path);

// The end of a scan: "查找到 N 个设备", or "未查找到有效设备" when none answered.
std::string ScanOverText(unsigned found);

// Connect in fixed-address mode with a settings file that could not be read: why (the text of
// SettingsReadFailureText), then the addresses kept that will be probed, in channel order:
// "配置文件不存在！按原有地址扫描: 3,7", or "…按原有地址扫描: 无" when none is 1 to 100.
std::string KeptAddressesText(const std::string& failure, std::span<const std::uint8_t> probed);

// The Save data box ticked while the instruments are being found: the recording starts when
// finding is over.
inline constexpr const char* kRecordingAfterScanText = "正在扫描设备，扫描结束后开始存储";

// The long replies dropped as the late answer of the channel asked before them:
// "已丢弃错位的读数回复 N 条".
std::string DroppedRepliesText(std::uint64_t count);
// Late read replies that named their instrument and went to its channel:
// "已按地址归位迟到的读数回复 N 条".
std::string RedirectedRepliesText(std::uint64_t count);
// The bus's figures since the connection: "总线统计: 请求 1200 次, 回复 1190 次, 超时 10 次,
// 坏帧 2 个, 归位回复 3 条, 回复延迟 中位 2.1 毫秒 / 99% 4.0 毫秒, 每秒 95.3 个读数".
std::string BusStatisticsText(const BusTrafficSnapshot& figures);
// Its last part: the reply latency and the readings per second.
std::string BusLatencyText(const BusTrafficSnapshot& figures);

// A cause in words: "超下限", "超上限", "过载", "无数据" ("" for none).
const char* AlarmCauseText(AlarmCause cause);

// The message box when limits could not be kept in the settings file.
inline constexpr const char* kAlarmLimitsCaption = "报警限值";
// "报警限值未能写入配置文件！"
std::string AlarmLimitsWriteFailureText();

// An alarm of channel `channel` (1-based), with the value and limit in the channel's unit where
// the event has them:
//   "通道3 报警: 超上限 (值 851.2 ℃, 上限 850 ℃)", "通道3 报警解除: 超上限 (值 845 ℃, 上限 850 ℃)",
//   "通道3 报警确认: 超上限", "通道2 报警: 过载", "通道2 报警: 无数据", "通道1 报警: 超下限 (…,
//   下限 …)".
std::string AlarmEventText(unsigned channel, const AlarmEvent& event, const std::string& unit);

// A key of the settings file whose alarm value was not taken: "报警限值无效: Addr03 AlarmHigh=abc".
std::string AlarmKeyFaultText(const AlarmKeyFault& fault);

// An "Addr" value of the settings file that does not fit the address byte; the channel is not
// polled: "通道3 地址超出范围，不轮询: Addr03 Addr=300".
std::string AddressKeyFaultText(const AddressKeyFault& fault);

// "写入报警记录失败: PATH (REASON)", REASON as for the recording (AppendFailureReason).
std::string AlarmLogFailureText(const std::string& path, const FileAppendResult& result);

}  // namespace zuz
