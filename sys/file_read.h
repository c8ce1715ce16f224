// Reading a small file whole, with care for what may be at its path: the settings files, the
// MQTT credentials. Nothing that is not a regular file is opened, and nothing larger than the
// caller's bound is read, so a FIFO, a device or a huge file named by mistake (or on purpose)
// can neither block the caller nor fill its memory.
#pragma once

#include <cstddef>
#include <string>

#include "sys/result.h"

namespace zuz {

// Why ReadWholeFile failed.
enum class FileReadFailure {
    None,
    CannotOpen,       // missing, a dangling link, no permission, …
    NotARegularFile,  // a folder, a FIFO, a device, a socket
    TooLarge,         // more than the limit
    CannotRead,       // an input/output error while reading
};
using FileReadResult = Result<FileReadFailure>;

// Reads the regular file at `path` into `bytes`, when it holds at most `maxBytes`. Anything
// else is refused before it is opened, and the open never waits (for a FIFO's writer), so
// nothing in the path's place can block the caller. A file being written in place under an
// exclusive flock (storage's ReplaceFile, where the file cannot be replaced) is waited for
// with LockBriefly. Not ok (with errno where the system said why) when the file is not read.
FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes);
// Why `path` was not read by ReadWholeFile(path, maxBytes, …), in one line that names it.
std::string FileReadFailureText(const std::string& path, std::size_t maxBytes,
                                const FileReadResult& result);

// Takes flock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most about a second for
// another holder to let go: a small file is held for a few milliseconds at a time, and a
// program that keeps it locked for longer must not hang the caller. Returns 0 or errno
// (EWOULDBLOCK when it stayed locked).
int LockBriefly(int fd, int operation);

}  // namespace zuz
