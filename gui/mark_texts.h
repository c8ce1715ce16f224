// What the marks of the window mean, as their tooltips say it: the panels' marks (the blinking
// "*", the title, a dimmed value, "OVLD", the red frame of an alarm) and the state icon.
//
// Texts only.
#pragma once

namespace zuz::gui {

inline constexpr const char* kMarkerTip =
    "*：活动标记，每收到一个读数亮灭一次；不再闪烁表示没有新读数";
inline constexpr const char* kTitleTip = "类型-量程-序列号，设了备注的通道以备注代替序列号";
inline constexpr const char* kStaleValueTip =
    "灰色读数：仪表无响应或串口连接丢失，显示的是最后一次读数";
inline constexpr const char* kOverloadTip = "OVLD：超出量程";
inline constexpr const char* kAlarmFrameTip =
    "红框：通道报警中，或报警已解除但未确认（右键菜单“报警列表”确认）";

inline constexpr const char* kConnectedTip = "绿勾：已连接，正在与主控设备通信";
inline constexpr const char* kDisconnectedTip = "红叉：未连接，选择串口和波特率后按“连接设备”";
inline constexpr const char* kLostTip = "圈中红叉：串口连接丢失，每秒重试一次；按“断开设备”结束";

}  // namespace zuz::gui
