// A lost port reopened by its name, the channels resumed with their instruments, stale
// channels and the gap in the recording: the core on a fake clock and a simulated bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "crlf_lines.h"
#include "protocol/frame.h"
#include "row_fields.h"
#include "scoped_work_dir.h"
#include "test_host.h"

namespace zuz::test {
namespace {

std::vector<std::uint8_t> AddressesOf(const std::vector<LoggedRequest>& requests, std::size_t from,
                                      std::uint8_t command) {
    std::vector<std::uint8_t> addresses;
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].command == command) addresses.push_back(requests[i].address);
    return addresses;
}

class ReconnectTest : public ::testing::Test {
protected:
    // Three instruments at 5, 9 and 12, found by the scan into channels 1 to 3 of 4.
    void ConnectAndPoll() {
        h.core.SetBusSettings({4, false});
        h.bus.instruments[5] = {.serial = 0x55, .value = 5000};
        h.bus.instruments[9] = {.serial = 0x99, .value = 9000};
        h.bus.instruments[12] = {.serial = 0x1212, .value = 12000};
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(102 * 50);  // the scan goes on to address 100 for the fourth channel
        h.Run(500);
        ASSERT_EQ(h.core.Bus().FoundCount(), 3);
        ASSERT_TRUE(h.loop.TimerRunning(TIMER_POLL));
    }
    void LosePort() { h.core.OnPortEvent({.gone = PortGoneReason::HungUp}); }

    TestHost h;
};

TEST_F(ReconnectTest, ALostPortIsTriedOnceASecondQuietlyAndResumesWithTheSameChannels) {
    ConnectAndPoll();
    const std::string serials[] = {h.core.Channels()[0].SerialNoText(),
                                   h.core.Channels()[1].SerialNoText(),
                                   h.core.Channels()[2].SerialNoText()};
    h.openError = 2;  // the device is away
    LosePort();
    EXPECT_EQ(h.LastStatus(), "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)");
    EXPECT_TRUE(h.core.PortIsLost());
    EXPECT_EQ(h.closeCount, 1);  // let go at once, so a re-enumerated adapter can come back
    const auto linesWhenLost = h.statusLines.size();
    const auto requestsWhenLost = h.bus.requests.size();
    const int opensWhenLost = h.openCount;

    h.Run(5000);
    EXPECT_EQ(h.openCount - opensWhenLost, 5);           // once a second
    EXPECT_EQ(h.statusLines.size(), linesWhenLost);      // quietly
    EXPECT_EQ(h.bus.requests.size(), requestsWhenLost);  // nothing goes to a lost port
    EXPECT_TRUE(h.core.PortIsLost());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.core.Channels()[i].Stale()) << i;

    // An instrument at a lower address joins meanwhile: a new scan would put it in channel 1.
    h.bus.instruments[2] = {.serial = 0x22, .value = 2000};
    h.openError = 0;
    h.Run(1000);
    EXPECT_FALSE(h.core.PortIsLost());
    EXPECT_EQ(h.openedPort, "/dev/ttyFAKE0");
    EXPECT_EQ(h.baudRate, 115200u);
    EXPECT_TRUE(h.shownConnected);
    ASSERT_EQ(h.statusLines.size(), linesWhenLost + 1);
    EXPECT_EQ(h.LastStatus(), "串口已恢复: /dev/ttyFAKE0");

    h.Run(2000);
    // The known addresses are probed again, in channel order, and nothing else.
    EXPECT_EQ(AddressesOf(h.bus.requests, requestsWhenLost, CMD_PROBE),
              (std::vector<std::uint8_t>{5, 9, 12}));
    const auto reads = AddressesOf(h.bus.requests, requestsWhenLost, CMD_READ);
    ASSERT_GE(reads.size(), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(reads.begin(), reads.begin() + 6),
              (std::vector<std::uint8_t>{5, 9, 12, 5, 9, 12}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.core.Channels()[i].SerialNoText(), serials[i]) << i;
        EXPECT_FALSE(h.core.Channels()[i].Stale()) << i;
    }
    EXPECT_EQ(h.core.Channels()[0].ValueText(), "0.05000");
    EXPECT_EQ(h.core.Channels()[2].ValueText(), "0.12000");
    EXPECT_EQ(h.core.Bus().FoundCount(), 3);
    EXPECT_EQ(h.LastStatus(), "串口已恢复: /dev/ttyFAKE0");  // no scan result: quietly on
}

TEST_F(ReconnectTest, APortLostAgainAfterComingBackIsSaidAndRetriedAgain) {
    ConnectAndPoll();
    for (int round = 0; round < 3; ++round) {
        LosePort();
        EXPECT_TRUE(h.core.PortIsLost()) << round;
        h.Run(1500);
        EXPECT_FALSE(h.core.PortIsLost()) << round;
        h.Run(1000);
        EXPECT_FALSE(h.core.Channels()[1].Stale()) << round;
    }
    const auto texts = h.StatusTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "串口已恢复: /dev/ttyFAKE0"), 3);
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)"),
        3);
}

TEST_F(ReconnectTest, DisconnectWhileThePortIsLostEndsTheRetrying) {
    ConnectAndPoll();
    h.openError = 2;
    LosePort();
    h.Run(2500);
    const int opens = h.openCount;
    h.core.ToggleConnection(kDefaultBaudRate);
    EXPECT_FALSE(h.core.Connected());
    EXPECT_FALSE(h.loop.TimerRunning(TIMER_RECONNECT));
    EXPECT_EQ(h.closeCount, 1);  // closed once, when it was lost
    EXPECT_EQ(h.LastStatus(), "断开串口成功");
    h.openError = 0;
    h.Run(5000);
    EXPECT_EQ(h.openCount, opens);
    EXPECT_FALSE(h.core.Connected());
}

TEST_F(ReconnectTest, WithoutReconnectingALostPortStaysAsItWasUntilDisconnect) {
    h.core.SetReconnect(false);
    ConnectAndPoll();
    LosePort();
    h.Run(5000);
    EXPECT_EQ(h.openCount, 1);
    EXPECT_EQ(h.closeCount, 0);
    EXPECT_TRUE(h.core.PortIsLost());
    h.core.Disconnect();
    EXPECT_EQ(h.closeCount, 1);
}

TEST_F(ReconnectTest, APortLostDuringTheScanIsScannedAfresh) {
    h.core.SetBusSettings({4, false});
    h.bus.instruments[30] = {.serial = 0x30};
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(5 * 50);
    LosePort();
    const auto requestsWhenLost = h.bus.requests.size();
    h.Run(1000 + 60 * 50);
    const auto probes = AddressesOf(h.bus.requests, requestsWhenLost, CMD_PROBE);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.front(), 1);
    EXPECT_EQ(h.core.Bus().FoundCount(), 1);
    EXPECT_EQ(h.core.Channels()[0].SerialNoText(), "00000030");
}

// One instrument stops answering; its channel goes stale after three unanswered turns, the
// other channels do not, and it is fresh with its first answer.
TEST_F(ReconnectTest, AChannelIsStaleAfterThreeUnansweredTurnsAndFreshWithItsNextAnswer) {
    ConnectAndPoll();
    const FakeInstrument silent = h.bus.instruments[9];
    auto turnsOf9 = [&] {
        return std::count_if(h.bus.requests.begin(), h.bus.requests.end(),
                             [](auto& r) { return r.command == CMD_READ && r.address == 9; });
    };
    h.bus.instruments.erase(9);
    const auto before = turnsOf9();
    // Run turn by turn (150 ms per rotation of three) and note when the channel went stale.
    long staleAfter = -1;
    for (int step = 0; step < 100 && staleAfter < 0; ++step) {
        h.Run(10);
        if (h.core.Channels()[1].Stale()) staleAfter = long(turnsOf9() - before);
    }
    // Three turns went unanswered; the channel shows it at the fourth request.
    EXPECT_EQ(staleAfter, long(kStaleTurns) + 1);
    EXPECT_FALSE(h.core.Channels()[0].Stale());
    EXPECT_FALSE(h.core.Channels()[2].Stale());
    EXPECT_EQ(h.core.Channels()[1].ValueText(), "0.09000");  // the panel keeps the text, greyed

    h.bus.instruments[9] = silent;
    h.bus.instruments[9].value = 9100;
    h.Run(200);
    EXPECT_FALSE(h.core.Channels()[1].Stale());
    EXPECT_EQ(h.core.Channels()[1].ValueText(), "0.09100");
}

// The host hears of a channel going stale once per time it goes stale (publishers send one
// "stale" reading then), from a silent instrument and from a lost port alike.
TEST_F(ReconnectTest, TheHostIsToldOnceWhenAChannelGoesStale) {
    ConnectAndPoll();
    const FakeInstrument silent = h.bus.instruments[9];
    h.bus.instruments.erase(9);
    h.Run(3000);  // twenty turns unanswered
    EXPECT_EQ(h.staleSaid, std::vector<unsigned>{1});

    h.bus.instruments[9] = silent;
    h.Run(500);
    ASSERT_FALSE(h.core.Channels()[1].Stale());
    h.bus.instruments.erase(9);
    h.Run(3000);
    EXPECT_EQ(h.staleSaid, (std::vector<unsigned>{1, 1}));

    // The port goes: the two channels still fresh go stale now, channel 2 was already.
    h.openError = 2;
    LosePort();
    h.Run(3000);
    EXPECT_EQ(h.staleSaid, (std::vector<unsigned>{1, 1, 0, 2}));
}

// Disconnect ends every channel's readings: the channels still fresh are said stale then,
// once, and a channel already stale is not said again.
TEST_F(ReconnectTest, DisconnectSaysTheChannelsStillFreshStale) {
    ConnectAndPoll();
    h.bus.instruments.erase(9);
    h.Run(3000);
    ASSERT_EQ(h.staleSaid, std::vector<unsigned>{1});
    h.core.Disconnect();
    EXPECT_EQ(h.staleSaid, (std::vector<unsigned>{1, 0, 2}));
    h.core.Disconnect();  // nothing is connected: nothing more
    EXPECT_EQ(h.staleSaid, (std::vector<unsigned>{1, 0, 2}));
}

// A process that stands still (stopped, a machine that sleeps or a paused virtual machine)
// lets no poll turn pass, so its readings cannot go stale by turns: a reading is also stale once
// it is older than three of its channel's turns (the instruments polled times the poll period),
// and never younger than a second. The first tick after the pause finds them so, and the host
// hears it; shorter pauses keep them.
TEST(StaleByAge, AReadingOlderThanItsLimitAfterAPauseIsStale) {
    struct Case {
        const char* name;
        unsigned instruments;  // at addresses 1 .. N, all found by the scan
        FakeLoop::Ms pauseMs;
        bool stale;
    };
    // The limit: 1 s for one instrument (100 ms turns) and for three (150 ms), 3 s for twenty
    // (1 s turns). A reading is up to one turn old when the pause begins.
    const Case cases[] = {
        {"one instrument, 0.7 s", 1, 700, false},
        {"one instrument, 1.2 s", 1, 1200, true},
        {"three instruments, 0.8 s", 3, 800, false},
        {"three instruments, 1.1 s", 3, 1100, true},
        {"twenty instruments, 1.5 s", 20, 1500, false},
        {"twenty instruments, 3.2 s", 20, 3200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost h;
        h.core.SetBusSettings({20, false});
        for (unsigned a = 1; a <= c.instruments; ++a)
            h.bus.instruments[std::uint8_t(a)] = {.serial = a, .value = std::int32_t(1000 * a)};
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        h.Run(102 * 50 + 3000);  // the scan of every address, then every instrument read
        ASSERT_EQ(h.core.Bus().FoundCount(), c.instruments);
        for (unsigned i = 0; i < c.instruments; ++i) ASSERT_FALSE(h.core.Channels()[i].Stale());
        ASSERT_TRUE(h.staleSaid.empty());
        // The pause begins when the last request's answer is in, and the next is not yet out.
        while (h.loop.Elapsed() - h.bus.requests.back().time <= h.bus.replyDelayMs) h.Run(1);
        ASSERT_EQ(h.bus.Pending(), 0u);

        h.loop.Stall(0, c.pauseMs);
        h.Run(c.pauseMs);  // to the end of the pause, where the first tick runs
        for (unsigned i = 0; i < c.instruments; ++i)
            EXPECT_EQ(h.core.Channels()[i].Stale(), c.stale) << i;
        EXPECT_EQ(h.staleSaid.size(), c.stale ? c.instruments : 0u);
        // The instruments answer again: fresh with their next readings.
        h.Run(3 * 50 * c.instruments + 200);
        for (unsigned i = 0; i < c.instruments; ++i)
            EXPECT_FALSE(h.core.Channels()[i].Stale()) << i;
    }
}

class ReconnectRecordingTest : public ReconnectTest {
protected:
    // ConnectAndPoll, then a recording into rows.csv, a row every `interval` seconds (0: per
    // rotation).
    void ConnectAndRecord(std::uint8_t interval) {
        ConnectAndPoll();
        h.core.SetSavePath(dir / "rows.csv");
        h.core.SetSaveInterval(interval);
        h.core.ToggleRecording(true);
        ASSERT_TRUE(h.core.SaveDataTicked());
    }
    ScopedWorkDir dir;
};

TEST_F(ReconnectRecordingTest, RowsStopWhileLostAndResumeInTheSameFileAfterAGapMark) {
    ConnectAndRecord(1);
    h.Run(3000);  // three rows
    ASSERT_EQ(h.core.RecordCount(), 3u);

    h.openError = 2;
    h.loop.After(300, [this] { LosePort(); });
    h.Run(5000);
    EXPECT_EQ(h.core.RecordCount(), 3u);  // none while lost
    EXPECT_EQ(h.LastStatus(), "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)");
    h.openError = 0;
    h.Run(5000);
    EXPECT_GE(h.core.RecordCount(), 6u);
    EXPECT_TRUE(h.core.SaveDataTicked());

    const auto lines = CrLfFileLines(dir / "rows.csv");
    ASSERT_GE(lines.size(), 3u + 3u + 1u + 3u);
    EXPECT_EQ(lines[0].substr(0, 10), "DeviceNo,,");
    // Three rows, then the gap mark at the moment of the loss (3.3 s after the first row),
    // then rows again: every field empty or a value that arrived after the port came back.
    EXPECT_EQ(ValueFields(lines[5]),
              (std::vector<std::string>{"0.05000", "0.09000", "0.12000", "----"}));
    EXPECT_EQ(ValueFields(lines[6]), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(lines[6].substr(lines[6].size() - 4), ",,,,");
    for (std::size_t i = 7; i < lines.size(); ++i) {
        for (const std::string& field : ValueFields(lines[i]))
            EXPECT_TRUE(field.empty() || field == "0.05000" || field == "0.09000" ||
                        field == "0.12000" || field == "----")
                << i << ": " << lines[i];
        EXPECT_EQ(ValueFields(lines[i]).size(), 4u) << i;
    }
    EXPECT_EQ(ValueFields(lines.back()),
              (std::vector<std::string>{"0.05000", "0.09000", "0.12000", "----"}));
}

// The recording hears of a loss first (BusEventKind::PortLosing, before the status line): when
// a later sink hears of it, the gap mark is in the file and nothing has said the loss yet; the
// status line says it afterwards, the rows' count before it.
TEST_F(ReconnectRecordingTest, TheGapMarkIsInTheFileBeforeTheLossIsSaid) {
    struct LossWatch : IChannelSink {
        void OnChannelEvent(const ChannelEvent&) override {}
        void OnBusEvent(const BusEvent& event) override {
            if (event.kind != BusEventKind::PortLosing) return;
            ++losing;
            statusAtLosing = host->StatusTexts();
            fileAtLosing = CrLfFileLines(path);
        }
        TestHost* host = nullptr;
        std::filesystem::path path;
        int losing = 0;
        std::vector<std::string> statusAtLosing, fileAtLosing;
    } watch;
    ConnectAndRecord(1);
    watch.host = &h;
    watch.path = dir / "rows.csv";
    h.core.AddSink(watch);
    h.Run(2500);  // two rows
    h.openError = 2;
    LosePort();
    LosePort();  // said once
    h.core.RemoveSink(watch);

    ASSERT_EQ(watch.losing, 1);
    for (const std::string& text : watch.statusAtLosing)
        EXPECT_EQ(text.find("串口连接丢失"), std::string::npos) << text;
    ASSERT_EQ(watch.fileAtLosing.size(), 3u + 2u + 1u);
    EXPECT_EQ(ValueFields(watch.fileAtLosing.back()), (std::vector<std::string>{"", "", "", ""}));
    const std::vector<std::string> said = h.StatusTexts();
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], "已存储2条数据");
    EXPECT_EQ(said.back(), "串口连接丢失: /dev/ttyFAKE0 (端口已移除或挂断)");
}

TEST_F(ReconnectRecordingTest, AValueSeenBeforeTheLossIsNeverWrittenAfterIt) {
    ConnectAndRecord(0);  // a row per rotation: the first rows come right after resuming
    h.Run(1000);
    LosePort();
    // Back within a second, but the instrument at 9 now reads otherwise and answers late.
    h.bus.instruments[5].value = 5100;
    h.bus.instruments[9].value = 9100;
    h.bus.instruments[12].value = 12100;
    h.Run(3000);
    const auto lines = CrLfFileLines(dir / "rows.csv");
    const auto gap = std::find_if(lines.begin() + 3, lines.end(), [](const std::string& row) {
        return ValueFields(row) == std::vector<std::string>{"", "", "", ""};
    });
    ASSERT_NE(gap, lines.end());
    ASSERT_NE(gap + 1, lines.end());
    for (auto row = gap + 1; row != lines.end(); ++row)
        for (const char* old : {"0.05000", "0.09000", "0.12000"})
            EXPECT_EQ(row->find(old), std::string::npos) << *row;
}

TEST_F(ReconnectRecordingTest, AStaleChannelWritesEmptyFieldsAndTheOthersTheirValues) {
    ConnectAndRecord(0);
    h.Run(600);
    const FakeInstrument silent = h.bus.instruments[12];
    h.bus.instruments.erase(12);
    h.Run(1500);
    h.bus.instruments[12] = silent;
    h.Run(600);
    const auto lines = CrLfFileLines(dir / "rows.csv");
    int emptyRows = 0;
    bool freshAfter = false;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const auto fields = ValueFields(lines[i]);
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], "0.05000") << i;
        EXPECT_EQ(fields[1], "0.09000") << i;
        EXPECT_TRUE(fields[2] == "0.12000" || fields[2].empty()) << i;
        if (fields[2].empty()) {
            ++emptyRows;
            freshAfter = false;
        } else if (emptyRows > 0) {
            freshAfter = true;
        }
    }
    // 1.5 s is ten turns: three to notice, about seven written empty.
    EXPECT_GE(emptyRows, 5);
    EXPECT_TRUE(freshAfter);
}

// A row after a pause of the process (a row every second here) holds no reading from before
// it: every field is empty until the instruments answer again. Before, it repeated the row
// before the pause with the new time.
TEST_F(ReconnectRecordingTest, TheFirstRowAfterAPauseRepeatsNoReadingFromBeforeIt) {
    ConnectAndRecord(1);
    h.Run(3000);
    ASSERT_EQ(h.core.RecordCount(), 3u);
    h.loop.Stall(200, 3000);
    h.Run(3200);
    ASSERT_EQ(h.core.RecordCount(), 4u);  // the row that fell due in the pause, at its end
    h.Run(2000);
    const auto lines = CrLfFileLines(dir / "rows.csv");
    ASSERT_EQ(lines.size(), 3u + 6u);
    const std::vector<std::string> current{"0.05000", "0.09000", "0.12000", "----"};
    EXPECT_EQ(ValueFields(lines[5]), current);
    EXPECT_EQ(ValueFields(lines[6]), (std::vector<std::string>{"", "", "", "----"}));
    EXPECT_EQ(ValueFields(lines[7]), current);
    EXPECT_EQ(ValueFields(lines[8]), current);
}

}  // namespace
}  // namespace zuz::test
