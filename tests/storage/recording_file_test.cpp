#include "storage/recording_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "temp_dir.h"

namespace zuz::test {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// 2024-01-02 03:04:05.678 UTC
const system_clock::time_point kStart{milliseconds(1704164645678)};

constexpr RecordingTarget kReplaceChosen{RecordingStart::ReplaceChosen, std::nullopt};
constexpr RecordingTarget kCreateNew{RecordingStart::CreateNew, std::nullopt};
constexpr RecordingTarget kAutomatic{RecordingStart::AutomaticName, std::nullopt};

class RecordingFileTest : public TempDirTest {
protected:
    std::array<ChannelReading, 3> channels;
    const std::string path = "rec.csv";

    std::string Row(system_clock::time_point when = kStart) {
        std::string row;
        AppendRecordingDataRow(row, when, channels);
        return row;
    }
    std::string Header() {
        const auto rows = RecordingHeaderRows(channels);
        return rows[0] + rows[1] + rows[2];
    }
    RecordingResult Start(RecordingFile& file, const RecordingTarget& target,
                          const std::string& at) {
        return file.Start(at, target, RecordingHeaderRows(channels));
    }
};

bool Recreated(const RecordingStep& step) {
    return step.change == RecordingFileChange::Recreated;
}
bool Beside(const RecordingStep& step) {
    return step.change == RecordingFileChange::Beside;
}

TEST_F(RecordingFileTest, HeaderRowsNameEveryChannelAndConvertToGbk) {
    channels[0].SetSerialNo(0x0012AB34);
    channels[0].SetRange(0xAB);  // 2KΩ
    channels[0].SetRemark("1\u53F7\u7089");
    channels[2].SetRange(0x6D);  // 100℃
    const auto rows = RecordingHeaderRows(channels);
    EXPECT_EQ(rows[0], "DeviceNo,,[0012AB34],[--------],[--------],\r\n");
    EXPECT_EQ(rows[1], "DeviceInfo,,[1\u53F7\u7089],[],[],\r\n");
    EXPECT_EQ(rows[2], "DeviceRange,,[2K\u03A9],[--],[100\u2103],\r\n");

    RecordingFile file;
    ASSERT_TRUE(Start(file, kReplaceChosen, path).ok());
    EXPECT_EQ(Slurp(path),
              "DeviceNo,,[0012AB34],[--------],[--------],\r\n"
              "DeviceInfo,,[1\xBA\xC5\xC2\xAF],[],[],\r\n"
              "DeviceRange,,[2K\xA6\xB8],[--],[100\xA1\xE6],\r\n");
}

// How each kind of start treats what is at the path: the window's chosen file is emptied, the
// logger's file must be new (or the empty file it was given), automatic names never replace.
TEST_F(RecordingFileTest, EachKindOfStartTakesOnlyTheFilesItMay) {
    struct Case {
        const char* name;
        std::function<void()> before;  // what is at the path
        RecordingTarget target;
        RecordingFailure code;
        int error;
        std::string taken;  // Path() after the start
        std::string after;  // the file at `path` afterwards ("" with `header`: header only)
    };
    const std::string old(500, 'o');
    auto data = [&] { Put(path, old); };
    auto empty = [&] { Put(path, ""); };
    auto link = [&] {
        Put("target.csv", old);
        ASSERT_EQ(::symlink("target.csv", path.c_str()), 0);
    };
    const Case cases[] = {
        {"chosen_new", [] {}, kReplaceChosen, RecordingFailure::None, 0, path, "header"},
        {"chosen_with_data_is_emptied", data, kReplaceChosen, RecordingFailure::None, 0, path,
         "header"},
        {"chosen_link_to_a_file_is_followed", link, kReplaceChosen, RecordingFailure::None, 0, path,
         "header"},
        {"new", [] {}, kCreateNew, RecordingFailure::None, 0, path, "header"},
        {"new_but_data_appeared", data, kCreateNew, RecordingFailure::CannotOpen, EEXIST, path,
         old},
        {"new_but_an_empty_file_appeared", empty, kCreateNew, RecordingFailure::CannotOpen, EEXIST,
         path, ""},
        {"automatic_takes_the_name", [] {}, kAutomatic, RecordingFailure::None, 0, path, "header"},
        {"automatic_takes_the_next_name", data, kAutomatic, RecordingFailure::None, 0, "rec-2.csv",
         old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {path.c_str(), "rec-2.csv", "target.csv"}) fs::remove(name);
        c.before();
        RecordingFile file;
        const RecordingResult r = Start(file, c.target, path);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.sysError, c.error);
        EXPECT_EQ(file.IsOpen(), r.ok());
        EXPECT_EQ(file.Path(), c.taken);
        EXPECT_EQ(Slurp(path), c.after == "header" ? Header() : c.after);
        if (r.ok()) {
            ASSERT_TRUE(file.AppendRow(Row()).ok());
            EXPECT_EQ(Slurp(c.taken), Header() + Row());
        }
    }
}

// The logger may use the empty file it was given at its start, but not another one put there
// later, and never a file that has data by then.
TEST_F(RecordingFileTest, ANewRecordingUsesOnlyTheEmptyFileItWasGiven) {
    Put(path, "");
    const auto given = EmptyRegularFileAt(path);
    ASSERT_TRUE(given.has_value());
    EXPECT_FALSE(EmptyRegularFileAt("missing.csv"));
    EXPECT_FALSE(EmptyRegularFileAt("."));
    {
        RecordingFile file;
        EXPECT_TRUE(Start(file, {RecordingStart::CreateNew, given}, path).ok());
        EXPECT_EQ(Slurp(path), Header());
    }
    Put(path, "data");
    RecordingFile withData;
    EXPECT_EQ(Start(withData, {RecordingStart::CreateNew, given}, path).sysError, EEXIST);
    EXPECT_EQ(Slurp(path), "data");

    Put("other.csv", "");
    fs::rename("other.csv", path);  // another empty file in its place
    RecordingFile other;
    EXPECT_EQ(Start(other, {RecordingStart::CreateNew, given}, path).sysError, EEXIST);
    EXPECT_EQ(Slurp(path), "");
}

// Two loggers given one path: the second finds the first one's file and leaves it alone.
TEST_F(RecordingFileTest, TwoNewRecordingsNeverShareAFile) {
    RecordingFile first, second;
    ASSERT_TRUE(Start(first, kCreateNew, path).ok());
    const RecordingResult r = Start(second, kCreateNew, path);
    EXPECT_EQ(r.code, RecordingFailure::CannotOpen);
    EXPECT_EQ(r.sysError, EEXIST);
    ASSERT_TRUE(first.AppendRow(Row()).ok());
    EXPECT_EQ(Slurp(path), Header() + Row());
}

TEST_F(RecordingFileTest, AutomaticNamesNeverReplaceAFile) {
    EXPECT_EQ(AutomaticRecordingName(kStart), "Sample20240102030405.csv");
    EXPECT_EQ(AutomaticRecordingName(kStart + seconds(1)), "Sample20240102030406.csv");
    Put("Sample20240102030405.csv", "x");
    Put("Sample20240102030405-2.csv", "x");
    ASSERT_EQ(::symlink("nowhere/at-all.csv", "Sample20240102030405-3.csv"), 0);  // a dangling link
    Put("Sample20240102030405-5.csv", "x");
    RecordingFile file;
    ASSERT_TRUE(Start(file, kAutomatic, AutomaticRecordingName(kStart)).ok());
    EXPECT_EQ(file.Path(), "Sample20240102030405-4.csv");
    EXPECT_EQ(Slurp("Sample20240102030405-4.csv"), Header());
    EXPECT_EQ(Slurp("Sample20240102030405.csv"), "x");
    EXPECT_FALSE(fs::exists("nowhere")) << "the link's target was created";
    RecordingFile inFolder;
    fs::create_directory("sub");
    ASSERT_TRUE(Start(inFolder, kAutomatic, "sub/" + AutomaticRecordingName(kStart)).ok());
    EXPECT_EQ(inFolder.Path(), "sub/Sample20240102030405.csv");
}

// Loggers started together (one systemd unit per bus) all make the same automatic name at
// once: each must end up with a file of its own, holding only its own header.
TEST_F(RecordingFileTest, AutomaticNamesStartedTogetherAreAllDifferent) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string folder = "round" + std::to_string(round);
        fs::create_directory(folder);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char byte;
                // Everyone waits for the pipe to close, then races for the name.
                while (::read(go[0], &byte, 1) > 0) {
                }
                RecordingFile file;
                std::array<std::string, 3> rows = {"A" + std::to_string(i) + "\r\n", "B\r\n",
                                                   "C\r\n"};
                ::_exit(
                    file.Start(folder + "/" + AutomaticRecordingName(kStart), kAutomatic, rows).ok()
                        ? 0
                        : 1);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::set<std::string> headers;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            ++files;
            const std::string text = Slurp(entry.path());
            EXPECT_EQ(text.size(), 10u) << entry.path() << " holds " << text;
            headers.insert(text);
        }
        EXPECT_EQ(files, kProcesses);
        EXPECT_EQ(headers.size(), std::size_t(kProcesses));
    }
}

// Only a regular file of our own is recorded into. Nothing else is opened for writing,
// nothing is created through a link, and a FIFO never blocks.
TEST_F(RecordingFileTest, OddTargetsAreRefusedAndLeftAlone) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        RecordingTarget target;
        RecordingResult result;
    };
    constexpr RecordingResult kNotRegular{RecordingFailure::NotARegularFile};
    auto cannotOpen = [](int error) {
        return RecordingResult{RecordingFailure::CannotOpen, error};
    };
    auto fifo = [this] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    // /dev/stdout is a link to /proc/self/fd/1, a pipe when output goes to a reader.
    const std::string pipeLink = "/proc/self/fd/" + std::to_string(pipeFds[1]);
    auto likeStdout = [this, pipeLink] { ASSERT_EQ(::symlink(pipeLink.c_str(), path.c_str()), 0); };
    auto dangling = [this] { ASSERT_EQ(::symlink("gone/target.csv", path.c_str()), 0); };
    auto danglingHere = [this] { ASSERT_EQ(::symlink("target.csv", path.c_str()), 0); };
    auto folder = [this] { fs::create_directory(path); };
    auto devNull = [this] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); };
    const Case cases[] = {
        {"chosen_fifo", fifo, kReplaceChosen, kNotRegular},
        {"chosen_link_to_a_pipe_like_dev_stdout", likeStdout, kReplaceChosen, kNotRegular},
        {"chosen_dev_null", devNull, kReplaceChosen, kNotRegular},
        {"chosen_dangling_link", dangling, kReplaceChosen, kNotRegular},
        {"chosen_dangling_link_in_folder", danglingHere, kReplaceChosen, kNotRegular},
        {"chosen_directory", folder, kReplaceChosen, cannotOpen(EISDIR)},
        {"new_fifo", fifo, kCreateNew, cannotOpen(EEXIST)},
        {"new_link_to_a_pipe_like_dev_stdout", likeStdout, kCreateNew, cannotOpen(EEXIST)},
        {"new_dangling_link", danglingHere, kCreateNew, cannotOpen(EEXIST)},
        {"new_directory", folder, kCreateNew, cannotOpen(EEXIST)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        c.make();
        RecordingFile file;
        const RecordingResult r = Start(file, c.target, path);
        EXPECT_EQ(r.code, c.result.code);
        EXPECT_EQ(r.sysError, c.result.sysError);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(fs::exists("target.csv")) << "created through the link";
        char byte;
        EXPECT_EQ(::read(pipeFds[0], &byte, 1), -1) << "written into the pipe";
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// While recording, the path is checked before every row: rows go only into the recording's
// own file; a file that has gone is made again with its header and said to be; another file
// at the path is refused and left alone.
// Whatever happens at the path, each row goes into a file of the recording's own: the file it
// has, the file made again at the path, or a new file beside whatever took the path (left as
// it is). No row is lost.
TEST_F(RecordingFileTest, RowsGoOnlyIntoTheRecordingsOwnFile) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool recreated;
        bool beside;         // the row went into rec-2.csv
        std::string atPath;  // afterwards; "first", "again": see below
    };
    auto link = [this] {
        Put("other.csv", "other");
        fs::rename(path, "moved.csv");
        ASSERT_EQ(::symlink("other.csv", path.c_str()), 0);
    };
    auto replace = [this] {
        Put("other.csv", "other");
        fs::rename("other.csv", path);
    };
    auto fifo = [this] {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    auto dangling = [this] {
        fs::remove(path);
        ASSERT_EQ(::symlink("target.csv", path.c_str()), 0);
    };
    auto folder = [this] {
        fs::rename(path, "moved.csv");
        fs::create_directory(path);
    };
    const Case cases[] = {
        {"unchanged", [] {}, false, false, "first"},
        {"renamed_to_itself", [this] { fs::rename(path, path); }, false, false, "first"},
        {"link_swapped_in", link, false, true, "other"},
        {"replaced_by_a_file", replace, false, true, "other"},
        {"replaced_by_a_fifo", fifo, false, true, ""},
        {"replaced_by_a_dangling_link", dangling, false, true, ""},
        {"replaced_by_a_folder", folder, false, true, ""},
        {"removed", [this] { fs::remove(path); }, true, false, "again"},
        {"moved_away", [this] { fs::rename(path, "moved.csv"); }, true, false, "again"},
        {"emptied_in_place", [this] { fs::resize_file(path, 0); }, true, false, "again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"other.csv", "moved.csv", "target.csv", "rec-2.csv"})
            fs::remove(name);
        fs::remove_all(path);
        RecordingFile file;
        ASSERT_TRUE(Start(file, kReplaceChosen, path).ok());
        ASSERT_TRUE(file.AppendRow(Row()).ok());
        const std::string first = Header() + Row();
        c.change();
        const RecordingStep r = file.AppendRow(Row(kStart + seconds(1)));
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(Recreated(r), c.recreated);
        EXPECT_EQ(Beside(r), c.beside);
        EXPECT_EQ(file.Path(), c.beside ? "rec-2.csv" : path);
        // A further row goes on in the same file, without another header.
        const RecordingStep next = file.AppendRow(Row(kStart + seconds(2)));
        EXPECT_TRUE(next.ok());
        EXPECT_FALSE(Recreated(next) || Beside(next));
        const std::string rows = Row(kStart + seconds(1)) + Row(kStart + seconds(2));
        const std::string atPath = c.atPath == "first"   ? first + rows
                                   : c.atPath == "again" ? Header() + rows
                                                         : c.atPath;
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(Slurp(path), atPath);
        }
        if (c.beside) {
            EXPECT_EQ(Slurp("rec-2.csv"), Header() + rows);
        }
        if (fs::exists("moved.csv")) {
            EXPECT_EQ(Slurp("moved.csv"), first) << "a row went into the file moved away";
        }
        EXPECT_FALSE(fs::exists("target.csv")) << "created through the link";
    }
}

TEST_F(RecordingFileTest, ALockedFileIsSkippedUntilItIsFree) {
    RecordingFile file;
    ASSERT_TRUE(Start(file, kReplaceChosen, path).ok());
    const std::string header = Slurp(path);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const RecordingStep locked = file.AppendRow(Row());
    EXPECT_EQ(locked.result.code, RecordingFailure::InUse);
    // A chosen file in use is not emptied for a new start either.
    Put("busy.csv", "busy");
    const int busy = ::open("busy.csv", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(busy, LOCK_SH | LOCK_NB), 0);
    RecordingFile second;
    EXPECT_EQ(Start(second, kReplaceChosen, "busy.csv").code, RecordingFailure::InUse);
    EXPECT_EQ(Slurp("busy.csv"), "busy");
    ::close(busy);
    EXPECT_EQ(Slurp(path), header);
    ::close(other);
    EXPECT_TRUE(file.AppendRow(Row()).ok());
    EXPECT_EQ(Slurp(path), header + Row());
}

TEST_F(RecordingFileTest, FailuresAreToldApart) {
    struct Case {
        const char* name;
        std::string path;
        RecordingTarget target;
        int error;
    };
    const Case cases[] = {
        {"chosen_missing_folder", "no/such/folder.csv", kReplaceChosen, ENOENT},
        {"new_missing_folder", "no/such/folder.csv", kCreateNew, ENOENT},
        {"automatic_missing_folder", "no/such/Sample.csv", kAutomatic, ENOENT},
        {"chosen_below_a_file", "file/rec.csv", kReplaceChosen, ENOTDIR},
    };
    Put("file", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFile file;
        const RecordingResult r = Start(file, c.target, c.path);
        EXPECT_EQ(r.code, RecordingFailure::CannotOpen);
        EXPECT_EQ(r.sysError, c.error);
        EXPECT_EQ(file.Path(), c.path);
    }
    RecordingFile never;
    EXPECT_EQ(never.AppendRow(Row()).result.sysError, EBADF);
}

// The folder goes away while recording: each row fails with the reason; once it is back, the
// file is made again with its header.
TEST_F(RecordingFileTest, ARemovedFolderFailsRowsUntilItIsBack) {
    fs::create_directory("data");
    RecordingFile file;
    ASSERT_TRUE(Start(file, kReplaceChosen, "data/rec.csv").ok());
    fs::remove_all("data");
    for (int i = 0; i < 2; ++i) {
        const RecordingStep r = file.AppendRow(Row());
        EXPECT_EQ(r.result.code, RecordingFailure::CannotOpen);
        EXPECT_EQ(r.result.sysError, ENOENT);
    }
    fs::create_directory("data");
    const RecordingStep r = file.AppendRow(Row());
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(Recreated(r));
    EXPECT_EQ(Slurp("data/rec.csv"), Header() + Row());
}

// A file-size limit makes the kernel take only part of a row; the part must not stay.
TEST_F(RecordingFileTest, ARowThatDoesNotFitWholeIsCutOffAgain) {
    RecordingFile file;
    ASSERT_TRUE(Start(file, kReplaceChosen, path).ok());
    ASSERT_TRUE(file.AppendRow(Row()).ok());
    const std::string before = Slurp(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 10, before.size() + 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        const RecordingStep r = file.AppendRow(Row());
        ::_exit(r.result.code == RecordingFailure::CannotWrite && r.result.sysError == EFBIG ? 0
                                                                                             : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(path), before);
}

// Log rotation's "move, then ask for a reopening" (SIGHUP), and what else may be at the path by
// then: the rows written before stay in the file they went to; the rows after go to a new or
// empty file at the path, never through a link, and beside anything else, which is left alone.
TEST_F(RecordingFileTest, AReopeningTakesThePathByTheRulesOfAStart) {
    struct Case {
        const char* name;
        std::function<void()> afterMove;  // what is put at the path once the file has gone
        bool beside;                      // the rows go into rec-2.csv, the path is left alone
        std::string atPath;               // what the path (or the link's target) holds then
    };
    const Case cases[] = {
        {"nothing", [] {}, false, ""},
        {"an empty file", [this] { Put(path, ""); }, false, ""},
        {"a file with data", [this] { Put(path, "kept\r\n"); }, true, "kept\r\n"},
        {"a link to a file",
         [this] {
             Put("v.txt", "text\r\n");
             ASSERT_EQ(::symlink("v.txt", path.c_str()), 0);
         },
         true, "text\r\n"},
        {"a link to nothing", [this] { ASSERT_EQ(::symlink("v.txt", path.c_str()), 0); }, true, ""},
        {"a link to an empty file",
         [this] {
             Put("v.txt", "");
             ASSERT_EQ(::symlink("v.txt", path.c_str()), 0);
         },
         true, ""},
        {"a folder", [this] { fs::create_directory(path); }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFile file;
        ASSERT_TRUE(Start(file, kCreateNew, path).ok());
        ASSERT_TRUE(file.AppendRow(Row()).ok());
        fs::rename(path, "rec.csv.1");
        c.afterMove();
        const RecordingStep reopened = file.Reopen();
        EXPECT_TRUE(reopened.ok());
        EXPECT_EQ(Recreated(reopened), !c.beside);
        EXPECT_EQ(Beside(reopened), c.beside);
        const std::string rowsFile = c.beside ? "rec-2.csv" : path;
        EXPECT_EQ(file.Path(), rowsFile);
        ASSERT_TRUE(file.AppendRow(Row(kStart + seconds(1))).ok());
        EXPECT_EQ(Slurp("rec.csv.1"), Header() + Row());
        EXPECT_EQ(Slurp(rowsFile), Header() + Row(kStart + seconds(1)));
        if (c.beside && fs::is_regular_file(path)) {
            EXPECT_EQ(Slurp(path), c.atPath);
        }
        if (fs::exists("v.txt")) {
            EXPECT_EQ(Slurp("v.txt"), c.atPath) << "written through the link";
        }
        for (const char* name : {"rec.csv.1", "rec-2.csv", "v.txt"}) fs::remove(name);
        fs::remove_all(path);
    }
}

TEST_F(RecordingFileTest, AReopeningOfItsOwnFileChangesNothingAndAFailedOneKeepsTheFile) {
    fs::create_directory("data");
    const std::string inData = "data/rec.csv";
    RecordingFile file;
    ASSERT_TRUE(Start(file, kCreateNew, inData).ok());
    ASSERT_TRUE(file.AppendRow(Row()).ok());
    const RecordingStep same = file.Reopen();
    EXPECT_TRUE(same.ok());
    EXPECT_FALSE(Recreated(same) || Beside(same));
    ASSERT_TRUE(file.AppendRow(Row(kStart + seconds(1))).ok());
    EXPECT_EQ(Slurp(inData), Header() + Row() + Row(kStart + seconds(1)));

    // The folder moved away: nothing can be made at the path, and the recording still holds
    // its file.
    fs::rename("data", "moved");
    const RecordingStep refused = file.Reopen();
    EXPECT_EQ(refused.result.code, RecordingFailure::CannotOpen);
    EXPECT_EQ(refused.result.sysError, ENOENT);
    EXPECT_EQ(file.Path(), inData);
    fs::rename("moved", "data");
    ASSERT_TRUE(file.AppendRow(Row(kStart + seconds(2))).ok());
    EXPECT_EQ(Slurp(inData),
              Header() + Row() + Row(kStart + seconds(1)) + Row(kStart + seconds(2)));
}

}  // namespace
}  // namespace zuz::test
