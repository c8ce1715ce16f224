/*
 * Builds the storage layer's failure texts from a result's code and its errno. Settings-read and
 * recording reasons are fixed Chinese phrases, and a recording code without a phrase of its own
 * falls back to strerror's text. Recording lines put the reason in parentheses after a prefix and
 * the path. RecordingFailureText picks the open or the write prefix through IsOpenFailure, and
 * AppendFailureReason shares the not-a-regular-file phrase with recordings. Replace failures are
 * in English and pair the failed step with the path and the errno text.
 */
#include "storage/storage_texts.h"

#include <cstring>

namespace zuz {
namespace {

// Shared by RecordingFailureReason and AppendFailureReason, so both say the same for a path that
// is not a regular file.
constexpr const char* kNotARegularFileReason = "不是普通文件";

// The C library's words, in the user's language (see SystemTextsAsUtf8).
std::string SystemReason(int error) {
    return std::strerror(error);
}

std::string RecordingLine(const char* what, const std::string& path,
                          const RecordingResult& result) {
    // Each caller's `what` ends in its own ": ", so the result is prefix, path, then the reason in
    // parentheses.
    return what + path + " (" + RecordingFailureReason(result) + ")";
}

}  // namespace

std::string SettingsReadFailureText(const IniReadResult& result) {
    switch (result.code) {
        case IniReadFailure::NotARegularFile:
            return "配置文件不是普通文件！";
        case IniReadFailure::TooLarge:
            return "配置文件过大！";
        default:
            return "配置文件不存在！";
    }
}

std::string RecordingFailureReason(const RecordingResult& result) {
    switch (result.code) {
        case RecordingFailure::NotARegularFile:
            return kNotARegularFileReason;
        case RecordingFailure::InUse:
            return "文件被其他程序占用";
        case RecordingFailure::Backlog:
            return "存储设备长时间无响应";
        case RecordingFailure::None:
        case RecordingFailure::CannotOpen:
        case RecordingFailure::CannotWrite:
            // These codes have no phrase of their own; they leave the switch and are told by the
            // system's error number.
            break;
    }
    return SystemReason(result.sysError);
}

std::string RecordingFailureText(const std::string& path, const RecordingResult& result) {
    // Every failure that is not an open failure goes through the row text, so the write wording
    // lives in one place.
    return IsOpenFailure(result) ? RecordingLine("创建/打开存储文件失败: ", path, result)
                                 : RecordingRowFailureText(path, result);
}

std::string RecordingRowFailureText(const std::string& path, const RecordingResult& result) {
    return RecordingLine("写入存储文件失败: ", path, result);
}

std::string AppendFailureReason(const FileAppendResult& result) {
    return result.code == FileAppendFailure::NotARegularFile ? kNotARegularFileReason
                                                             : SystemReason(result.sysError);
}

std::string FileReplaceFailureText(const std::string& path, const FileReplaceResult& result) {
    const char* step = "";
    std::string named = path;
    switch (result.code) {
        case FileReplaceFailure::None:
            // Success has no text: the empty string tells the caller that nothing failed.
            return {};
        case FileReplaceFailure::NotARegularFile:
            return path + ": not a regular file";
        case FileReplaceFailure::NotInGb18030:
            return path + ": text that GB18030 cannot hold";
        case FileReplaceFailure::CannotLookAt:
            step = "cannot look at";
            break;
        case FileReplaceFailure::CannotFollowLink:
            step = "cannot follow the link";
            break;
        case FileReplaceFailure::CannotCreate:
            step = "cannot create";
            // The create that failed is of a temporary file, so the text names the path with the
            // template suffix.
            named += ".XXXXXX";
            break;
        case FileReplaceFailure::CannotKeepOwner:
            step = "cannot keep the owner of";
            break;
        case FileReplaceFailure::CannotSetPermissions:
            step = "cannot set permissions of";
            break;
        case FileReplaceFailure::CannotOpen:
            step = "cannot open";
            break;
        case FileReplaceFailure::CannotLock:
            step = "cannot lock";
            break;
        case FileReplaceFailure::CannotWrite:
            step = "cannot write";
            break;
        case FileReplaceFailure::CannotSync:
            step = "cannot sync";
            break;
        case FileReplaceFailure::CannotClose:
            step = "cannot close";
            break;
        case FileReplaceFailure::CannotReplace:
            step = "cannot replace";
            break;
    }
    // For example, CannotWrite on "a.ini" with ENOSPC gives "cannot write a.ini: " followed by
    // strerror(ENOSPC)'s text.
    return std::string(step) + " " + named + ": " + SystemReason(result.sysError);
}

}  // namespace zuz
