#include "storage/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "sys/fd_io.h"

namespace zuz {

namespace {

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReadResult ReadFileInPieces(const std::string& path, std::size_t pieceBytes,
                                const std::function<bool(std::string_view piece, std::uint64_t done,
                                                         std::uint64_t size)>& onPiece) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {FileReadFailure::CannotOpen, errno};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {FileReadFailure::NotARegularFile};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string piece(std::max<std::size_t>(pieceBytes, 1), '\0');
    std::uint64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return {FileReadFailure::CannotRead, err};
        }
        done += static_cast<std::uint64_t>(n);
        if (!onPiece(std::string_view(piece.data(), static_cast<std::size_t>(n)), done, size))
            break;
    }
    ::close(fd);
    return {};
}

bool SomethingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

using enum FileReplaceFailure;

// Replaces `target` (a regular file described by `st`, or none when !exists) by a temporary
// file beside it and one rename. Not ok when any step fails; the old file is then as it was.
FileReplaceResult ReplaceByRename(const std::string& target, const struct stat& st, bool exists,
                                  std::string_view bytes) {
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return {CannotCreate, errno};
    auto failClosing = [&](FileReplaceFailure step, int err) -> FileReplaceResult {
        ::close(fd);
        ::unlink(temp.c_str());
        return {step, err};
    };
    if (exists) {
        // The file stays its owner's; one that cannot be given back to its owner is not
        // replaced. The mode comes after, since a change of owner clears set-id bits.
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) return failClosing(CannotLookAt, errno);
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0)
            return failClosing(CannotKeepOwner, errno);
    }
    if (::fchmod(fd, exists ? (st.st_mode & 07777) : 0644) != 0)
        return failClosing(CannotSetPermissions, errno);
    if (const int err = WriteAll(fd, bytes.data(), bytes.size()); err != 0)
        return failClosing(CannotWrite, err);
    if (::fsync(fd) != 0) return failClosing(CannotSync, errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return {CannotClose, err};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return {CannotReplace, err};
    }
    // Make the rename itself last; a folder that cannot be synced changes nothing about it.
    SyncFolderOf(target);
    return {};
}

// Writes `bytes` over the regular file `target` (the file `st` describes) in place, under an
// exclusive lock, and syncs it: for a file its user may write but not replace (a folder that
// is not theirs, a file of another owner in a shared folder). Room for a longer text is taken
// first, so a full disk fails before a byte changes.
FileReplaceResult WriteInPlace(const std::string& target, const struct stat& st,
                               std::string_view bytes) {
    // Not through a link put there since the file was looked at; never waiting on a FIFO.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {CannotOpen, errno};
    auto failClosing = [&](FileReplaceFailure step, int err) -> FileReplaceResult {
        ::close(fd);
        return {step, err};
    };
    struct stat now {};
    if (::fstat(fd, &now) != 0) return failClosing(CannotLookAt, errno);
    if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return failClosing(CannotWrite, ESTALE);  // another file took the path meanwhile
    if (const int err = LockBriefly(fd, LOCK_EX); err != 0) return failClosing(CannotLock, err);
    const auto size = static_cast<off_t>(bytes.size());
    if (size > now.st_size) {
        const int err = ::posix_fallocate(fd, 0, size);
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            [[maybe_unused]] const int back = ::ftruncate(fd, now.st_size);
            return failClosing(CannotWrite, err);
        }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return failClosing(CannotWrite, n < 0 ? errno : EIO);
        }
    }
    if (::ftruncate(fd, size) != 0) return failClosing(CannotWrite, errno);
    if (::fsync(fd) != 0) return failClosing(CannotSync, errno);
    if (::close(fd) != 0) return {CannotClose, errno};  // the lock goes with it
    return {};
}

}  // namespace

FileReplaceResult ReplaceFile(const std::string& path, std::string_view bytes) {
    // The file to replace: the path itself, or the file a link there leads to (the link stays).
    std::string target = path;
    struct stat st {};
    bool exists = true;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return {CannotLookAt, errno};
        exists = false;
    } else if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return {CannotFollowLink, errno};
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &st) != 0) return {CannotLookAt, errno};
    }
    // A rename would put a plain file in the place of a folder's link, a FIFO or a device.
    if (exists && !S_ISREG(st.st_mode)) return {NotARegularFile};

    // The new text goes into a temporary file beside the old one and replaces it in one
    // rename, so that a crash or a full disk never leaves half a file. Where the file may be
    // written but not replaced, it is written in place instead: the user's change lands.
    const FileReplaceResult renamed = ReplaceByRename(target, st, exists, bytes);
    if (renamed.ok() || !exists) return renamed;
    return WriteInPlace(target, st, bytes);
}

FileAppendResult AppendToFile(const std::string& path, std::string_view header,
                              std::string_view bytes) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one. O_EXCL
    // first, to know whether the file is new (its folder then needs a sync).
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = true;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) {
        if (errno == ENXIO || errno == EISDIR) return {FileAppendFailure::NotARegularFile};
        return {FileAppendFailure::CannotOpen, errno};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {FileAppendFailure::NotARegularFile};
    }
    std::string all;
    if (st.st_size == 0) all = header;
    all += bytes;
    int err = WriteAll(fd, all.data(), all.size());
    if (err == 0) {
        while (::fdatasync(fd) != 0) {
            if (errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    // Not written whole, or not sure to be on the disk: taken back, so that the file ends with
    // what was appended before.
    if (err != 0) {
        // A cut that fails changes nothing of what is reported.
        [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
    }
    ::close(fd);
    if (err == 0 && created) err = SyncFolderOf(path);
    if (err != 0) return {FileAppendFailure::CannotWrite, err};
    return {};
}

int SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int err = result == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace zuz
