// Exit statuses of zuzavadi-log.
#pragma once

namespace zuz::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // port not opened, Settings.ini missing, port lost...
inline constexpr int kExitUsage = 2;    // bad arguments, a --record path that holds data

}  // namespace zuz::cli
