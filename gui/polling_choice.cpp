/*
 * Keeps the fast-polling choice as one key in an INI file. Storing re-reads the file first, so its
 * other sections and keys survive, then replaces the whole file.
 */
#include "gui/polling_choice.h"

#include "storage/file_io.h"
#include "storage/ini_file.h"
#include "storage/storage_texts.h"

namespace zuz::gui {
namespace {

constexpr const char* kSection = "Polling";
constexpr const char* kFastKey = "Fast";

std::string ReadIfThere(const std::string& path) {
    std::string text;
    // Any failed read gives empty text, which parses to no keys, so the choice reads as not fast.
    if (!ReadWholeFile(path, kIniFileMaxBytes, text).ok()) return {};
    return text;
}

}  // namespace

bool FastPollingChosen(const std::string& path) {
    return IniFile::Parse(ReadIfThere(path)).Value(kSection, kFastKey) == "1";
}

FileReplaceResult StoreFastPolling(const std::string& path, bool fast) {
    IniFile ini = IniFile::Parse(ReadIfThere(path));
    ini.SetValue(kSection, kFastKey, fast ? "1" : "0");
    return ReplaceFile(path, ini.Serialize());
}

std::string PollingNotSavedText(const std::string& path, const FileReplaceResult& result) {
    return "轮询设置保存失败：" + FileReplaceFailureText(path, result);
}

}  // namespace zuz::gui
