// Reading a small file whole, with care for what may be at its path: the settings files, the
// MQTT credentials. Nothing that is not a regular file is opened, and nothing larger than the
// caller's bound is read, so a FIFO, a device or a huge file named by mistake (or on purpose)
// can neither block the caller nor fill its memory.
#pragma once

#include <cstddef>
#include <string>

namespace zuz {

// Why ReadWholeFile failed.
enum class FileReadFailure {
    None,
    CannotOpen,       // missing, a dangling link, no permission, …
    NotARegularFile,  // a folder, a FIFO, a device, a socket
    TooLarge,         // more than the limit
    CannotRead,       // an input/output error while reading
};

// Reads the regular file at `path` into `bytes`, when it holds at most `maxBytes`. Anything
// else is refused before it is opened, and the open never waits (for a FIFO's writer), so
// nothing in the path's place can block the caller. False with `error` (the path and the
// reason, one line) and `failure` set, those given, when the file is not read.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string* error, FileReadFailure* failure = nullptr);

}  // namespace zuz
