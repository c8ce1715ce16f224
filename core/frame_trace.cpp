/*
 * Builds one trace line per frame: a local time stamp with milliseconds, an arrow for the
 * direction, each byte as two upper-case hex digits, then a checksum note or the latency. The
 * stderr sink prints each line, and FrameTraceWanted reads the window's switch.
 */
#include "core/frame_trace.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace zuz {

void StderrFrameTrace::WriteTraceLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Off for unset, empty or exactly "0"; any other text, even "00", turns it on.
bool FrameTraceWanted(const char* variableValue) {
    return variableValue != nullptr && *variableValue != '\0' &&
           std::strcmp(variableValue, "0") != 0;
}

std::string FrameTraceLine(std::chrono::system_clock::time_point when, FrameDirection direction,
                           std::span<const std::uint8_t> frame, bool checksumOk,
                           std::optional<std::chrono::microseconds> latency) {
    using std::chrono::milliseconds;
    const auto sinceEpoch =
        std::chrono::floor<milliseconds>(when.time_since_epoch());  // earlier times round down
    // The milliseconds are what remains after whole seconds: 1234 ms gives 1 s and .234.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, int((sinceEpoch - seconds).count()));
    std::string line = stamp;
    line += direction == FrameDirection::Sent ? " ->" : " <-";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const std::uint8_t b : frame) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
    }
    // A bad checksum is noted in place of the latency, even when one is known.
    if (!checksumOk) {
        line += " (校验错误)";
    } else if (latency) {
        char text[48];
        std::snprintf(text, sizeof text, " (延迟%.1f毫秒)", double(latency->count()) / 1000.0);
        line += text;
    }
    return line;
}

}  // namespace zuz
