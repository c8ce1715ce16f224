// Whether the logger's output goes to journald: systemd sets JOURNAL_STREAM to "DEVICE:INODE"
// of the stream it connected to the journal, and the descriptor must still be that stream (a
// child whose output was redirected inherits the variable, not the stream).
#pragma once

namespace zuz::cli {

// True when `journalStream` (JOURNAL_STREAM's value, or nullptr) names the file that descriptor
// `fd` refers to.
bool IsJournalStream(const char* journalStream, int fd);

}  // namespace zuz::cli
