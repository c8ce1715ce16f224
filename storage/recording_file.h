// The recording file: a comma-separated text of three header rows (each channel's serial
// number, remark and range) and one time-stamped row of every channel's value text per
// recording event (recording_rows.h builds them, in UTF-8); they are stored as GB18030.
//
// A recording holds its file open from start to stop (close-on-exec), so every row goes into
// the file the recording started with, whatever the path points to meanwhile. Only regular
// files are recorded into. Each row takes an exclusive advisory lock (flock) for its write and
// goes to the kernel in one write(2): there is no user-space buffer, and the file on disk is
// complete after every row. Each row (and the header rows) is then put on stable storage with
// fdatasync before it counts as written, and a file the recording creates has its folder
// synced too: a row reported as stored survives a power cut. A row that cannot be synced is
// cut off again and reported like one that could not be written (bench/ measures the cost).
//
// Call from one thread at a time per RecordingFile.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "storage/file_io.h"
#include "storage/recording_rows.h"
#include "sys/result.h"

namespace zuz {

// The call that puts a file's written data on stable storage: fdatasync(2). Tests put in one that
// fails, as a disk that cannot keep what it was given does. Returns the call it replaced.
using DataSyncCall = int (*)(int fd);
DataSyncCall SetDataSyncCall(DataSyncCall call);

// A file as the file system knows it, whatever its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the empty regular file at `path` (not a link); nullopt for anything else.
std::optional<FileIdentity> EmptyRegularFileAt(const std::string& path);

// How a recording takes its path at start.
enum class RecordingStart {
    // The path the user chose in a dialog that asked before replacing: a regular file there
    // (also through a link) is emptied, a missing one is created.
    ReplaceChosen,
    // The path must be free: the file is created exclusively, and a file that is there already
    // is refused and left untouched (except `emptyFile`, see RecordingTarget).
    CreateNew,
    // An automatic name: created exclusively, with the next suffix while the name is taken.
    AutomaticName,
};

struct RecordingTarget {
    RecordingStart start = RecordingStart::ReplaceChosen;
    // CreateNew only: an empty file that was at the path when the user named it, and may be
    // used if it is still that file and still empty.
    std::optional<FileIdentity> emptyFile;
};

// Why a recording's file work failed. CannotOpen, NotARegularFile and InUse: the file could not
// be opened, created or locked, and nothing was written. CannotWrite and Backlog: it was
// opened, but the data could not be written or synced, and the file is as before.
enum class RecordingFailure {
    None,
    CannotOpen,       // the system's error number says why
    NotARegularFile,  // a directory, FIFO, device, link to none
    InUse,            // another program holds the file's lock
    CannotWrite,      // the system's error number says why
    Backlog,          // too many rows waited for the disk (recording_writer.h)
};
using RecordingResult = Result<RecordingFailure>;

// Whether the file could not be taken at all (rather than written).
bool IsOpenFailure(const RecordingResult& result);

// What a row or a reopening did to the recording's file, besides its result.
enum class RecordingFileChange {
    None,
    // A row: the file had gone from its path and was made again there, with its header rows,
    // before the row went into it. A reopening: the file at the path is new or was empty and
    // got the header rows.
    Recreated,
    // The path had been taken by something that is not the recording's (another file, a link,
    // a FIFO, a folder), which is left alone: the recording goes on in a new file beside it,
    // named as automatic names are ("rec-2.csv", …; Path() names it), with its header rows.
    Beside,
};

struct RecordingStep {
    RecordingResult result;
    RecordingFileChange change = RecordingFileChange::None;
    bool ok() const { return result.ok(); }
};

// One running recording.
class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile() { Close(); }
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Takes `path` as `target` says and writes the three header rows, one write each; the
    // file then stays open. For AutomaticName, `path` is the name to start from, and Path()
    // gives the name taken. Closes a recording that was open.
    RecordingResult Start(const std::string& path, const RecordingTarget& target,
                          const std::array<std::string, 3>& utf8Rows);

    // Appends the row at the end of the recording's file. First checks that the path still
    // names that file; when the file has gone from the path it is created there again
    // (exclusively) with the header rows and the row goes there; an empty regular file put in
    // its place (log rotation) is taken the same way (Recreated); when anything else has
    // taken the path, it is left alone and the row goes into a new file beside it (Beside).
    // A row that cannot be written whole is cut off again, so the file never ends in half a
    // row; a row written but not synced is cut off too (CannotWrite with the sync's errno).
    // Not started: CannotOpen, EBADF.
    RecordingStep AppendRow(std::string_view utf8Row);

    // Lets go of the file and takes the path again, for log rotation that moves the file away
    // and then asks for a reopening (SIGHUP), by the rules of a start: a new file made at the
    // path, or the empty regular file there, gets the header rows (Recreated) and the rows
    // from now on; a link is never followed, and anything else at the path is left alone while
    // the rows go on in a new file beside it (Beside). The path still naming the recording's
    // own file changes nothing. Rows written so far stay where they went. On failure the
    // recording keeps the file it had.
    RecordingStep Reopen();

    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    // Leaves the path to whoever took it: a new file beside it, named from base_ as automatic
    // names are, becomes the recording's (empty: the header goes first).
    RecordingResult GoBeside();

    int fd_ = -1;
    std::string path_;
    std::string base_;    // the name the recording started from, for the names beside it
    std::string header_;  // the header rows as stored, for a file made again
    // The folder of a file this recording created has not been synced yet: the file's name
    // is not yet sure to survive a power cut.
    bool folderUnsynced_ = false;
};

}  // namespace zuz
