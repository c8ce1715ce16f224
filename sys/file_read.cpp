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

}  // namespace

int LockBriefly(int fd, int operation) {
    constexpr int kTries = 100;  // 10 ms apart
    for (int i = 0;; ++i) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || i + 1 >= kTries) return errno;
        ::usleep(10000);
    }
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string* error, FileReadFailure* failure) {
    auto fail = [&](FileReadFailure why, const std::string& text) {
        if (error != nullptr) *error = text;
        if (failure != nullptr) *failure = why;
        return false;
    };
    const std::string tooLarge = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    // Look before opening: opening a device can have effects of its own (a serial port raises
    // its modem lines), and opening a FIFO waits for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(FileReadFailure::CannotOpen, ErrnoText("cannot open", path, errno));
    if (!S_ISREG(st.st_mode))
        return fail(FileReadFailure::NotARegularFile, path + ": not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return fail(FileReadFailure::TooLarge, tooLarge);

    // Something else may have taken the path's place since: open without waiting and look again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(FileReadFailure::CannotOpen, ErrnoText("cannot open", path, errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(FileReadFailure::NotARegularFile, path + ": not a regular file");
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
            return fail(FileReadFailure::CannotRead, ErrnoText("cannot read", path, err));
        }
    }
    ::close(fd);
    if (bytes.size() > maxBytes) return fail(FileReadFailure::TooLarge, tooLarge);
    if (failure != nullptr) *failure = FileReadFailure::None;
    return true;
}

}  // namespace zuz
