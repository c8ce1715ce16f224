/*
 * Keeps the window's channel count, port and baud rate in the [Window] section of an INI file in
 * the user's configuration folder. Reading keeps only values that pass the checks, leaving the
 * struct's zero or empty defaults otherwise. Storing re-reads the file, sets only the fields that
 * are set, and replaces the file whole.
 */
#include "gui/remembered_choices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/line_choices.h"
#include "storage/file_io.h"
#include "storage/ini_file.h"
#include "storage/storage_texts.h"

namespace zuz::gui {
namespace {

constexpr const char* kFolder = "zuzavadi";
constexpr const char* kFile = "choices.ini";
constexpr const char* kSection = "Window";
constexpr const char* kChannelsKey = "Channels";
constexpr const char* kPortKey = "Port";
constexpr const char* kBaudKey = "Baud";

// No file, or one that cannot be read: no choices.
IniFile ReadIfThere(const std::string& path) {
    IniFile ini;
    (void)ReadIniFile(path, ini);
    return ini;
}

bool IsBaudRateChoice(unsigned rate) {
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), rate) != std::end(kBaudRates);
}

unsigned Number(const std::string& text) {
    // Only 1 to 9 decimal digits are taken, so the value is at most 999999999 and strtoul cannot
    // overflow an unsigned. A sign, blanks, "3a" or an empty text give 0.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return unsigned(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

std::string RememberedChoicesPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (folder + "/" + kFolder + "/" + kFile).toStdString();
}

RememberedChoices ReadRememberedChoices(const std::string& path) {
    const IniFile ini = ReadIfThere(path);
    RememberedChoices choices;
    // An absent key reads as empty text, which Number turns into 0 before the channel check.
    if (const unsigned n = Number(ini.Value(kSection, kChannelsKey).value_or(""));
        IsValidChannelCount(n))
        choices.channels = n;
    choices.port = ini.Value(kSection, kPortKey).value_or("");
    if (const unsigned rate = Number(ini.Value(kSection, kBaudKey).value_or(""));
        IsBaudRateChoice(rate))
        choices.baudRate = rate;
    return choices;
}

FileReplaceResult StoreRememberedChoices(const std::string& path,
                                         const RememberedChoices& choices) {
    IniFile ini = ReadIfThere(path);
    // Zero and empty fields are skipped, so storing only a port leaves any earlier Channels and
    // Baud in the file.
    if (choices.channels != 0)
        ini.SetValue(kSection, kChannelsKey, std::to_string(choices.channels));
    if (!choices.port.empty()) ini.SetValue(kSection, kPortKey, choices.port);
    if (choices.baudRate != 0) ini.SetValue(kSection, kBaudKey, std::to_string(choices.baudRate));
    // A folder that cannot be made is said by the replacement, which cannot create its file.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    return ReplaceFile(path, ini.Serialize());
}

std::string ChoicesNotSavedText(const std::string& path, const FileReplaceResult& result) {
    return "窗口选择保存失败：" + FileReplaceFailureText(path, result);
}

}  // namespace zuz::gui
