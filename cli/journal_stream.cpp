/*
 * Parses the variable's DEVICE:INODE pair and compares it with what fstat reports for the
 * descriptor.
 */
#include "cli/journal_stream.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace zuz::cli {

bool IsJournalStream(const char* journalStream, int fd) {
    if (journalStream == nullptr) return false;
    std::uintmax_t device = 0, inode = 0;
    int used = 0;
    // %n records where parsing stopped, so trailing text such as "5:7x" is refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &used) != 2 ||
        journalStream[used] != '\0')
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return std::uintmax_t(st.st_dev) == device && std::uintmax_t(st.st_ino) == inode;
}

}  // namespace zuz::cli
