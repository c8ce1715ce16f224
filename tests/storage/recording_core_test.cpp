// The monitor's recording, driven through the core with a fake clock and a simulated bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <thread>

#include "crlf_lines.h"
#include "file_size_limit.h"
#include "gated_sync.h"
#include "protocol/frame.h"
#include "storage/recording_file.h"
#include "temp_dir.h"
#include "test_host.h"
#include "tests/support/core_test_access.h"

namespace zuz::test {
namespace {

constexpr FakeLoop::Ms kDefaultEpochMs = 1704164645678;  // 2024-01-02 03:04:05.678 UTC

class RecordingCoreTest : public TempDirTest {
protected:
    static int CountOf(const std::vector<std::string>& texts, const std::string& text) {
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    static std::vector<std::string> Lines(const std::string& file) { return CrLfLines(file); }
    // Two instruments found by the scan; the box ticked with the given path and interval.
    static void ConnectAndRecord(TestHost& h, const std::string& path, std::uint8_t interval) {
        h.bus.instruments[4] = {.serial = 0x44, .range = 0xC2, .flags = 0x03, .value = 10000};
        h.bus.instruments[6] = {.serial = 0x66, .range = 0xAB, .flags = 0x03, .value = 20000};
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(10 * 50);  // the scan finds both by the 6th tick and ends
        h.core.SetSavePath(path);
        h.core.SetSaveInterval(interval);
        h.core.ToggleRecording(true);
    }
};

// Fixed addresses 3 and 5 from a GBK settings file, an instrument at 3 only, interval 0.
TEST_F(RecordingCoreTest, ReproducesTheReferenceRecordingByteForByte) {
    // Connect at 0; probes at 50 and 100, finding over at 150; reads of channel 0 at 200,
    // channel 1 at 250; the tick at 300 completes the first rotation and writes the first row.
    constexpr FakeLoop::Ms kFirstRowMs = 300;
    TestHost h(FakeLoop(kDefaultEpochMs - kFirstRowMs));
    Put("Settings.ini",
        "[Addr01]\r\nAddr=3\r\nInfo=1\xBA\xC5\xC2\xAF\r\n[Addr02]\r\nAddr=5\r\nInfo=\r\n");
    h.bus.instruments[3] = {.serial = 0x0012AB34, .range = 0xC2, .flags = 0x03, .value = 123456};
    ASSERT_TRUE(h.core.SetFixedAddressBox(true));
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    // The reading changes in time for the read sent at the end of the first rotation.
    h.loop.After(kFirstRowMs - 1, [&h] { h.bus.instruments[3].value = 123457; });
    // The box is ticked once finding is over, so the header names the instrument.
    h.Run(160);
    h.core.ToggleRecording(true);
    ASSERT_TRUE(h.core.SaveDataTicked());
    const std::string name = "Sample20240102030405.csv";
    EXPECT_EQ(h.core.SavePath(), name);
    h.Run(kFirstRowMs - 160 + 100 + 50);

    EXPECT_EQ(Slurp(name),
              "DeviceNo,,[0012AB34],[--------],\r\n"
              "DeviceInfo,,[1\xBA\xC5\xC2\xAF],[],\r\n"
              "DeviceRange,,[20V],[--],\r\n"
              "2024-01-02,03:04:05:678,12.3456,----,\r\n"
              "2024-01-02,03:04:05:778,12.3457,----,\r\n");
    EXPECT_EQ(h.core.RecordCount(), 2u);
    EXPECT_EQ(h.LastStatus(), "已存储2条数据");
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_RECORD));
}

TEST_F(RecordingCoreTest, RowsComePerRotationOrPerTimer) {
    struct Case {
        const char* name;
        std::uint8_t interval;
        FakeLoop::Ms run;
        std::vector<std::string> times;  // time column of the rows
    };
    // Recording starts at 500 ms, after the scan; polls every 50 ms over two instruments.
    const std::vector<Case> cases = {
        {"per_rotation", 0, 300, {"03:04:06:278", "03:04:06:378", "03:04:06:478"}},
        {"every_5_s", 5, 15000, {"03:04:11:178", "03:04:16:178", "03:04:21:178"}},
        {"every_255_s", 255, 255000, {"03:08:21:178"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost h;
        const std::string path = std::string(c.name) + ".csv";
        ConnectAndRecord(h, path, c.interval);
        ASSERT_TRUE(h.core.SaveDataTicked());
        EXPECT_EQ(h.loop.TimerRunning(TIMER_RECORD), c.interval != 0);
        if (c.interval != 0) {
            EXPECT_EQ(h.loop.TimerPeriod(TIMER_RECORD), c.interval * 1000u);
        }
        h.Run(c.run);
        const auto lines = Lines(Slurp(path));
        ASSERT_EQ(lines.size(), 3 + c.times.size());
        EXPECT_EQ(lines[0], "DeviceNo,,[00000044],[00000066],");
        EXPECT_EQ(lines[2], "DeviceRange,,[20V],[2K\xA6\xB8],");  // Ω as GBK A6 B8
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(lines[3 + i].substr(0, 24), "2024-01-02," + c.times[i] + ",") << i;
            EXPECT_EQ(lines[3 + i].substr(24), "01.0000,0.20000,");
        }
        EXPECT_EQ(h.core.RecordCount(), c.times.size());
        EXPECT_EQ(h.LastStatus(), "已存储" + std::to_string(c.times.size()) + "条数据");
    }
}

TEST_F(RecordingCoreTest, AutomaticNameInTheWorkingDirectoryNeverReplacesAFile) {
    Put("Sample20240102030405.csv", "someone else's");
    TestHost h(FakeLoop(kDefaultEpochMs - 101 * 50));
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(101 * 50);  // an empty bus: the scan is over, the recording starts at once
    h.core.ToggleRecording(true);
    EXPECT_EQ(h.core.SavePath(), "Sample20240102030405-2.csv");
    EXPECT_EQ(h.LastStatus(), "创建存储文件成功: Sample20240102030405-2.csv");
    EXPECT_EQ(Slurp("Sample20240102030405.csv"), "someone else's");
    EXPECT_EQ(
        Slurp("Sample20240102030405-2.csv"),
        "DeviceNo,,[--------],[--------],\r\nDeviceInfo,,[],[],\r\nDeviceRange,,[--],[--],\r\n");
    EXPECT_EQ(h.core.RecordCount(), 0u);
}

TEST_F(RecordingCoreTest, StartIsRefusedWhileDisconnectedOrWhenTheFileCannotBeOpened) {
    TestHost h;
    h.saveBoxShown = true;
    h.core.ToggleRecording(true);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "请先选择连接主控设备");
    EXPECT_EQ(h.messages[0].caption, "存储警告");
    EXPECT_EQ(h.messages[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(h.core.SaveDataTicked());
    EXPECT_FALSE(h.saveBoxShown);
    EXPECT_TRUE(h.statusLines.empty());
    EXPECT_EQ(FileCount(), 0u);

    struct Case {
        const char* name;
        std::string path;
        std::string reason;
    };
    std::filesystem::create_directory("a-folder");
    ASSERT_EQ(::mkfifo("a-fifo", 0600), 0);
    const Case cases[] = {
        {"missing_folder", "no/such/dir/rec.csv", std::strerror(ENOENT)},
        {"a_folder", "a-folder", std::strerror(EISDIR)},
        {"a_fifo", "a-fifo", "不是普通文件"},
        {"a_device", "/dev/full", "不是普通文件"},
    };
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(101 * 50);  // the scan is over: the recording starts at once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.SetSavePath(c.path);
        h.core.SetSaveInterval(3);
        h.saveBoxShown = true;
        h.core.ToggleRecording(true);
        EXPECT_EQ(h.LastStatus(), "创建/打开存储文件失败: " + c.path + " (" + c.reason + ")");
        EXPECT_FALSE(h.core.SaveDataTicked());
        EXPECT_FALSE(h.saveBoxShown);
        EXPECT_EQ(h.core.SavePath(), c.path);
        EXPECT_FALSE(h.loop.TimerRunning(TIMER_RECORD));
    }
    EXPECT_EQ(h.messages.size(), 1u);
}

TEST_F(RecordingCoreTest, StopAndDisconnectEndTheRecording) {
    struct Case {
        const char* name;
        bool byDisconnect;
    };
    for (const Case c : {Case{"untick", false}, Case{"disconnect", true}}) {
        SCOPED_TRACE(c.name);
        TestHost h;
        ConnectAndRecord(h, "chosen.csv", 2);
        h.Run(2000);
        ASSERT_EQ(h.core.RecordCount(), 1u);
        if (c.byDisconnect) {
            h.core.Disconnect();
            EXPECT_FALSE(h.saveBoxShown);
        } else {
            h.core.ToggleRecording(false);
        }
        EXPECT_FALSE(h.core.SaveDataTicked());
        EXPECT_EQ(CountOf(h.StatusTexts(), "数据保存结束"), 1);
        EXPECT_EQ(h.core.SavePath(), "");
        EXPECT_FALSE(h.loop.TimerRunning(TIMER_RECORD));
        h.Run(10000);
        EXPECT_EQ(Lines(Slurp("chosen.csv")).size(), 4u);
        EXPECT_EQ(h.core.RecordCount(), 1u);  // kept until the next start
    }
}

// Rows that cannot be written are skipped, not counted, and said once (the logger prints
// every status line) until a row is written again.
TEST_F(RecordingCoreTest, RowsAreSkippedAndSaidWhileTheFileCannotBeWritten) {
    TestHost h;
    std::filesystem::create_directory("data");
    ConnectAndRecord(h, "data/rec.csv", 1);
    h.Run(1000);
    ASSERT_EQ(h.core.RecordCount(), 1u);
    const std::size_t statusCount = h.statusLines.size();
    const std::string inUse = "写入存储文件失败: data/rec.csv (文件被其他程序占用)";
    const std::string gone =
        "写入存储文件失败: data/rec.csv (" + std::string(std::strerror(ENOENT)) + ")";

    const int other = ::open("data/rec.csv", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    h.Run(3000);
    EXPECT_EQ(h.core.RecordCount(), 1u);
    EXPECT_EQ(Lines(Slurp("data/rec.csv")).size(), 4u);
    EXPECT_EQ(h.StatusTexts().size(), statusCount + 1);
    EXPECT_EQ(h.LastStatus(), inUse);
    ::close(other);
    h.Run(2000);
    EXPECT_EQ(h.core.RecordCount(), 3u);
    EXPECT_EQ(h.LastStatus(), "已存储3条数据");
    EXPECT_EQ(Lines(Slurp("data/rec.csv")).size(), 6u);

    // The folder goes: said once; back again, the file starts anew with its header.
    std::filesystem::remove_all("data");
    h.Run(3000);
    EXPECT_EQ(h.core.RecordCount(), 3u);
    EXPECT_EQ(CountOf(h.StatusTexts(), gone), 1);
    EXPECT_EQ(h.LastStatus(), gone);
    EXPECT_TRUE(h.core.SaveDataTicked());
    std::filesystem::create_directory("data");
    h.Run(1000);
    EXPECT_EQ(h.LastStatus(), "存储文件已重新创建: data/rec.csv");
    EXPECT_EQ(h.core.RecordCount(), 4u);
    EXPECT_EQ(Lines(Slurp("data/rec.csv")).size(), 4u);
    // A failure after a written row is said again.
    const int again = ::open("data/rec.csv", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    h.Run(1000);
    EXPECT_EQ(CountOf(h.StatusTexts(), inUse), 2);
    ::close(again);
}

TEST_F(RecordingCoreTest, ADeletedFileIsCreatedAgainWithItsHeaderAndSaidToBe) {
    TestHost h;
    ConnectAndRecord(h, "rec.csv", 1);
    h.Run(1000);
    const auto before = Lines(Slurp("rec.csv"));
    std::filesystem::remove("rec.csv");
    h.Run(1000);
    const auto lines = Lines(Slurp("rec.csv"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3),
              std::vector(before.begin(), before.begin() + 3));
    EXPECT_EQ(lines[3].substr(0, 10), "2024-01-02");
    EXPECT_EQ(h.core.RecordCount(), 2u);
    EXPECT_EQ(h.LastStatus(), "存储文件已重新创建: rec.csv");
    h.Run(1000);
    EXPECT_EQ(h.LastStatus(), "已存储3条数据");
}

// Log rotation moves the file away and creates an empty one in its place: the rows go on in
// the new file, after the header rows, and the moved file keeps what it had.
TEST_F(RecordingCoreTest, AnEmptyFilePutInItsPlaceTakesTheRowsWithTheHeader) {
    TestHost h;
    ConnectAndRecord(h, "rec.csv", 1);
    h.Run(1000);
    const std::string before = Slurp("rec.csv");
    std::filesystem::rename("rec.csv", "rec.csv.1");
    Put("rec.csv", "");
    h.Run(1000);
    EXPECT_EQ(Slurp("rec.csv.1"), before);
    const auto lines = Lines(Slurp("rec.csv"));
    const auto old = Lines(before);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3),
              std::vector(old.begin(), old.begin() + 3));
    EXPECT_EQ(h.core.RecordCount(), 2u);
    EXPECT_EQ(h.LastStatus(), "存储文件已重新创建: rec.csv");
    h.Run(1000);
    EXPECT_EQ(Lines(Slurp("rec.csv")).size(), 5u);
}

// Another file takes the path (an editor's save, a sync tool: copy, then rename over it): its
// data stays as it is, and the rows go on in a new file beside it with the header rows, said
// once; no row is lost, and every row is counted.
TEST_F(RecordingCoreTest, AFileThatTookThePathIsLeftAloneAndTheRowsGoOnBesideIt) {
    TestHost h;
    ConnectAndRecord(h, "rec.csv", 1);
    h.Run(1000);
    const auto before = Lines(Slurp("rec.csv"));
    ASSERT_EQ(before.size(), 4u);
    std::filesystem::copy_file("rec.csv", "tmp.csv");
    std::filesystem::rename("tmp.csv", "rec.csv");
    h.Run(3000);
    EXPECT_EQ(Lines(Slurp("rec.csv")), before) << "the other file was written to";
    const auto beside = Lines(Slurp("rec-2.csv"));
    ASSERT_EQ(beside.size(), 6u);
    EXPECT_EQ(std::vector(beside.begin(), beside.begin() + 3),
              std::vector(before.begin(), before.begin() + 3));
    EXPECT_EQ(beside[3].substr(11, 8), "03:04:08") << "the first row after the swap";
    EXPECT_EQ(h.core.SavePath(), "rec-2.csv");
    EXPECT_EQ(h.core.RecordCount(), 4u);
    EXPECT_EQ(CountOf(h.StatusTexts(), "存储文件路径已被占用，改存入: rec-2.csv"), 1);
    EXPECT_EQ(h.LastStatus(), "已存储4条数据");
}

// A header that cannot be written refuses the start and says why.
TEST_F(RecordingCoreTest, AHeaderThatCannotBeWrittenRefusesTheStart) {
    TestHost h;
    h.bus.instruments[1] = {};
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(101 * 50);  // the scan is over: the recording starts at once
    FileSizeLimit full(10);
    ASSERT_TRUE(full.Set());
    h.core.SetSavePath("rec.csv");
    h.core.ToggleRecording(true);
    full.Lift();
    EXPECT_FALSE(h.core.SaveDataTicked());
    EXPECT_EQ(h.LastStatus(),
              "写入存储文件失败: rec.csv (" + std::string(std::strerror(EFBIG)) + ")");
    EXPECT_EQ(Slurp("rec.csv"), "") << "half a header stayed";
}

// Rotation: each row goes into the file of the local hour or day its time stamp falls in, each
// file starts with the header rows, and no row is lost or written twice at the boundary.
TEST_F(RecordingCoreTest, RotatedFilesSplitTheRowsAtThePeriodsBoundary) {
    struct Case {
        const char* name;
        RecordingPeriod period;
        const char* chosen;  // "" for automatic names
        std::uint8_t interval;
        FakeLoop::Ms epochMs;  // two seconds before the boundary
        std::vector<std::string> files;
        std::vector<std::string> stamps;  // "date,HH" of each file's rows
        FakeLoop::Ms rowGapMs;
    };
    const Case cases[] = {
        {"hourly, chosen path, a row per rotation",
         RecordingPeriod::Hour,
         "rec.csv",
         0,
         1704167998000,  // 2024-01-02 03:59:58 UTC
         {"rec-2024-01-02_03.csv", "rec-2024-01-02_04.csv"},
         {"2024-01-02,03:", "2024-01-02,04:"},
         100},
        {"daily, automatic names, a row a second",
         RecordingPeriod::Day,
         "",
         1,
         1704239998000,  // 2024-01-02 23:59:58 UTC
         {"Sample20240102000000.csv", "Sample20240103000000.csv"},
         {"2024-01-02,23:", "2024-01-03,00:"},
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost h(FakeLoop{c.epochMs});
        h.core.SetRotation(c.period);
        ConnectAndRecord(h, c.chosen, c.interval);
        ASSERT_TRUE(h.core.SaveDataTicked());
        EXPECT_EQ(h.core.SavePath(), c.files[0]);
        h.Run(4000);
        EXPECT_EQ(h.core.SavePath(), c.files[1]);
        EXPECT_EQ(CountOf(h.StatusTexts(), "创建存储文件成功: " + c.files[1]), 1);

        std::vector<FakeLoop::Ms> times;  // ms since the month's start of every row, in order
        for (std::size_t f = 0; f < c.files.size(); ++f) {
            const auto lines = Lines(Slurp(c.files[f]));
            ASSERT_GE(lines.size(), 4u) << c.files[f];
            EXPECT_EQ(lines[0], "DeviceNo,,[00000044],[00000066],");
            EXPECT_EQ(lines[2], "DeviceRange,,[20V],[2K\xA6\xB8],");
            for (std::size_t i = 3; i < lines.size(); ++i) {
                const std::string& r = lines[i];  // "2024-01-02,03:59:58:500,..."
                EXPECT_EQ(r.substr(0, 14), c.stamps[f]) << r;
                const long long day = std::stoi(r.substr(8, 2)), hh = std::stoi(r.substr(11, 2)),
                                mm = std::stoi(r.substr(14, 2)), ss = std::stoi(r.substr(17, 2)),
                                ms = std::stoi(r.substr(20, 3));
                times.push_back((((day * 24 + hh) * 60 + mm) * 60 + ss) * 1000 + ms);
            }
        }
        EXPECT_EQ(times.size(), h.core.RecordCount()) << "every row counted, every count a row";
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_EQ(times[i] - times[i - 1], c.rowGapMs)
                << "row " << i << ": lost or doubled at the boundary";
        EXPECT_EQ(FileCount(), 2u);
        for (const std::string& file : c.files) std::filesystem::remove(file);
    }
}

// SIGHUP after log rotation moved the file: the rows go on in a new file at the path, with the
// header rows; the moved file keeps every row written before; none is lost or doubled.
TEST_F(RecordingCoreTest, AReopeningAfterAMoveGoesOnInANewFileAtThePath) {
    TestHost h;
    h.core.ReopenRecording();  // not recording: nothing to do, nothing said
    EXPECT_TRUE(h.statusLines.empty());
    ConnectAndRecord(h, "rec.csv", 1);
    h.Run(2000);
    ASSERT_EQ(h.core.RecordCount(), 2u);
    std::filesystem::rename("rec.csv", "rec.csv.1");
    h.core.ReopenRecording();
    EXPECT_EQ(h.LastStatus(), "存储文件已重新打开: rec.csv");
    h.Run(2000);
    const auto old = Lines(Slurp("rec.csv.1"));
    const auto now = Lines(Slurp("rec.csv"));
    ASSERT_EQ(old.size(), 5u);
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(std::vector(now.begin(), now.begin() + 3), std::vector(old.begin(), old.begin() + 3));
    EXPECT_LT(old[4].substr(0, 23), now[3].substr(0, 23));
    EXPECT_EQ(h.core.RecordCount(), 4u);
    EXPECT_EQ(h.LastStatus(), "已存储4条数据");
}

// SIGHUP takes the path by the rules of a start: a link swapped in is not followed, the file it
// leads to stays as it is, and the rows go on beside it; a file moved away keeps its rows.
TEST_F(RecordingCoreTest, AReopeningNeverFollowsALinkAndGoesOnBesideATakenPath) {
    TestHost h;
    ConnectAndRecord(h, "r.csv", 1);
    h.Run(2000);
    std::filesystem::rename("r.csv", "r.old");
    Put("v.txt", "mine\r\n");
    std::filesystem::create_symlink("v.txt", "r.csv");
    h.core.ReopenRecording();
    EXPECT_EQ(h.LastStatus(), "存储文件路径已被占用，改存入: r-2.csv");
    h.Run(2000);
    EXPECT_EQ(Slurp("v.txt"), "mine\r\n");
    EXPECT_EQ(Lines(Slurp("r.old")).size(), 5u);
    EXPECT_EQ(Lines(Slurp("r-2.csv")).size(), 5u);
    EXPECT_EQ(h.core.SavePath(), "r-2.csv");
    EXPECT_EQ(h.core.RecordCount(), 4u);
    EXPECT_EQ(h.LastStatus(), "已存储4条数据");
}

// A disk that takes the bytes but cannot keep them: the sync fails with EIO while `failing`.
bool g_syncFails = false;
int FailingSync(int fd) {
    if (!g_syncFails) return ::fdatasync(fd);
    errno = EIO;
    return -1;
}

// A row counts as stored only once it is on the disk: a row whose sync fails is not counted,
// not left in the file, and said as a failed write; the header's sync refuses the start.
TEST_F(RecordingCoreTest, ARowThatCannotBeSyncedIsNeitherCountedNorKept) {
    struct SyncSeam {
        SyncSeam() : previous(SetDataSyncCall(FailingSync)) {}
        ~SyncSeam() {
            SetDataSyncCall(previous);
            g_syncFails = false;
        }
        DataSyncCall previous;
    } seam;
    const std::string failed =
        "写入存储文件失败: rec.csv (" + std::string(std::strerror(EIO)) + ")";

    TestHost h;
    ConnectAndRecord(h, "rec.csv", 1);
    h.Run(2000);
    ASSERT_EQ(h.core.RecordCount(), 2u);
    g_syncFails = true;
    h.Run(3000);
    EXPECT_EQ(h.core.RecordCount(), 2u);
    EXPECT_EQ(Lines(Slurp("rec.csv")).size(), 5u) << "a row that is not on the disk stayed";
    EXPECT_EQ(h.LastStatus(), failed);
    EXPECT_EQ(CountOf(h.StatusTexts(), failed), 1);
    g_syncFails = false;
    h.Run(1000);
    EXPECT_EQ(h.core.RecordCount(), 3u);
    EXPECT_EQ(h.LastStatus(), "已存储3条数据");
    EXPECT_EQ(Lines(Slurp("rec.csv")).size(), 6u);

    // A start whose header cannot be synced is refused like one that cannot be written.
    h.core.ToggleRecording(false);
    g_syncFails = true;
    h.core.SetSavePath("second.csv");
    h.core.ToggleRecording(true);
    EXPECT_FALSE(h.core.SaveDataTicked());
    EXPECT_EQ(h.LastStatus(),
              "写入存储文件失败: second.csv (" + std::string(std::strerror(EIO)) + ")");
}

// A disk that holds a row's sync (an SD card, a network folder): with the rows written on the
// recording's own thread, the polling keeps its pace while the disk holds them, no row counts
// before it is on the disk, and once the disk answers every row is stored, in order, each
// counted and said as before.
TEST_F(RecordingCoreTest, ASlowSyncNeverHoldsUpThePollingAndLosesNoRow) {
    SyncGate gate;
    TestHost h;
    ASSERT_GE(h.core.StartRecordingThread(), 0);
    ConnectAndRecord(h, "rec.csv", 0);  // a row per rotation of two instruments: every 100 ms
    ASSERT_TRUE(h.core.SaveDataTicked());
    const std::size_t before = h.bus.requests.size();
    const std::size_t statusBefore = h.statusLines.size();
    gate.Close();
    h.Run(2000);
    // Every request of these two seconds went out while the disk held the first row's sync.
    EXPECT_EQ(gate.Done(), 1) << "a row was synced on the polling's thread";
    EXPECT_EQ(h.core.RecordCount(), 0u) << "a row was counted before it was on the disk";
    EXPECT_EQ(h.statusLines.size(), statusBefore);
    ASSERT_EQ(h.bus.requests.size(), before + 40);
    for (std::size_t i = before + 1; i < h.bus.requests.size(); ++i)
        EXPECT_EQ(h.bus.requests[i].time - h.bus.requests[i - 1].time, 50) << i;

    gate.Open();
    MonitorCoreTestAccess::FinishRecording(h.core);
    const auto lines = Lines(Slurp("rec.csv"));
    ASSERT_GE(lines.size(), 3u + 19u);
    const std::size_t rows = lines.size() - 3;
    EXPECT_EQ(h.core.RecordCount(), rows);
    std::vector<std::string> said;
    for (std::size_t n = 1; n <= rows; ++n) said.push_back("已存储" + std::to_string(n) + "条数据");
    const auto texts = h.StatusTexts();
    EXPECT_EQ(std::vector(texts.end() - long(rows), texts.end()), said);
    for (std::size_t i = 4; i < lines.size(); ++i) {
        const int ms = std::stoi(lines[i].substr(20, 3)) + 1000 * std::stoi(lines[i].substr(17, 2));
        const int was =
            std::stoi(lines[i - 1].substr(20, 3)) + 1000 * std::stoi(lines[i - 1].substr(17, 2));
        EXPECT_EQ((ms - was + 60000) % 60000, 100) << "row " << i << " lost or out of order";
    }
}

// The rows that wait for the disk are all stored before the recording's file changes or ends:
// a rotation's new period, a reopening after a move, a stop by Disconnect (the logger's
// SIGTERM ends that way). The ones given before go where they were meant, in order.
TEST_F(RecordingCoreTest, RowsWaitingForTheDiskAreStoredBeforeTheFileChangesOrEnds) {
    SyncGate gate;
    const auto held = [&gate](TestHost& h, FakeLoop::Ms ms) {
        gate.Close();
        h.Run(ms);
        EXPECT_EQ(h.core.RecordCount(), 0u);
    };
    {
        SCOPED_TRACE("a new period");
        TestHost h(FakeLoop{1704167998000});  // 2024-01-02 03:59:58 UTC
        h.core.SetRotation(RecordingPeriod::Hour);
        ASSERT_GE(h.core.StartRecordingThread(), 0);
        ConnectAndRecord(h, "rec.csv", 0);
        held(h, 3000);  // over the hour's end
        gate.Open();
        MonitorCoreTestAccess::FinishRecording(h.core);
        const auto first = Lines(Slurp("rec-2024-01-02_03.csv"));
        const auto second = Lines(Slurp("rec-2024-01-02_04.csv"));
        ASSERT_GE(first.size(), 4u);
        ASSERT_GE(second.size(), 4u);
        for (std::size_t i = 3; i < first.size(); ++i) EXPECT_EQ(first[i].substr(11, 3), "03:");
        for (std::size_t i = 3; i < second.size(); ++i) EXPECT_EQ(second[i].substr(11, 3), "04:");
        EXPECT_EQ(h.core.RecordCount(), first.size() + second.size() - 6);
        EXPECT_EQ(h.core.SavePath(), "rec-2024-01-02_04.csv");
        EXPECT_EQ(CountOf(h.StatusTexts(), "创建存储文件成功: rec-2024-01-02_04.csv"), 1);
    }
    {
        SCOPED_TRACE("a reopening");
        TestHost h;
        ASSERT_GE(h.core.StartRecordingThread(), 0);
        ConnectAndRecord(h, "rec.csv", 0);
        held(h, 500);
        ASSERT_TRUE(gate.WaitForHeldSync());  // a row is on its way to the disk
        std::filesystem::rename("rec.csv", "rec.csv.1");
        h.core.ReopenRecording();
        h.Run(500);
        gate.Open();
        MonitorCoreTestAccess::FinishRecording(h.core);
        // The rows on their way to the disk at the move stay in the moved file; the ones that
        // waited go where the path leads when they are written: all ten, once, in order.
        const auto moved = Lines(Slurp("rec.csv.1"));
        const auto now = Lines(Slurp("rec.csv"));
        ASSERT_GE(moved.size(), 4u);
        ASSERT_GE(now.size(), 3u + 5u);
        EXPECT_EQ(moved.size() + now.size(), 6u + 10u);
        EXPECT_LT(moved.back().substr(0, 23), now[3].substr(0, 23));
        EXPECT_EQ(h.core.RecordCount(), 10u);
        EXPECT_EQ(h.LastStatus(), "已存储10条数据");
        EXPECT_EQ(CountOf(h.StatusTexts(), "存储文件已重新打开: rec.csv"), 1);
        std::filesystem::remove("rec.csv.1");
        std::filesystem::remove("rec.csv");
    }
    {
        SCOPED_TRACE("a disconnect");
        TestHost h;
        ASSERT_GE(h.core.StartRecordingThread(), 0);
        ConnectAndRecord(h, "rec.csv", 0);
        held(h, 1000);
        std::thread opener([&gate] { gate.Open(); });  // while Disconnect waits, or before it
        h.core.Disconnect();
        opener.join();
        EXPECT_EQ(Lines(Slurp("rec.csv")).size(), 3u + 10u);
        EXPECT_EQ(h.core.RecordCount(), 10u);
        const auto texts = h.StatusTexts();
        const auto stop = std::find(texts.begin(), texts.end(), "数据保存结束");
        ASSERT_NE(stop, texts.end());
        EXPECT_EQ(*(stop - 1), "已存储10条数据");
    }
}

// The system's reasons come in the user's language (glibc's translations, with the locale set
// as the programs do at start) and as UTF-8 like every other text.
TEST_F(RecordingCoreTest, ReasonsFollowTheUsersLanguage) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "zh_CN.UTF-8") == nullptr)
        GTEST_SKIP() << "the locale zh_CN.UTF-8 is not generated";
    const std::string reason = std::strerror(ENOENT);
    std::setlocale(LC_ALL, previous.c_str());
    if (reason == "No such file or directory")
        GTEST_SKIP() << "glibc's Chinese messages (libc-l10n) are missing";

    TestHost h;
    h.bus.instruments[1] = {};
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(101 * 50);  // the scan is over: the recording starts at once
    h.core.SetSavePath("no/such/rec.csv");
    std::setlocale(LC_ALL, "zh_CN.UTF-8");
    h.core.ToggleRecording(true);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(h.LastStatus(), "创建/打开存储文件失败: no/such/rec.csv (没有那个文件或目录)");
}

}  // namespace
}  // namespace zuz::test
