#include "sys/file_read.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zuz {
namespace {

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

FileReadResult Failed(FileReadFailure code, int sysError = 0) {
    return {code, sysError};
}

}  // namespace

std::string FileReadFailureText(const std::string& path, std::size_t maxBytes,
                                const FileReadResult& result) {
    switch (result.code) {
        case FileReadFailure::None:
            break;
        case FileReadFailure::CannotOpen:
            return ErrnoText("cannot open", path, result.sysError);
        case FileReadFailure::NotARegularFile:
            return path + ": not a regular file";
        case FileReadFailure::TooLarge:
            return path + ": larger than " + std::to_string(maxBytes) + " bytes";
        case FileReadFailure::CannotRead:
            return ErrnoText("cannot read", path, result.sysError);
    }
    return {};
}

int LockBriefly(int fd, int operation) {
    constexpr int kTries = 100;  // 10 ms apart
    for (int i = 0;; ++i) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || i + 1 >= kTries) return errno;
        ::usleep(10000);
    }
}

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    // Look before opening: opening a device can have effects of its own (a serial port raises
    // its modem lines), and opening a FIFO waits for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failed(FileReadFailure::CannotOpen, errno);
    if (!S_ISREG(st.st_mode)) return Failed(FileReadFailure::NotARegularFile);
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return Failed(FileReadFailure::TooLarge);

    // Something else may have taken the path's place since: open without waiting and look again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failed(FileReadFailure::CannotOpen, errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failed(FileReadFailure::NotARegularFile);
    }
    // A writer that cannot replace the file writes it in place under an exclusive lock: wait
    // for it to finish rather than read half of its text (and read all the same if it does not).
    [[maybe_unused]] const int locked = LockBriefly(fd, LOCK_SH);
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(st.st_size, maxBytes)));
    char buffer[8192];
    // One byte beyond the limit tells a file that grew meanwhile.
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return Failed(FileReadFailure::CannotRead, err);
        }
    }
    ::close(fd);
    if (bytes.size() > maxBytes) return Failed(FileReadFailure::TooLarge);
    return {};
}

}  // namespace zuz
