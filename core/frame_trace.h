// The debug trace of the line: every frame sent and every frame received, one line each, as
// hex with the local time, so that a user can show what went over the line. The core writes
// the lines (MonitorCore::SetFrameTrace); a host that wants them gives a sink: the logger with
// --debug, the window with ZUZAVADI_DEBUG=1, both to stderr.
//
//   12:00:01.234 -> AA 55 04 01 05 FE 08 00
//   12:00:01.251 <- AA 55 0C 02 ... (延迟4.1毫秒)   the time since the request before
//   12:00:01.302 <- AA 55 0C 02 ... (校验错误)     a frame whose checksum did not match
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zuz {

class IFrameTraceSink {
public:
    virtual ~IFrameTraceSink() = default;
    // One line, without its line end.
    virtual void WriteTraceLine(const std::string& line) = 0;
};

// Writes each line to stderr at once (unbuffered), so that it shows even if the program dies.
class StderrFrameTrace final : public IFrameTraceSink {
public:
    void WriteTraceLine(const std::string& line) override;
};

// The window's switch: the environment variable ZUZAVADI_DEBUG set to anything but "" or "0".
inline constexpr const char* kFrameTraceVariable = "ZUZAVADI_DEBUG";
bool FrameTraceWanted(const char* variableValue);

enum class FrameDirection { Sent, Received };

// "HH:MM:SS.mmm -> 0A 1B ..." in local time; "<-" for a received frame, which gets
// " (校验错误)" when its checksum did not match, else " (延迟4.1毫秒)" with its latency (the time
// since the request before it) when there is one.
std::string FrameTraceLine(std::chrono::system_clock::time_point when, FrameDirection direction,
                           std::span<const std::uint8_t> frame, bool checksumOk = true,
                           std::optional<std::chrono::microseconds> latency = std::nullopt);

}  // namespace zuz
