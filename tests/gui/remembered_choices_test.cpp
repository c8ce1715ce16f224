// Choices kept between runs in the user's configuration folder: the start dialog ticks the
// channel count chosen last (and still asks), the window selects the port and baud rate of the
// last connection; a cancelled dialog keeps nothing, and no file leaves the window's own start.
#include "gui/remembered_choices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QRadioButton>
#include <QTest>

#include "gui/channel_count_dialog.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "storage/file_io.h"
#include "tests/support/temp_dir.h"

namespace zuz::gui {
namespace {

using test::ClickButton;
using test::EnsureApplication;
using test::ModalAnswerer;

// XDG_CONFIG_HOME set to a fresh folder for the test's length.
class ConfigHome {
public:
    ConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    }
    ~ConfigHome() {
        if (saved_.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        }
    }
    const std::string& Path() const { return dir_.Path(); }

private:
    zuz::test::TempDir dir_;
    std::string saved_;
};

std::string Slurp(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, 1 << 20, bytes).ok() ? bytes : "(not read)";
}

TEST(RememberedChoices, KeptInOurFileInTheUsersConfigurationFolder) {
    ConfigHome home;
    const std::string path = RememberedChoicesPath();
    EXPECT_EQ(path, home.Path() + "/zuzavadi/choices.ini");
    EXPECT_EQ(ReadRememberedChoices(path).channels, 0u);  // no file: nothing

    ASSERT_TRUE(StoreRememberedChoices(path, {.channels = 12, .port = {}, .baudRate = 0}).ok());
    ASSERT_TRUE(
        StoreRememberedChoices(path, {.channels = 0,
                                      .port = "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0",
                                      .baudRate = 9600})
            .ok());
    const RememberedChoices read = ReadRememberedChoices(path);
    EXPECT_EQ(read.channels, 12u);  // kept when the port came
    EXPECT_EQ(read.port, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0");
    EXPECT_EQ(read.baudRate, 9600u);

    // Values that are no choice are none.
    const struct {
        const char* text;
        unsigned channels, baudRate;
    } cases[] = {
        {"[Window]\r\nChannels=7\r\nBaud=9601\r\n", 0, 0},
        {"[Window]\r\nChannels=-4\r\nBaud=abc\r\n", 0, 0},
        {"[Window]\r\nChannels=20\r\nBaud=115200\r\n", 20, 115200},
        {"[window]\r\n channels = 4 \r\nbaud=19200\r\n", 4, 19200},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ReplaceFile(path, c.text).ok());
        const RememberedChoices r = ReadRememberedChoices(path);
        EXPECT_EQ(r.channels, c.channels) << c.text;
        EXPECT_EQ(r.baudRate, c.baudRate) << c.text;
    }
}

// The slave side of a pseudo-terminal that the window can open as its port.
class Pty {
public:
    Pty() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) slave_ = ptsname(fd_);
    }
    ~Pty() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string& Slave() const { return slave_; }

private:
    int fd_ = -1;
    std::string slave_;
};

QString Selected(MonitorWindow& w, int id) {
    return qobject_cast<QComboBox*>(w.Control(id))->currentText();
}

TEST(RememberedChoices, TheNextStartTicksTheCountAndSelectsThePortAndBaudRate) {
    ConfigHome home;
    Pty pty;
    ASSERT_FALSE(pty.Slave().empty());
    std::vector<std::string> ports = {"/dev/ttyS0", pty.Slave()};
    auto start = [&](std::function<void(ChannelCountDialog*)> answer) {
        EnsureApplication();
        auto w = std::make_unique<MonitorWindow>();
        w->choicesFile = RememberedChoicesPath();
        w->listPorts = [ports] { return ports; };
        ModalAnswerer answerer({[answer](QWidget* modal) {
            auto* dialog = qobject_cast<ChannelCountDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            answer(dialog);
        }});
        w->OnInitDialog();
        EXPECT_EQ(answerer.Seen().size(), 1u);  // the dialog still asks
        return w;
    };
    auto ticked = [](ChannelCountDialog* d) {
        for (int i = 0; i < 10; ++i)
            if (d->Radio(i)->isChecked()) return int(ChannelCountForEntry(i));
        return 0;
    };

    // The first run: the dialog as it always starts; 12 chosen, the pseudo-terminal at 9600.
    int tickedAtStart = -1;
    auto w = start([&](ChannelCountDialog* d) {
        tickedAtStart = ticked(d);
        d->Radio(6)->click();  // "12 x 通道"
        ClickButton(d, "1");
    });
    EXPECT_EQ(tickedAtStart, 2);
    EXPECT_EQ(w->ChannelCount(), 12u);
    EXPECT_EQ(Selected(*w, IDC_PORT_LIST), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(Selected(*w, IDC_BAUD_LIST), QStringLiteral("115200"));
    qobject_cast<QComboBox*>(w->Control(IDC_PORT_LIST))->setCurrentIndex(1);
    qobject_cast<QComboBox*>(w->Control(IDC_BAUD_LIST))->setCurrentIndex(0);  // 9600
    w->OnConnect();
    ASSERT_TRUE(w->Core().Connected());
    w->OnConnect();
    w.reset();
    const std::string file = Slurp(RememberedChoicesPath());
    EXPECT_NE(file.find("Channels=12"), std::string::npos) << file;
    EXPECT_NE(file.find("Port=" + pty.Slave()), std::string::npos) << file;
    EXPECT_NE(file.find("Baud=9600"), std::string::npos) << file;

    // The next run: 12 ticked first, the port and rate selected; Enter takes the tick.
    w = start([&](ChannelCountDialog* d) {
        tickedAtStart = ticked(d);
        QTest::keyClick(d, Qt::Key_Return);
    });
    EXPECT_EQ(tickedAtStart, 12);
    EXPECT_EQ(w->ChannelCount(), 12u);
    EXPECT_EQ(Selected(*w, IDC_PORT_LIST), QString::fromStdString(pty.Slave()));
    EXPECT_EQ(Selected(*w, IDC_BAUD_LIST), QStringLiteral("9600"));
    w.reset();

    // Cancelled: 2 channels as always, and the choice kept stays.
    w = start([&](ChannelCountDialog* d) {
        d->Radio(9)->click();
        ClickButton(d, "2");
    });
    EXPECT_EQ(w->ChannelCount(), 2u);
    w.reset();
    EXPECT_EQ(ReadRememberedChoices(RememberedChoicesPath()).channels, 12u);

    // A port no longer there: the first one, as without a file.
    ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
    w = start([](ChannelCountDialog* d) { ClickButton(d, "1"); });
    EXPECT_EQ(Selected(*w, IDC_PORT_LIST), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(Selected(*w, IDC_BAUD_LIST), QStringLiteral("9600"));
}

TEST(RememberedChoices, AWindowWithoutAChoicesFileReadsAndKeepsNothing) {
    ConfigHome home;
    ASSERT_TRUE(StoreRememberedChoices(RememberedChoicesPath(),
                                       {.channels = 20, .port = "/dev/ttyUSB1", .baudRate = 9600})
                    .ok());
    EnsureApplication();
    MonitorWindow w;
    w.listPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}; };
    int tickedAtStart = -1;
    ModalAnswerer answerer({[&](QWidget* modal) {
        auto* d = qobject_cast<ChannelCountDialog*>(modal);
        ASSERT_NE(d, nullptr);
        tickedAtStart = d->Radio(0)->isChecked() ? 2 : 0;
        ClickButton(d, "1");
    }});
    w.OnInitDialog();
    EXPECT_EQ(tickedAtStart, 2);
    EXPECT_EQ(Selected(w, IDC_PORT_LIST), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(Selected(w, IDC_BAUD_LIST), QStringLiteral("115200"));
}

}  // namespace
}  // namespace zuz::gui
