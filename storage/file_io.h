// The storage's ways of touching the file system, apart from the texts the files hold: reading
// a small file whole without waiting on anything that is not a regular file (ReadWholeFile, from
// sys/ where the MQTT credentials' reader takes it too), and replacing a file in one rename. The
// INI text, the text encodings and the recording's rows are pure and are tested without files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sys/file_read.h"
#include "sys/result.h"

namespace zuz {

// Reads the regular file at `path` piece by piece (at most `pieceBytes` each), for files too
// large to hold whole: `onPiece` gets each piece, the bytes read so far and the file's size at
// the start, and returns false to stop early. Refuses what is not a regular file, as
// ReadWholeFile does. Not ok when the file cannot be opened or read (not when `onPiece`
// stopped), with ReadWholeFile's codes (never TooLarge: there is no limit), so that
// FileReadFailureText says it.
FileReadResult ReadFileInPieces(const std::string& path, std::size_t pieceBytes,
                                const std::function<bool(std::string_view piece, std::uint64_t done,
                                                         std::uint64_t size)>& onPiece);

// True when anything is at `path`: a file, a folder, a link (also one that leads nowhere).
bool SomethingAt(const std::string& path);

// Why ReplaceFile failed: the step, and the system's error number (none for NotARegularFile
// and NotInGb18030).
enum class FileReplaceFailure {
    None,
    CannotLookAt,          // lstat/stat of the path, or fstat of a file opened
    CannotFollowLink,      // a link at the path that does not resolve
    NotARegularFile,       // a folder, a FIFO, a device in the path's place
    CannotCreate,          // the temporary file beside the target
    CannotKeepOwner,       // the temporary file not given to the target's owner
    CannotSetPermissions,  // nor the target's permissions
    CannotOpen,            // the file itself, to write it in place
    CannotLock,            // its exclusive flock, held by another for too long
    CannotWrite,           // written in part or not at all, or another file took the path
    CannotSync,
    CannotClose,
    CannotReplace,  // the rename over the target
    NotInGb18030,   // WriteIniFile's alone: a text that GB18030 cannot hold (no error number)
};
using FileReplaceResult = Result<FileReplaceFailure>;

// Replaces the file at `path` with `bytes`. A link at `path` is followed and its target
// replaced. The target's owner and permissions are kept (a new file gets rw-r--r--), and the
// bytes go through a temporary file in the target's folder that replaces the target in one
// rename, synced with its folder, so that a failed write leaves the old file whole. Where that
// cannot be done but the file itself may be written (a folder the user may not write in, a
// file of another owner in a shared folder), the whole text is written over the file in place
// under an exclusive flock and synced. Only a regular file (or none) is replaced. Not ok when
// neither way works: the step that failed, with the system's error number (the in-place
// write's, for a file that was there); FileReplaceFailureText (storage_texts.h) says it.
FileReplaceResult ReplaceFile(const std::string& path, std::string_view bytes);

// Why AppendToFile failed.
enum class FileAppendFailure {
    None,
    CannotOpen,       // the system's error number says why
    NotARegularFile,  // a folder, a FIFO, a device
    CannotWrite,      // written or synced in part or not at all; the system's error number says why
};
using FileAppendResult = Result<FileAppendFailure>;

// Appends `bytes` at the end of the regular file at `path` (a link is followed), creating the
// file (rw-r--r--) when it is missing; `header` goes first when the file is empty. One write,
// then fdatasync; a file it creates has its folder synced too, so that what it appended survives
// a power cut. A write or sync that fails is cut off again: the file never ends in half of
// `bytes`. The file is open only for the call. Nothing in the path's place can make it wait.
FileAppendResult AppendToFile(const std::string& path, std::string_view header,
                              std::string_view bytes);

// Syncs the folder that holds `path`, so a file created or renamed there survives a power cut.
// Returns 0 or errno; a file system that cannot sync a folder (EINVAL) counts as done.
int SyncFolderOf(const std::string& path);

}  // namespace zuz
