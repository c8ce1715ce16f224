#include "core/monitor_texts.h"

#include <cstring>

#include "storage/recording_file.h"

namespace zuz {

std::string SettingsReadFailureText(IniReadFailure failure) {
    switch (failure) {
        case IniReadFailure::NotARegularFile:
            return "配置文件不是普通文件！";
        case IniReadFailure::TooLarge:
            return "配置文件过大！";
        default:
            return "配置文件不存在！";
    }
}

std::string SettingsWriteText(int keysNotStored) {
    // One message for the one write, however many keys it lost.
    return keysNotStored > 0 ? "写入配置出错！" : "写入配置成功！";
}

std::string RecordingFailureReason(int error) {
    switch (error) {
        case kRecordingNotRegularFile:
            return "不是普通文件";
        case kRecordingInUse:
            return "文件被其他程序占用";
        case kRecordingReplaced:
            return "已被其他文件替换";
        default:
            // The C library's words, in the user's language (see SystemTextsAsUtf8).
            return std::strerror(error);
    }
}

std::string RecordingOpenFailureText(const std::string& path, int error) {
    return "创建/打开存储文件失败: " + path + " (" + RecordingFailureReason(error) + ")";
}

std::string RecordingWriteFailureText(const std::string& path, int error) {
    return "写入存储文件失败: " + path + " (" + RecordingFailureReason(error) + ")";
}

std::string ScanOverText(unsigned found) {
    return found > 0 ? "查找到 " + std::to_string(found) + " 个设备" : "未查找到有效设备";
}

std::string DroppedRepliesText(std::uint64_t count) {
    return "已丢弃错位的读数回复 " + std::to_string(count) + " 条";
}

}  // namespace zuz
