// The storage's failures in words, made here and nowhere else from a result's code and the
// system's error number: what the status line and the message boxes say when the settings file
// is not read, a recording's file is not taken or not written, a line is not appended, or a
// file is not replaced.
#pragma once

#include <string>

#include "storage/file_io.h"
#include "storage/ini_file.h"
#include "storage/recording_file.h"

namespace zuz {

// What a failed read of the settings file says: "配置文件不存在！" for a file that is missing
// or cannot be opened or read, "配置文件不是普通文件！" for a folder, FIFO, device or socket in
// its place, "配置文件过大！" for a file beyond kIniFileMaxBytes.
std::string SettingsReadFailureText(const IniReadResult& result);

// Why a recording's file failed, as the parenthesis of its line says it: our own reasons in
// words ("不是普通文件", "文件被其他程序占用", "存储设备长时间无响应"), the system's error number
// in the C library's words.
std::string RecordingFailureReason(const RecordingResult& result);
// "创建/打开存储文件失败: PATH (REASON)" for a file that could not be taken (IsOpenFailure),
// else "写入存储文件失败: PATH (REASON)".
std::string RecordingFailureText(const std::string& path, const RecordingResult& result);
// "写入存储文件失败: PATH (REASON)" whatever the reason: a row that was not stored.
std::string RecordingRowFailureText(const std::string& path, const RecordingResult& result);

// Why AppendToFile failed, in the words of RecordingFailureReason.
std::string AppendFailureReason(const FileAppendResult& result);

// Why ReplaceFile(path, ...) (or WriteIniFile) failed, in one line that names the path:
// "cannot STEP PATH: REASON" in the C library's words, "PATH: not a regular file" or "PATH: text
// that GB18030 cannot hold". The temporary file that could not be created is named
// "PATH.XXXXXX".
std::string FileReplaceFailureText(const std::string& path, const FileReplaceResult& result);

}  // namespace zuz
