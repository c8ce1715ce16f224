// The window's serial port over a pseudo-terminal that the test holds: the watcher's
// notifications reach the core on the window's thread, a port that cannot be opened leaves the
// window disconnected, and closing the window closes the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "protocol/frame.h"
#include "scoped_work_dir.h"
#include "sim_bus.h"
#include "tests/support/core_test_access.h"

namespace zuz::gui {
namespace {

using test::EnsureApplication;
using test::ProcessUntil;

// The master side of a pseudo-terminal; the window opens the slave by its path.
class PtyMaster {
public:
    PtyMaster() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) slave_ = ptsname(fd_);
    }
    ~PtyMaster() {
        if (observer_ >= 0) close(observer_);
        Hangup();
    }
    // The far end goes: the window's side of the line hangs up.
    void Hangup() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Opens the slave side once more, before the window's exclusive open, only to see when bytes
    // written here have reached the slave's input (WaitUntilArrived); it never reads.
    bool OpenObserver() {
        observer_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return observer_ >= 0;
    }
    bool WaitUntilArrived() {
        pollfd p{observer_, POLLIN, 0};
        return poll(&p, 1, 5000) == 1;
    }
    bool Ok() const { return !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    // Waits (running the GUI loop) until at least `n` bytes have come from the window.
    std::vector<std::uint8_t> ReadAtLeast(std::size_t n) {
        std::vector<std::uint8_t> got;
        ProcessUntil([&] {
            std::uint8_t buf[256];
            const ssize_t r = read(fd_, buf, sizeof buf);
            if (r > 0) got.insert(got.end(), buf, buf + r);
            return got.size() >= n;
        });
        return got;
    }
    void Write(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // True once the slave side has no opener left (reads fail with EIO).
    bool SlaveClosed() {
        std::uint8_t buf[256];
        for (;;) {
            const ssize_t r = read(fd_, buf, sizeof buf);
            if (r > 0) continue;
            return r < 0 && errno == EIO;
        }
    }

private:
    int fd_ = -1;
    int observer_ = -1;
    std::string slave_;
};

std::unique_ptr<MonitorWindow> WindowOn(const std::string& port) {
    EnsureApplication();
    auto w = std::make_unique<MonitorWindow>();
    w->chooseChannelCount = [] { return 2; };
    w->listPorts = [port] { return std::vector<std::string>{port}; };
    w->OnInitDialog();
    return w;
}

TEST(WindowSerial, ReplyOnTheLineReachesThePanel) {
    PtyMaster master;
    if (!master.Ok()) GTEST_SKIP() << "no pseudo-terminal here";
    auto w = WindowOn(master.SlavePath());
    qobject_cast<QPushButton*>(w->Control(IDC_CONNECT))->click();
    ASSERT_TRUE(w->Core().Connected()) << w->StatusPane()->text().toStdString();
    // The first probe goes to address 1; the instrument there answers.
    const std::vector<std::uint8_t> probe = master.ReadAtLeast(6);
    ASSERT_GE(probe.size(), 6u);
    EXPECT_EQ(probe[0], 0xAA);
    EXPECT_EQ(probe[1], 0x55);
    w->Timers().Stop(TIMER_SCAN);  // keep the reply credited to this probe
    zuz::test::FakeInstrument instrument;
    instrument.serial = 0x5A6B7C8D;
    master.Write(zuz::test::ProbeReplyFrame(1, instrument));
    ASSERT_TRUE(ProcessUntil([&] { return w->Core().Channels()[0].SerialNo() == 0x5A6B7C8Du; }));
    EXPECT_TRUE(w->Panel(0)->accessibleName().endsWith(QStringLiteral("5A6B7C8D")));
    EXPECT_EQ(w->Core().Bus().AddressTable()[0], 1);
}

// A busy machine runs the window late: a poll tick and the notification of a reply that came
// before it are then both due, and the tick may run first. The reply answers the request before
// the tick's, so it belongs to that request's channel, not to the one the tick addresses.
TEST(WindowSerial, ReplyWaitingWhenTheNextTickRunsGoesToItsOwnChannel) {
    PtyMaster master;
    if (!master.Ok() || !master.OpenObserver()) GTEST_SKIP() << "no pseudo-terminal here";
    auto w = WindowOn(master.SlavePath());
    qobject_cast<QPushButton*>(w->Control(IDC_CONNECT))->click();
    ASSERT_TRUE(w->Core().Connected());
    w->Timers().StopAll();  // the test runs the ticks
    BusCycle& bus = MonitorCoreTestAccess::Bus(w->Core());
    // The scan finds two instruments, at 7 and 9; nothing has been read yet.
    for (std::uint8_t address : {7, 9})
        for (std::uint8_t b : zuz::test::ProbeReplyFrame(address, {})) bus.FeedByte(b);
    ASSERT_EQ(bus.FoundCount(), 2);
    bus.ScanStep();  // the channels are full: finding is over
    w->Timers().StopAll();
    ASSERT_EQ(bus.RotationIndex(), 0);

    w->OnTimer(TIMER_POLL);  // reads address 7, channel 0
    ASSERT_EQ(master.ReadAtLeast(6).at(4), 7);
    zuz::test::FakeInstrument instrument;
    instrument.value = 4321;
    master.Write(zuz::test::ReadReplyFrame(instrument));
    ASSERT_TRUE(master.WaitUntilArrived());
    // The reply is in the port and its notification not yet handled when the next tick runs.
    // Without handling events, the tick runs until it sends: a tick sooner than the least time
    // between two requests sends nothing.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus.RotationIndex() == 1 && std::chrono::steady_clock::now() < patience) {
        w->OnTimer(TIMER_POLL);  // reads address 9, channel 1, once it may
        if (bus.RotationIndex() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(master.ReadAtLeast(6).at(4), 9);
    // The notification still queued is handled: the reply has gone to one channel or the other.
    const auto credited = [&w](unsigned channel) {
        return w->Core().Channels()[channel].Value32() == 4321;
    };
    ASSERT_TRUE(ProcessUntil([&] { return credited(0) || credited(1); }));
    EXPECT_TRUE(credited(0));
    EXPECT_FALSE(credited(1));
}

// The line hangs up while an instrument is read and recorded: the window shows the connection
// lost (its own icon, the panels' readings grey) while 断开设备 stays; the disconnect then ends
// it as usual.
TEST(WindowSerial, ALostPortShowsOnTheIconAndThePanelsUntilDisconnect) {
    PtyMaster master;
    if (!master.Ok()) GTEST_SKIP() << "no pseudo-terminal here";
    zuz::test::ScopedWorkDir workDir;  // the recording's automatic name is relative
    auto w = WindowOn(master.SlavePath());
    auto* connect = qobject_cast<QPushButton*>(w->Control(IDC_CONNECT));
    auto* icon = qobject_cast<QLabel*>(w->Control(IDC_STATE_ICON));
    auto* saveData = qobject_cast<QCheckBox*>(w->Control(IDC_SAVE_DATA));
    connect->click();
    ASSERT_TRUE(w->Core().Connected());
    const QImage connectedIcon = icon->pixmap().toImage();
    ASSERT_EQ(master.ReadAtLeast(6).at(4), 1);
    w->Timers().Stop(TIMER_SCAN);
    zuz::test::FakeInstrument instrument;
    instrument.serial = 0x5A6B7C8D;
    master.Write(zuz::test::ProbeReplyFrame(1, instrument));
    master.Write(zuz::test::ProbeReplyFrame(2, {}));
    ASSERT_TRUE(ProcessUntil([&] { return w->Core().Bus().FoundCount() == 2; }));
    MonitorCoreTestAccess::Bus(w->Core()).ScanStep();  // the channels are full: finding is over
    w->Core().SetSaveInterval(1);
    saveData->click();
    ASSERT_TRUE(w->Timers().IsRunning(TIMER_RECORD));

    master.Hangup();
    ASSERT_TRUE(ProcessUntil([&] { return w->Core().PortIsLost(); }));
    EXPECT_EQ(icon->accessibleName(), QStringLiteral("连接丢失"));
    EXPECT_FALSE(icon->pixmap().toImage() == connectedIcon);
    EXPECT_EQ(connect->text(), QStringLiteral("断开设备"));
    EXPECT_EQ(w->Core().Channels()[0].SerialNoText(), "5A6B7C8D");
    EXPECT_TRUE(w->Core().Channels()[0].Stale());
    EXPECT_TRUE(w->Panel(0)->accessibleName().endsWith(QStringLiteral("5A6B7C8D")));
    EXPECT_TRUE(w->Panel(0)->accessibleDescription().endsWith(QStringLiteral("(无响应)")));
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_RECORD));
    EXPECT_TRUE(w->StatusPane()->text().contains(QStringLiteral("串口连接丢失")));

    connect->click();
    EXPECT_FALSE(w->Core().Connected());
    EXPECT_EQ(icon->accessibleName(), QStringLiteral("未连接"));
    EXPECT_EQ(connect->text(), QStringLiteral("连接设备"));
    EXPECT_FALSE(saveData->isChecked());
    EXPECT_TRUE(w->StatusPane()->text().endsWith(QStringLiteral("断开串口成功")));
}

TEST(WindowSerial, PortThatCannotOpenLeavesTheWindowDisconnected) {
    auto w = WindowOn("/nonexistent/ttyZUZ0");
    auto* connect = qobject_cast<QPushButton*>(w->Control(IDC_CONNECT));
    connect->click();
    EXPECT_FALSE(w->Core().Connected());
    EXPECT_EQ(connect->text(), QStringLiteral("连接设备"));
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_SCAN));
}

TEST(WindowSerial, ClosingTheWindowClosesThePort) {
    struct Case {
        const char* name;
        std::function<void(MonitorWindow&)> end;
    };
    const Case cases[] = {
        {"close box", [](MonitorWindow& w) { w.close(); }},
        {"destroyed", [](MonitorWindow&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyMaster master;
        if (!master.Ok()) GTEST_SKIP() << "no pseudo-terminal here";
        auto w = WindowOn(master.SlavePath());
        w->show();
        qobject_cast<QPushButton*>(w->Control(IDC_CONNECT))->click();
        ASSERT_TRUE(w->Core().Connected());
        EXPECT_FALSE(master.SlaveClosed());
        c.end(*w);
        if (!w->isVisible()) {
            // Closed by the user: the port is closed before the window object goes.
            EXPECT_TRUE(master.SlaveClosed());
            EXPECT_FALSE(w->Timers().IsRunning(TIMER_SCAN));
        }
        w.reset();
        EXPECT_TRUE(master.SlaveClosed());
    }
}

}  // namespace
}  // namespace zuz::gui
