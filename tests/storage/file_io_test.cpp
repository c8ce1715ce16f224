// The storage's file access on its own, with bytes that are no INI text: a file is read and
// replaced byte for byte, up to the limit and no further, and a replaced file keeps its mode.
#include "storage/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "file_size_limit.h"
#include "temp_dir.h"

namespace zuz {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileIo, ReplacesAndReadsAnyBytesUpToTheLimit) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir / "data.bin";
    const std::string bytes("a\0b\r\n\xFF\xFE end", 11);
    std::string error;
    ASSERT_TRUE(ReplaceFile(path, bytes, &error)) << error;
    EXPECT_EQ(Slurp(path), bytes);

    std::string read = "left over";
    FileReadFailure failure = FileReadFailure::CannotRead;
    ASSERT_TRUE(ReadWholeFile(path, bytes.size(), read, &error, &failure)) << error;
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(failure, FileReadFailure::None);

    EXPECT_FALSE(ReadWholeFile(path, bytes.size() - 1, read, &error, &failure));
    EXPECT_EQ(failure, FileReadFailure::TooLarge);
    EXPECT_NE(error.find("larger than 10 bytes"), std::string::npos) << error;

    EXPECT_FALSE(ReadWholeFile(dir / "none", 100, read, &error, &failure));
    EXPECT_EQ(failure, FileReadFailure::CannotOpen);
    EXPECT_FALSE(ReadWholeFile(dir.Path(), 100, read, &error, &failure));
    EXPECT_EQ(failure, FileReadFailure::NotARegularFile);
}

TEST(FileIo, ReplacedFileKeepsItsModeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir / "kept.txt";
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(ReplaceFile(path, "new", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(path), "new");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(FileIo, AppendsWithTheHeaderOnlyIntoANewOrEmptyFile) {
    test::TempDir dir;
    const std::string path = dir / "log.csv";
    ASSERT_EQ(AppendToFile(path, "head\r\n", "one\r\n"), 0);
    ASSERT_EQ(AppendToFile(path, "head\r\n", "two\r\n"), 0);
    EXPECT_EQ(Slurp(path), "head\r\none\r\ntwo\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // An empty file put in its place (log rotation) gets the header again.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    ASSERT_EQ(AppendToFile(path, "head\r\n", "three\r\n"), 0);
    EXPECT_EQ(Slurp(path), "head\r\nthree\r\n");
}

TEST(FileIo, AnAppendThatFailsIsSaidAndLeavesTheFileAsItWas) {
    test::TempDir dir;
    const std::string path = dir / "log.csv";
    ASSERT_EQ(AppendToFile(path, "head\r\n", "one\r\n"), 0);
    {
        // Room for a part of the next line only: the part is taken back.
        test::FileSizeLimit full(Slurp(path).size() + 3);
        ASSERT_TRUE(full.Set());
        EXPECT_EQ(AppendToFile(path, "head\r\n", "a longer line\r\n"), EFBIG);
    }
    EXPECT_EQ(Slurp(path), "head\r\none\r\n");

    EXPECT_EQ(AppendToFile(dir / "missing/log.csv", "", "x"), ENOENT);
    EXPECT_EQ(AppendToFile(dir.Path(), "", "x"), kNotARegularFile);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AppendToFile(fifo, "", "x"), kNotARegularFile);  // without waiting for a reader
    EXPECT_EQ(AppendToFile("/dev/null", "", "x"), kNotARegularFile);
}

}  // namespace
}  // namespace zuz
