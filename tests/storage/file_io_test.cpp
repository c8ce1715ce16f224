// The storage's file access on its own, with bytes that are no INI text: a file is read and
// replaced byte for byte, up to the limit and no further, and a replaced file keeps its mode.
#include "storage/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "as_nobody.h"
#include "file_size_limit.h"
#include "storage/storage_texts.h"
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
    const FileReplaceResult replaced = ReplaceFile(path, bytes);
    ASSERT_TRUE(replaced.ok()) << FileReplaceFailureText(path, replaced);
    EXPECT_EQ(Slurp(path), bytes);

    std::string read = "left over";
    FileReadResult result = ReadWholeFile(path, bytes.size(), read);
    ASSERT_TRUE(result.ok()) << FileReadFailureText(path, bytes.size(), result);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(result.code, FileReadFailure::None);

    result = ReadWholeFile(path, bytes.size() - 1, read);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.code, FileReadFailure::TooLarge);
    const std::string error = FileReadFailureText(path, bytes.size() - 1, result);
    EXPECT_NE(error.find("larger than 10 bytes"), std::string::npos) << error;

    result = ReadWholeFile(dir / "none", 100, read);
    EXPECT_EQ(result.code, FileReadFailure::CannotOpen);
    result = ReadWholeFile(dir.Path(), 100, read);
    EXPECT_EQ(result.code, FileReadFailure::NotARegularFile);
}

// A failed read is a code and the system's error number; its one line of text is made from
// them alone, naming the path as the reads of the settings and MQTT files say it.
TEST(FileIo, AFailedReadIsACodeAndAnErrnoWhoseTextNamesThePath) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string missing = dir / "none";
    std::string read;
    const FileReadResult gone = ReadWholeFile(missing, 100, read);
    EXPECT_EQ(gone.code, FileReadFailure::CannotOpen);
    EXPECT_EQ(gone.sysError, ENOENT);
    EXPECT_EQ(FileReadFailureText(missing, 100, gone),
              "cannot open " + missing + ": " + std::strerror(ENOENT));

    const FileReadResult folder = ReadWholeFile(dir.Path(), 100, read);
    EXPECT_EQ(folder.sysError, 0);
    EXPECT_EQ(FileReadFailureText(dir.Path(), 100, folder), dir.Path() + ": not a regular file");

    const std::string big = dir / "big";
    std::ofstream(big) << std::string(101, 'x');
    const FileReadResult tooLarge = ReadWholeFile(big, 100, read);
    EXPECT_EQ(tooLarge.code, FileReadFailure::TooLarge);
    EXPECT_EQ(FileReadFailureText(big, 100, tooLarge), big + ": larger than 100 bytes");
}

TEST(FileIo, ReplacedFileKeepsItsModeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir / "kept.txt";
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const FileReplaceResult replaced = ReplaceFile(path, "new");
    ASSERT_TRUE(replaced.ok()) << FileReplaceFailureText(path, replaced);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(path), "new");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

// A replacement or a read in pieces that fails gives the step and the system's error number,
// from which its one line is made.
TEST(FileIo, AFailedReplacementOrReadInPiecesIsACodeAndAnErrno) {
    test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string folder = dir / "folder", dangling = dir / "dangling",
                      inMissing = dir / "missing/a.ini";
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    struct Case {
        std::string path;
        FileReplaceFailure code;
        int sysError;
        std::string text;
    };
    const Case cases[] = {
        {folder, FileReplaceFailure::NotARegularFile, 0, folder + ": not a regular file"},
        {dangling, FileReplaceFailure::CannotFollowLink, ENOENT,
         "cannot follow the link " + dangling + ": " + std::strerror(ENOENT)},
        {inMissing, FileReplaceFailure::CannotCreate, ENOENT,
         "cannot create " + inMissing + ".XXXXXX: " + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileReplaceResult replaced = ReplaceFile(c.path, "text");
        EXPECT_EQ(replaced.code, c.code);
        EXPECT_EQ(replaced.sysError, c.sysError);
        EXPECT_EQ(FileReplaceFailureText(c.path, replaced), c.text);
    }

    const auto never = [](std::string_view, std::uint64_t, std::uint64_t) { return true; };
    const FileReadResult missing = ReadFileInPieces(dir / "none", 16, never);
    EXPECT_EQ(missing.code, FileReadFailure::CannotOpen);
    EXPECT_EQ(missing.sysError, ENOENT);
    EXPECT_EQ(ReadFileInPieces(folder, 16, never).code, FileReadFailure::NotARegularFile);
    std::ofstream(dir / "some") << "some bytes";
    std::string pieces;
    const FileReadResult read = ReadFileInPieces(
        dir / "some", 4, [&](std::string_view piece, std::uint64_t, std::uint64_t) {
            pieces += piece;
            return true;
        });
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(pieces, "some bytes");
}

TEST(FileIo, AppendsWithTheHeaderOnlyIntoANewOrEmptyFile) {
    test::TempDir dir;
    const std::string path = dir / "log.csv";
    ASSERT_TRUE(AppendToFile(path, "head\r\n", "one\r\n").ok());
    ASSERT_TRUE(AppendToFile(path, "head\r\n", "two\r\n").ok());
    EXPECT_EQ(Slurp(path), "head\r\none\r\ntwo\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // An empty file put in its place (log rotation) gets the header again.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    ASSERT_TRUE(AppendToFile(path, "head\r\n", "three\r\n").ok());
    EXPECT_EQ(Slurp(path), "head\r\nthree\r\n");
}

TEST(FileIo, AnAppendThatFailsIsSaidAndLeavesTheFileAsItWas) {
    test::TempDir dir;
    const std::string path = dir / "log.csv";
    ASSERT_TRUE(AppendToFile(path, "head\r\n", "one\r\n").ok());
    {
        // Room for a part of the next line only: the part is taken back.
        test::FileSizeLimit full(Slurp(path).size() + 3);
        ASSERT_TRUE(full.Set());
        EXPECT_EQ(AppendToFile(path, "head\r\n", "a longer line\r\n").sysError, EFBIG);
    }
    EXPECT_EQ(Slurp(path), "head\r\none\r\n");

    EXPECT_EQ(AppendToFile(dir / "missing/log.csv", "", "x").sysError, ENOENT);
    EXPECT_EQ(AppendToFile(dir.Path(), "", "x").code, FileAppendFailure::NotARegularFile);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AppendToFile(fifo, "", "x").code,
              FileAppendFailure::NotARegularFile);  // without waiting for a reader
    EXPECT_EQ(AppendToFile("/dev/null", "", "x").code, FileAppendFailure::NotARegularFile);
}

// A file its user may write but not replace (a folder that is not theirs, a file of another
// owner in a shared folder) is written in place: same file, owner and mode, the whole new text.
// Where the rename can be done it still is (a new file takes the path), and where neither way
// works the old text stays.
TEST(FileIo, AFileThatMayBeWrittenButNotReplacedIsWrittenInPlace) {
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    if (const std::string why = test::AsNobodyUnavailable(dir.Path()); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        mode_t folderMode;
        unsigned folderOwner;  // uid and gid
        mode_t fileMode;
        unsigned fileOwner;
        bool written;
        bool inPlace;  // the same file afterwards (else a new one took the path)
    };
    constexpr unsigned kRoot = 0, kNobody = test::kNobodyId;
    const Case cases[] = {
        {"own_file_in_own_folder", 0755, kNobody, 0644, kNobody, true, false},
        {"writable_file_in_a_read_only_folder", 0755, kRoot, 0666, kRoot, true, true},
        {"writable_file_of_root_in_a_shared_folder", 01777, kRoot, 0666, kRoot, true, true},
        {"read_only_file_in_a_read_only_folder", 0755, kRoot, 0644, kRoot, false, true},
        {"read_only_file_of_root_in_a_shared_folder", 01777, kRoot, 0644, kRoot, false, true},
    };
    const std::string longer = "[Addr01]\r\nAddr=7\r\nInfo=\xC2\xAF\r\n" + std::string(5000, ';');
    for (const Case& c : cases) {
        for (const std::string& text : {longer, std::string("x=1\r\n")}) {  // longer, shorter
            SCOPED_TRACE(std::string(c.name) + (text.size() > 100 ? " longer" : " shorter"));
            const std::string folder = dir / c.name;
            std::filesystem::remove_all(folder);
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            const std::string path = folder + "/Settings.ini";
            const std::string old = "[Addr01]\r\nAddr=3\r\n" + std::string(300, '#');
            std::ofstream(path, std::ios::binary) << old;
            ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
            ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);

            const auto written = test::RunAsNobody([&] { return ReplaceFile(path, text).ok(); });
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(*written, c.written);
            EXPECT_EQ(Slurp(path), c.written ? text : old);
            struct stat after {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
            EXPECT_EQ(after.st_uid, c.fileOwner);
            EXPECT_EQ(after.st_mode & 07777, c.fileMode);
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
                ++files;
            EXPECT_EQ(files, 1u) << "a temporary file was left";
        }
    }
}

}  // namespace
}  // namespace zuz
