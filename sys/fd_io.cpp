/*
 * Loops write(2) until every byte is taken, retrying interrupted calls and stopping at the first
 * real failure.
 */
#include "sys/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zuz {

int WriteAll(int fd, const void* data, std::size_t length, std::size_t* written) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    int error = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 for a nonzero length sets no errno, so it reports EIO.
        error = n < 0 ? errno : EIO;
        break;
    }
    if (written != nullptr) *written = done;
    return error;
}

}  // namespace zuz
