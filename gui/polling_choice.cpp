#include "gui/polling_choice.h"

#include "storage/file_io.h"
#include "storage/ini_file.h"

namespace zuz::gui {
namespace {

constexpr const char* kSection = "Polling";
constexpr const char* kFastKey = "Fast";

std::string ReadIfThere(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, kIniFileMaxBytes, text).ok()) return {};
    return text;
}

}  // namespace

bool FastPollingChosen(const std::string& path) {
    return IniFile::Parse(ReadIfThere(path)).Value(kSection, kFastKey) == "1";
}

bool StoreFastPolling(const std::string& path, bool fast, std::string* error) {
    IniFile ini = IniFile::Parse(ReadIfThere(path));
    ini.SetValue(kSection, kFastKey, fast ? "1" : "0");
    return ReplaceFile(path, ini.Serialize(), error);
}

std::string PollingNotSavedText(const std::string& reason) {
    return "轮询设置保存失败：" + reason;
}

}  // namespace zuz::gui
