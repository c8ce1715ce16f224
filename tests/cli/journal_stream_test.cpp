#include "cli/journal_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zuz::cli {
namespace {

std::string DeviceAndInode(int fd) {
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The stream systemd connected is the journal's only while the descriptor is still that stream:
// a child whose output goes elsewhere inherits the variable, not the stream.
TEST(JournalStream, OnlyTheStreamNamedIsTheJournals) {
    int journal[2], other[2];
    ASSERT_EQ(pipe(journal), 0);
    ASSERT_EQ(pipe(other), 0);
    const std::string named = DeviceAndInode(journal[1]);
    EXPECT_TRUE(IsJournalStream(named.c_str(), journal[1]));
    EXPECT_FALSE(IsJournalStream(named.c_str(), other[1]));
    for (const char* bad : {"", "12", "12:", ":34", "12:34x", "x12:34", "-1:-1"})
        EXPECT_FALSE(IsJournalStream(bad, journal[1])) << bad;
    EXPECT_FALSE(IsJournalStream((named + " ").c_str(), journal[1]));
    EXPECT_FALSE(IsJournalStream(nullptr, journal[1]));
    EXPECT_FALSE(IsJournalStream(named.c_str(), -1));
    for (int fd : {journal[0], journal[1], other[0], other[1]}) close(fd);
}

}  // namespace
}  // namespace zuz::cli
