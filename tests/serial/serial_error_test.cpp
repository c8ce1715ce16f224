#include "serial/serial_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace zuz {
namespace {

TEST(SerialErrorTest, ErrnoCodesNeverMeetTheFixedOnes) {
    for (long fixed : {ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_INVALID_HANDLE,
                       ERROR_ALREADY_INITIALIZED, ERROR_TIMEOUT, E_INVALIDARG}) {
        EXPECT_FALSE(IsErrnoCode(fixed)) << fixed;
        EXPECT_EQ(ErrnoOfCode(fixed), 0) << fixed;
    }
    // Every errno the system can give round-trips.
    for (int e = 1; e < 4096; ++e) {
        const long code = SerialErrorFromErrno(e);
        ASSERT_TRUE(IsErrnoCode(code)) << e;
        ASSERT_EQ(ErrnoOfCode(code), e);
        for (long fixed : {ERROR_INVALID_FUNCTION, ERROR_INVALID_HANDLE, ERROR_ALREADY_INITIALIZED,
                           ERROR_TIMEOUT, E_INVALIDARG}) {
            ASSERT_NE(code, fixed) << e;
        }
    }
}

// Our own reasons are Chinese, as the rest of the monitor, and the everyday failures of opening a
// port are said for a serial port; the rest is the C library's text.
TEST(SerialErrorTest, TextsGiveTheReason) {
    struct Case {
        long code;
        std::string text;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, "成功"},
        {ERROR_INVALID_HANDLE, "串口未打开"},
        {ERROR_ALREADY_INITIALIZED, "串口已打开"},
        {ERROR_INVALID_FUNCTION, "串口不支持限时等待"},
        {ERROR_TIMEOUT, "操作超时"},
        {E_INVALIDARG, "参数无效"},
        {SerialErrorFromErrno(EBUSY), "已被其他程序占用"},
        {SerialErrorFromErrno(EWOULDBLOCK), "已被其他程序占用"},
        {SerialErrorFromErrno(EACCES), "无权限，需加入dialout组"},
        {SerialErrorFromErrno(ENOENT), "设备不存在"},
        {SerialErrorFromErrno(ENODEV), "设备不存在"},
        {SerialErrorFromErrno(ENXIO), "设备不存在"},
        {SerialErrorFromErrno(EIO), std::strerror(EIO)},
        {SerialErrorFromErrno(EROFS), std::strerror(EROFS)},
        {12345, "未知错误 12345"},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialErrorText(c.code), c.text) << c.code;
}

// The C library's texts follow the locale the program has set.
TEST(SerialErrorTest, SystemTextsFollowTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const std::string english = SerialErrorText(SerialErrorFromErrno(EIO));
    if (!std::setlocale(LC_ALL, "zh_CN.UTF-8"))
        GTEST_SKIP() << "the locale zh_CN.UTF-8 is not generated here";
    const std::string chinese = SerialErrorText(SerialErrorFromErrno(EIO));
    const std::string reference = std::strerror(EIO);
    std::setlocale(LC_ALL, saved.c_str());
    if (reference == english)
        GTEST_SKIP() << "the C library's Chinese texts are not installed (libc-l10n)";
    EXPECT_EQ(chinese, reference);
    EXPECT_NE(chinese, english);
}

}  // namespace
}  // namespace zuz
