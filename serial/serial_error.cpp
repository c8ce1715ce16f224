#include "serial/serial_error.h"

#include <cerrno>
#include <cstring>

namespace zuz {

std::string SerialErrorText(long code) {
    // Texts of our own are Chinese, as the rest of the monitor, and short: the status line of a
    // two-channel window holds the time, "打开串口失败: /dev/ttyUSB0 (" and about a dozen
    // characters more.
    switch (code) {
        case ERROR_SUCCESS:
            return "成功";
        case ERROR_INVALID_FUNCTION:
            return "串口不支持限时等待";
        case ERROR_INVALID_HANDLE:
            return "串口未打开";
        case ERROR_ALREADY_INITIALIZED:
            return "串口已打开";
        case ERROR_TIMEOUT:
            return "操作超时";
        case E_INVALIDARG:
            return "参数无效";
        default:
            break;
    }
    if (!IsErrnoCode(code)) return "未知错误 " + std::to_string(code);

    const int error = ErrnoOfCode(code);
    switch (error) {
        // The reasons met every day, said for a serial port rather than for any file.
        case EBUSY:
        case EWOULDBLOCK:  // another program holds the lock on the device
            return "已被其他程序占用";
        case EACCES:  // serial devices belong to the group 'dialout'
            return "无权限，需加入dialout组";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "设备不存在";
        default:
            break;
    }
    // The C library's text, in the language of the locale the program has set.
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace zuz
