// Thin helpers over POSIX file descriptors, below every other folder: the serial link and the
// files on disk both write through them.
#pragma once

#include <cstddef>

namespace zuz {

// Writes all `length` bytes to a descriptor, writing again after a short write and after a
// signal interrupted the call (EINTR). Returns 0, or the errno of the write that failed (EIO
// for one that took nothing). *written (optional) gets the bytes taken, also on failure. A
// non-blocking descriptor that is full fails with EAGAIN: this helper never waits.
int WriteAll(int fd, const void* data, std::size_t length, std::size_t* written = nullptr);

}  // namespace zuz
