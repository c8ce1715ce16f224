/*
 * Formats wall-clock times as local date and time text through localtime_r and strftime,
 * optionally with milliseconds.
 */
#include "core/local_time.h"

#include <cstdio>
#include <ctime>

#include "core/status_text.h"

namespace zuz {

std::string FormatStatusLine(std::chrono::system_clock::time_point when, const std::string& text) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char prefix[40];
    const std::size_t n = std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S -- ", &local);
    return std::string(prefix, n) + EscapeControls(text);
}

std::string LocalTimeWithMs(std::chrono::system_clock::time_point when) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Floors to the earlier second so times before the epoch come out right: ms = -1500 gives
    // second -2, and the fraction below prints .500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The remainder is shifted into 0..999, so a negative ms never prints a minus sign.
    std::snprintf(text + n, sizeof text - n, ".%03d", int(((ms % 1000) + 1000) % 1000));
    return text;
}

}  // namespace zuz
