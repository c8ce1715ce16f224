// How the logger writes its lines (--format): text for people and journald, or one JSON object a
// line for programs (cli/logger_output.h says where each goes).
#pragma once

namespace zuz::cli {

enum class LogFormat { Text, Json };

}  // namespace zuz::cli
