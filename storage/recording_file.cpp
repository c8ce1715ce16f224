#include "storage/recording_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "storage/file_io.h"
#include "storage/text_encoding.h"
#include "sys/fd_io.h"

namespace zuz {

namespace {

RecordingResult OpenFailed(int error) {
    return {RecordingFailure::CannotOpen, error};
}
RecordingResult WriteFailed(int error) {
    return {RecordingFailure::CannotWrite, error};
}
constexpr RecordingResult kNotARegularFileResult{RecordingFailure::NotARegularFile};

// Atomic: rows are synced on the recording writer's thread (recording_writer.h).
std::atomic<DataSyncCall> g_dataSync{::fdatasync};

// Puts what was written to `fd` on stable storage. Returns 0 or errno.
int SyncData(int fd) {
    const DataSyncCall sync = g_dataSync.load();
    int result;
    do result = sync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Names far beyond any real use of one second's automatic name: the search ends there.
constexpr unsigned kMostAutomaticSuffixes = 10000;

// Creates `path` for us alone: fails with EEXIST for anything already there, a link included
// (a dangling link is not followed to create its target).
int CreateExclusive(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// Opens the empty regular file that `seen` describes at `path`, not following a link; -1 when
// the path holds anything else by now.
int OpenEmptyInPlace(const std::string& path, const struct stat& seen) {
    if (!S_ISREG(seen.st_mode) || seen.st_size != 0) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        IdentityOf(st) != IdentityOf(seen)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The lock another program honouring flock sees; the recording takes it per write only, so
// that a reader locking the file makes rows wait (skip) instead of locking the reader out.
class WriteLock {
public:
    explicit WriteLock(int fd) : fd_(fd) {
        int result;
        do result = ::flock(fd_, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        held_ = result == 0;
        if (!held_)
            error_ =
                errno == EWOULDBLOCK ? RecordingResult{RecordingFailure::InUse} : OpenFailed(errno);
    }
    ~WriteLock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return held_; }
    RecordingResult error() const { return error_; }

private:
    int fd_;
    bool held_ = false;
    RecordingResult error_;
};

// Writes all of `bytes` at the current position, in one write(2) unless the kernel takes less.
// On failure the file is cut back to where the write began. Returns 0 or errno.
int WriteWhole(int fd, std::string_view bytes) {
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    std::size_t done = 0;
    const int err = WriteAll(fd, bytes.data(), bytes.size(), &done);
    if (err != 0 && start >= 0 && done > 0) {
        // Leave no half row behind (best effort; the error is reported either way).
        const int cut = ::ftruncate(fd, start);
        static_cast<void>(cut);
    }
    return err;
}

// An opened recording target, not yet checked, locked or written.
struct Opened {
    int fd = -1;
    RecordingResult error;
    std::string path;
    bool replace = false;  // empty it (ReplaceChosen); otherwise it must be empty
};

Opened OpenChosen(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {-1, OpenFailed(EISDIR), path};
        // Not opened at all: opening a FIFO or a device can block or act.
        if (!S_ISREG(st.st_mode)) return {-1, kNotARegularFileResult, path};
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        return {fd, fd < 0 ? OpenFailed(errno) : RecordingResult{}, path, true};
    }
    if (errno != ENOENT) return {-1, OpenFailed(errno), path};
    const int fd = CreateExclusive(path);
    if (fd >= 0) return {fd, {}, path};
    const int err = errno;
    return {-1, err == EEXIST && IsLink(path) ? kNotARegularFileResult : OpenFailed(err), path};
}

Opened OpenNew(const std::string& path, const std::optional<FileIdentity>& emptyFile) {
    int fd = CreateExclusive(path);
    if (fd >= 0) return {fd, {}, path};
    const int err = errno;
    if (err == EEXIST && emptyFile) {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == *emptyFile)
            return {fd, {}, path};
        if (fd >= 0) ::close(fd);
    }
    return {-1, OpenFailed(err), path};
}

Opened OpenAutomatic(const std::string& path) {
    const std::size_t dot = path.rfind(".csv");
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    const std::string tail = dot == std::string::npos ? "" : path.substr(dot);
    for (unsigned n = 1; n <= kMostAutomaticSuffixes; ++n) {
        const std::string name = n == 1 ? path : stem + "-" + std::to_string(n) + tail;
        const int fd = CreateExclusive(name);
        if (fd >= 0) return {fd, {}, name};
        if (errno != EEXIST) return {-1, OpenFailed(errno), path};
    }
    return {-1, OpenFailed(EEXIST), path};
}

}  // namespace

bool IsOpenFailure(const RecordingResult& result) {
    switch (result.code) {
        case RecordingFailure::CannotOpen:
        case RecordingFailure::NotARegularFile:
        case RecordingFailure::InUse:
            return true;
        case RecordingFailure::None:
        case RecordingFailure::CannotWrite:
        case RecordingFailure::Backlog:
            break;
    }
    return false;
}

DataSyncCall SetDataSyncCall(DataSyncCall call) {
    return g_dataSync.exchange(call != nullptr ? call : ::fdatasync);
}

std::optional<FileIdentity> EmptyRegularFileAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return std::nullopt;
    return IdentityOf(st);
}

RecordingResult RecordingFile::Start(const std::string& path, const RecordingTarget& target,
                                     const std::array<std::string, 3>& utf8Rows) {
    Close();
    path_ = path;
    Opened opened;
    switch (target.start) {
        case RecordingStart::ReplaceChosen:
            opened = OpenChosen(path);
            break;
        case RecordingStart::CreateNew:
            opened = OpenNew(path, target.emptyFile);
            break;
        case RecordingStart::AutomaticName:
            opened = OpenAutomatic(path);
            break;
    }
    if (opened.fd < 0) return opened.error;
    path_ = opened.path;
    base_ = path;
    auto fail = [&opened](RecordingResult result) {
        ::close(opened.fd);
        return result;
    };

    struct stat st {};
    if (::fstat(opened.fd, &st) != 0) return fail(OpenFailed(errno));
    if (!S_ISREG(st.st_mode)) return fail(kNotARegularFileResult);
    std::string header;
    for (const std::string& row : utf8Rows) header += Utf8ToGb18030(row);
    {
        const WriteLock lock(opened.fd);
        if (!lock.held()) return fail(lock.error());
        if (opened.replace) {
            // A recording starts a chosen file afresh: old content would sit between header and
            // rows.
            if (::ftruncate(opened.fd, 0) != 0) return fail(WriteFailed(errno));
        } else if (::fstat(opened.fd, &st) != 0 || st.st_size != 0) {
            // Someone wrote into it between its creation (or the user's naming it) and the lock.
            return fail(OpenFailed(EEXIST));
        }
        if (const int err = WriteWhole(opened.fd, header); err != 0) return fail(WriteFailed(err));
        int err = SyncData(opened.fd);
        if (err == 0) err = SyncFolderOf(opened.path);
        if (err != 0) {
            // Not on the disk: the file is left empty, as a start that wrote nothing.
            const int cut = ::ftruncate(opened.fd, 0);
            static_cast<void>(cut);
            return fail(WriteFailed(err));
        }
    }
    fd_ = opened.fd;
    header_ = std::move(header);
    folderUnsynced_ = false;
    return {};
}

RecordingResult RecordingFile::GoBeside() {
    const Opened opened = OpenAutomatic(base_);
    if (opened.fd < 0) return opened.error;
    ::close(fd_);
    fd_ = opened.fd;
    path_ = opened.path;
    folderUnsynced_ = true;
    return {};
}

RecordingStep RecordingFile::AppendRow(std::string_view utf8Row) {
    using Change = RecordingFileChange;
    if (fd_ < 0) return {OpenFailed(EBADF)};

    // Is the file at the path still the one this recording writes?
    struct stat held {
    }, at{};
    if (::fstat(fd_, &held) != 0) return {OpenFailed(errno)};
    bool recreated = false;
    bool beside = false;
    auto goBeside = [&] {
        // Somebody else's file (or link, FIFO, folder) took the path: it is left alone, and no
        // row is lost either.
        const RecordingResult result = GoBeside();
        beside = result.ok();
        return result;
    };
    if (::stat(path_.c_str(), &at) == 0) {
        if (held.st_nlink == 0 || IdentityOf(at) != IdentityOf(held)) {
            // Moved away and an empty file put in its place (log rotation's "move, then
            // create"): that file is the recording's from now on, header first. Anything else
            // is somebody else's.
            if (const int fd = OpenEmptyInPlace(path_, at); fd >= 0) {
                ::close(fd_);
                fd_ = fd;
                recreated = true;
                folderUnsynced_ = true;
            } else if (const RecordingResult result = goBeside(); !result.ok()) {
                return {result};
            }
        }
    } else {
        const int err = errno;
        if (err != ENOENT) return {OpenFailed(err)};
        // Removed (or moved away): start the file again at its path, as a new recording would.
        // A link to nothing is not followed, and a file that appears meanwhile is not taken.
        const bool link = IsLink(path_);
        const int fd = link ? -1 : CreateExclusive(path_);
        const int createError = fd < 0 && !link ? errno : 0;
        if (fd >= 0) {
            ::close(fd_);
            fd_ = fd;
            recreated = true;
            folderUnsynced_ = true;
        } else if (createError != 0 && createError != EEXIST) {
            return {OpenFailed(createError)};
        } else if (const RecordingResult result = goBeside(); !result.ok()) {
            return {result};
        }
    }
    const bool newFile = recreated || beside;

    // Recreated and Beside never come together: a file beside the path is not the path's.
    auto changed = [&] {
        return beside ? Change::Beside : recreated ? Change::Recreated : Change::None;
    };
    const WriteLock lock(fd_);
    if (!lock.held()) return {lock.error(), changed()};
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return {WriteFailed(errno), changed()};
    // A file made again whose header could not be written yet is still empty: header first.
    const bool needsHeader = newFile || end == 0;
    recreated = recreated || (needsHeader && !beside);
    if (needsHeader) {
        if (const int err = WriteWhole(fd_, header_); err != 0)
            return {WriteFailed(err), changed()};
    }
    const off_t rowStart = ::lseek(fd_, 0, SEEK_CUR);
    int err = IsAscii(utf8Row) ? WriteWhole(fd_, utf8Row) : WriteWhole(fd_, Utf8ToGb18030(utf8Row));
    if (err == 0) {
        // Counted only once on the disk. The folder of a file made again first, once.
        err = SyncData(fd_);
        if (err == 0 && folderUnsynced_) err = SyncFolderOf(path_);
        if (err == 0) folderUnsynced_ = false;
        if (err != 0 && rowStart >= 0) {
            // A row that is not sure to survive is not kept: it is not counted either, and
            // the next row (which syncs the file again) must not carry it along unnoticed.
            const int cut = ::ftruncate(fd_, rowStart);
            static_cast<void>(cut);
        }
    }
    // On failure the header of a file made again stays: the file is as a new recording's
    // would be.
    return {err == 0 ? RecordingResult{} : WriteFailed(err), changed()};
}

RecordingStep RecordingFile::Reopen() {
    if (fd_ < 0) return {OpenFailed(EBADF)};
    struct stat held {
    }, at{};
    if (::fstat(fd_, &held) != 0) return {OpenFailed(errno)};
    // As at the start: only a new or empty regular file at the path is taken, never through a
    // link; anything else there is left alone and the rows go on beside it.
    int fd = -1;
    bool beside = false;
    if (::lstat(path_.c_str(), &at) == 0) {
        if (!S_ISLNK(at.st_mode) && held.st_nlink != 0 && IdentityOf(at) == IdentityOf(held))
            return {};  // still ours
        fd = OpenEmptyInPlace(path_, at);
        beside = fd < 0;
    } else if (errno == ENOENT) {
        fd = CreateExclusive(path_);
        if (fd < 0 && errno != EEXIST) return {OpenFailed(errno)};
        beside = fd < 0;
    } else {
        return {OpenFailed(errno)};
    }
    std::string path = path_;
    if (beside) {
        const Opened opened = OpenAutomatic(base_);
        if (opened.fd < 0) return {opened.error};
        fd = opened.fd;
        path = opened.path;
    }
    bool header = false;
    {
        const WriteLock lock(fd);
        if (!lock.held()) {
            ::close(fd);
            return {lock.error()};
        }
        const off_t end = ::lseek(fd, 0, SEEK_END);
        header = end == 0;
        int err = end < 0 ? errno : 0;
        if (err == 0 && header) err = WriteWhole(fd, header_);
        if (err == 0 && header) err = SyncData(fd);
        if (err == 0) err = SyncFolderOf(path);
        if (err != 0) {
            if (header) {
                const int cut = ::ftruncate(fd, 0);
                static_cast<void>(cut);
            }
            ::close(fd);
            return {WriteFailed(err)};
        }
    }
    ::close(fd_);
    fd_ = fd;
    path_ = path;
    folderUnsynced_ = false;
    if (beside) return {{}, RecordingFileChange::Beside};
    return {{}, header ? RecordingFileChange::Recreated : RecordingFileChange::None};
}

void RecordingFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace zuz
