// The storage's failure texts, all made in one place from a result's code and error number.
#include "storage/storage_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zuz {
namespace {

TEST(StorageTexts, ARecordingFailureSaysWhetherTheFileWasTakenAndWhy) {
    struct Case {
        RecordingResult result;
        std::string text;  // of RecordingFailureText for "d/r.csv"
    };
    const std::string noEntry = std::strerror(ENOENT), noSpace = std::strerror(ENOSPC);
    const Case cases[] = {
        {{RecordingFailure::CannotOpen, ENOENT},
         "创建/打开存储文件失败: d/r.csv (" + noEntry + ")"},
        {{RecordingFailure::NotARegularFile}, "创建/打开存储文件失败: d/r.csv (不是普通文件)"},
        {{RecordingFailure::InUse}, "创建/打开存储文件失败: d/r.csv (文件被其他程序占用)"},
        {{RecordingFailure::CannotWrite, ENOSPC}, "写入存储文件失败: d/r.csv (" + noSpace + ")"},
        {{RecordingFailure::Backlog}, "写入存储文件失败: d/r.csv (存储设备长时间无响应)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RecordingFailureText("d/r.csv", c.result), c.text);
        // A row that was not stored is said as a write, whatever kept it out.
        const std::string reason = c.text.substr(c.text.find(" ("));
        EXPECT_EQ(RecordingRowFailureText("d/r.csv", c.result),
                  "写入存储文件失败: d/r.csv" + reason);
    }
}

TEST(StorageTexts, ASettingsFileNotReadAndALineNotAppendedSayWhy) {
    EXPECT_EQ(SettingsReadFailureText({IniReadFailure::CannotOpen, ENOENT}), "配置文件不存在！");
    EXPECT_EQ(SettingsReadFailureText({IniReadFailure::CannotRead, EIO}), "配置文件不存在！");
    EXPECT_EQ(SettingsReadFailureText({IniReadFailure::NotARegularFile}), "配置文件不是普通文件！");
    EXPECT_EQ(SettingsReadFailureText({IniReadFailure::TooLarge}), "配置文件过大！");
    EXPECT_EQ(AppendFailureReason({FileAppendFailure::NotARegularFile}), "不是普通文件");
    EXPECT_EQ(AppendFailureReason({FileAppendFailure::CannotWrite, EFBIG}), std::strerror(EFBIG));
}

// Each step of a replacement that fails is said as the replacement said it before it gave a
// result: the step, the path, the C library's words.
TEST(StorageTexts, AFileNotReplacedNamesTheStepAndThePath) {
    using enum FileReplaceFailure;
    struct Case {
        FileReplaceResult result;
        std::string text;  // of FileReplaceFailureText for "d/a.ini"
    };
    const auto sys = [](int error) { return std::string(": ") + std::strerror(error); };
    const Case cases[] = {
        {{None}, ""},
        {{NotARegularFile}, "d/a.ini: not a regular file"},
        {{NotInGb18030}, "d/a.ini: text that GB18030 cannot hold"},
        {{CannotLookAt, EACCES}, "cannot look at d/a.ini" + sys(EACCES)},
        {{CannotFollowLink, ELOOP}, "cannot follow the link d/a.ini" + sys(ELOOP)},
        {{CannotCreate, EROFS}, "cannot create d/a.ini.XXXXXX" + sys(EROFS)},
        {{CannotKeepOwner, EPERM}, "cannot keep the owner of d/a.ini" + sys(EPERM)},
        {{CannotSetPermissions, EPERM}, "cannot set permissions of d/a.ini" + sys(EPERM)},
        {{CannotOpen, EACCES}, "cannot open d/a.ini" + sys(EACCES)},
        {{CannotLock, EWOULDBLOCK}, "cannot lock d/a.ini" + sys(EWOULDBLOCK)},
        {{CannotWrite, ENOSPC}, "cannot write d/a.ini" + sys(ENOSPC)},
        {{CannotSync, EIO}, "cannot sync d/a.ini" + sys(EIO)},
        {{CannotClose, EIO}, "cannot close d/a.ini" + sys(EIO)},
        {{CannotReplace, EXDEV}, "cannot replace d/a.ini" + sys(EXDEV)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FileReplaceFailureText("d/a.ini", c.result), c.text);
    }
}

}  // namespace
}  // namespace zuz
