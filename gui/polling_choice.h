// The window's choice of polling pace, kept in a file of its own beside Settings.ini (whose
// keys the instruments' tools share): Polling.ini, "[Polling]" with "Fast=1" for fast polling.
// No file, an unreadable one or any other value is the 50 ms schedule.
#pragma once

#include <string>

#include "storage/file_io.h"

namespace zuz::gui {

inline constexpr const char* kPollingSettingsFile = "Polling.ini";
inline constexpr const char* kFastPollingMenuText = "快速轮询";

bool FastPollingChosen(const std::string& path);
// Keeps the choice, changing nothing else in the file (replaced as ReplaceFile does).
FileReplaceResult StoreFastPolling(const std::string& path, bool fast);
// The status line when the choice could not be kept in `path`.
std::string PollingNotSavedText(const std::string& path, const FileReplaceResult& result);

}  // namespace zuz::gui
