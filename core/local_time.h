// Local times as the status line, the logger's reading lines and the alarm log write them.
#pragma once

#include <chrono>
#include <string>

namespace zuz {

// "YYYY-mm-dd HH:MM:SS -- " and the text, in local time; control characters in the text are
// escaped (EscapeControls), so that a status line stays one line whatever a port name holds.
std::string FormatStatusLine(std::chrono::system_clock::time_point when, const std::string& text);
// "YYYY-mm-dd HH:MM:SS.mmm" in local time (the logger's reading lines, the alarm log).
std::string LocalTimeWithMs(std::chrono::system_clock::time_point when);

}  // namespace zuz
