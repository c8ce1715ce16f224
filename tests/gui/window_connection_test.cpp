// The monitor window's Connect button on real terminal devices: a pseudo-terminal held by the
// test for the line settings and the connection state, and the bus simulator (zuzavadi-sim)
// for the whole road: scan, readings in the panels, a recording, and a second connect in
// fixed-address mode with a Settings.ini written through the settings dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/alarm_list_window.h"
#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui/settings_dialog.h"
#include "protocol/reply.h"
#include "serial/virtual_ports.h"
#include "tests/support/core_test_access.h"

extern char** environ;

namespace zuz::gui {
namespace {

QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "window_connection_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may be gone by the time static destructors run.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done`, within a generous bound; false when the bound was hit.
bool ProcessUntil(const std::function<bool()>& done, int boundMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
        usleep(2000);
    }
    return true;
}

template <class T>
T* Find(const MonitorWindow& w, int id) {
    return dynamic_cast<T*>(w.Control(id));
}

QString StatusText(const MonitorWindow& w) {
    return w.StatusPane() ? w.StatusPane()->text() : QString();
}
// The status line without its "YYYY-mm-dd HH:MM:SS -- " prefix; empty when the prefix is wrong.
QString StatusMessage(const MonitorWindow& w) {
    static const QRegularExpression prefix(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} -- "));
    const QString line = StatusText(w);
    const QRegularExpressionMatch m = prefix.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : QString();
}

// A pseudo-terminal whose master side the test holds; the slave's path is the "port".
class PtyPair {
public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) != 0) return;
        path_ = name;
        // Opened before the window's exclusive open, so the line settings can be read back.
        observer_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (observer_ >= 0) close(observer_);
    }
    bool Ok() const { return master_ >= 0 && observer_ >= 0; }
    const std::string& Path() const { return path_; }
    speed_t OutputSpeed() const {
        termios t{};
        return tcgetattr(observer_, &t) == 0 ? cfgetospeed(&t) : speed_t(0);
    }
    void SetSpeed(speed_t speed) {
        termios t{};
        if (tcgetattr(observer_, &t) != 0) return;
        cfsetspeed(&t, speed);
        tcsetattr(observer_, TCSANOW, &t);
    }
    // The far end goes away: the slave side hangs up once no one else holds the master.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
        if (observer_ >= 0) close(observer_);
        observer_ = -1;
    }

private:
    int master_ = -1;
    int observer_ = -1;
    std::string path_;
};

// zuzavadi-sim on a pseudo-terminal, its port published in `portDir`; stopped by its process id.
class Simulator {
public:
    Simulator(const QString& portDir, const QString& outFile,
              const std::vector<std::string>& args = {}) {
        const std::string program = std::string(ZUZ_BIN_DIR) + "/zuzavadi-sim";
        if (access(program.c_str(), X_OK) != 0) return;
        std::vector<std::string> argStrings{program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind(std::string(kPortDirVariable) + "=", 0) != 0)
                envStrings.emplace_back(*e);
        envStrings.push_back(std::string(kPortDirVariable) + "=" + portDir.toStdString());
        std::vector<char*> envp;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.toLocal8Bit().constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ <= 0) return;
        // The first line of its output is the terminal's path.
        QFile out(outFile);
        ProcessUntil([&] {
            if (!out.isOpen() && !out.open(QIODevice::ReadOnly)) return false;
            out.seek(0);
            const QByteArray text = out.readAll();
            const qsizetype end = text.indexOf('\n');
            if (end > 0) path_ = text.left(end).trimmed().toStdString();
            return !path_.empty() || waitpid(pid_, nullptr, WNOHANG) == pid_;
        });
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ok() const { return pid_ > 0 && !path_.empty(); }
    const std::string& Path() const { return path_; }
    void Signal(int sig) { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    std::string path_;
};

// What a failed wait for readings saw: the status line, the cycle's counters and each channel.
std::string ChannelsState(MonitorWindow& w) {
    const BusCycle& bus = w.Core().Bus();
    std::string text = StatusText(w).toStdString() + "\nfound " + std::to_string(bus.FoundCount()) +
                       ", rotation " + std::to_string(bus.RotationIndex()) + ", scan timer " +
                       (w.Timers().IsRunning(TIMER_SCAN) ? "on" : "off") + ", poll timer " +
                       (w.Timers().IsRunning(TIMER_POLL) ? "on" : "off");
    for (unsigned i = 0; i < bus.FoundCount() && i < kMaxChannels; ++i)
        text += "\n  channel " + std::to_string(i) + " address " +
                std::to_string(bus.AddressTable()[i]) + ": [" +
                w.Core().Channels()[i].SerialNoText() + "] " + w.Core().Channels()[i].ValueText();
    return text;
}

class WindowConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(workDir.isValid());
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workDir.path()));
        ASSERT_TRUE(QDir().mkpath(PortDir()));
        const QByteArray previous = qgetenv(kPortDirVariable);
        hadPortDir = !previous.isNull();
        previousPortDir = previous;
        qputenv(kPortDirVariable, PortDir().toLocal8Bit());
    }
    void TearDown() override {
        window.reset();
        if (!previousDir.isEmpty()) QDir::setCurrent(previousDir);
        if (hadPortDir) {
            qputenv(kPortDirVariable, previousPortDir);
        } else {
            qunsetenv(kPortDirVariable);
        }
    }

    QString PortDir() const { return workDir.filePath(QStringLiteral("ports")); }

    // A window for `channels`; `ports` replaces the system's list unless it is null.
    MonitorWindow& MakeWindow(unsigned channels, const std::vector<std::string>* ports) {
        window = std::make_unique<MonitorWindow>();
        window->chooseChannelCount = [channels] { return channels; };
        if (ports) {
            const std::vector<std::string> list = *ports;
            window->listPorts = [list] { return list; };
        }
        window->OnInitDialog();
        window->show();
        return *window;
    }
    void Click(int id) { Find<QAbstractButton>(*window, id)->click(); }
    bool Connected() const { return window->Core().Connected(); }

    QTemporaryDir workDir;
    QString previousDir;
    bool hadPortDir = false;
    QByteArray previousPortDir;
    std::unique_ptr<MonitorWindow> window;
};

TEST_F(WindowConnectionTest, BaudRateFollowsTheSelectedEntry) {
    struct Case {
        int entry;  // -1: none selected; 99: leave the start-up selection
        speed_t speed;
    };
    const Case cases[] = {{99, B115200}, {0, B9600},   {1, B19200}, {2, B38400},
                          {3, B57600},   {4, B115200}, {-1, B9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        pty.SetSpeed(B1200);  // so a rate that is not set at all shows
        const std::vector<std::string> ports{pty.Path()};
        MonitorWindow& w = MakeWindow(2, &ports);
        if (c.entry != 99) Find<QComboBox>(w, IDC_BAUD_LIST)->setCurrentIndex(c.entry);
        Click(IDC_CONNECT);
        ASSERT_TRUE(Connected());
        EXPECT_EQ(pty.OutputSpeed(), c.speed);
        Click(IDC_CONNECT);
        EXPECT_FALSE(Connected());
    }
}

TEST_F(WindowConnectionTest, ControlsFollowTheConnection) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::vector<std::string> ports{"/dev/zuz-not-there", pty.Path()};
    MonitorWindow& w = MakeWindow(2, &ports);
    auto* portList = Find<QComboBox>(w, IDC_PORT_LIST);
    EXPECT_EQ(portList->count(), 2);
    EXPECT_EQ(portList->currentIndex(), 0);  // the first, in the source's order

    struct Step {
        int portEntry;
        bool connected;
        const char* status;  // start of the status message
        const char* button;
    };
    const Step steps[] = {
        {0, false, "打开串口失败: /dev/zuz-not-there (", "连接设备"},
        {1, true, "连接串口成功，正在扫描设备", "断开设备"},
        {1, false, "断开串口成功", "连接设备"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        portList->setCurrentIndex(s.portEntry);
        Click(IDC_CONNECT);
        EXPECT_EQ(Connected(), s.connected);
        EXPECT_TRUE(StatusMessage(w).startsWith(QString::fromUtf8(s.status)))
            << StatusText(w).toStdString();
        EXPECT_EQ(Find<QPushButton>(w, IDC_CONNECT)->text(), QString::fromUtf8(s.button));
        EXPECT_EQ(Find<QPushButton>(w, IDC_SETTINGS)->isEnabled(), !s.connected);
        EXPECT_EQ(Find<QCheckBox>(w, IDC_FIXED_ADDRESS)->isEnabled(), !s.connected);
        EXPECT_TRUE(portList->isEnabled());
        EXPECT_TRUE(Find<QComboBox>(w, IDC_BAUD_LIST)->isEnabled());
        EXPECT_EQ(w.Timers().IsRunning(TIMER_SCAN), s.connected);
    }
}

TEST_F(WindowConnectionTest, FailedOpenGivesTheSystemsReason) {
    const std::vector<std::string> ports{"/dev/zuz-not-there"};
    MonitorWindow& w = MakeWindow(2, &ports);
    Click(IDC_CONNECT);
    const QString message = StatusMessage(w);
    EXPECT_TRUE(message.startsWith(QStringLiteral("打开串口失败: /dev/zuz-not-there (")))
        << message.toStdString();
    EXPECT_GT(message.size(), QStringLiteral("打开串口失败: /dev/zuz-not-there ()").size());
    EXPECT_TRUE(message.endsWith(QLatin1Char(')')));
    EXPECT_FALSE(Connected());
}

TEST_F(WindowConnectionTest, LostPortIsSaidInTheStatusLine) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::vector<std::string> ports{pty.Path()};
    MonitorWindow& w = MakeWindow(2, &ports);
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    pty.CloseMaster();
    // The scan stops: nothing can be sent any more.
    EXPECT_TRUE(ProcessUntil([&] {
        return StatusMessage(w).startsWith(QStringLiteral("串口连接丢失"));
    })) << StatusText(w).toStdString();
    EXPECT_TRUE(StatusMessage(w).contains(QString::fromStdString(pty.Path())));
    EXPECT_FALSE(w.Timers().IsRunning(TIMER_SCAN));
    EXPECT_FALSE(w.Timers().IsRunning(TIMER_POLL));
    // The user still ends the connection with the button, as after any other fault.
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(StatusMessage(w), QStringLiteral("断开串口成功"));
}

TEST_F(WindowConnectionTest, DisconnectWhileRecordingStopsTheRecordingFirst) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::vector<std::string> ports{pty.Path()};
    MonitorWindow& w = MakeWindow(2, &ports);
    Click(IDC_CONNECT);
    auto* saveData = Find<QCheckBox>(w, IDC_SAVE_DATA);
    saveData->click();
    ASSERT_TRUE(w.Core().SaveDataTicked());
    // Ticked during the scan: the file waits for the instruments found.
    EXPECT_EQ(StatusMessage(w), QStringLiteral("正在扫描设备，扫描结束后开始存储"));

    // Channels not in use keep what they show; the ones in use are blanked. One instrument
    // answers the scan.
    for (std::uint8_t b : EncodeReply(ProbeReply{5, 0xC1, 0x03, 5}))
        MonitorCoreTestAccess::Bus(w.Core()).FeedByte(b);
    ASSERT_EQ(w.Core().Bus().FoundCount(), 1);
    MonitorCoreTestAccess::Channel(w.Core(), 0).SetSerialNo(0x11223344);
    MonitorCoreTestAccess::Channel(w.Core(), 1).SetSerialNo(0x55667788);
    MonitorCoreTestAccess::Channel(w.Core(), 1).SetRemark("spare");
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(saveData->isChecked());
    EXPECT_FALSE(w.Core().SaveDataTicked());
    EXPECT_FALSE(w.Timers().IsRunning(TIMER_RECORD));
    EXPECT_EQ(StatusMessage(w), QStringLiteral("断开串口成功"));
    EXPECT_EQ(w.Core().Channels()[0].SerialNoText(), "--------");
    EXPECT_EQ(w.Core().Channels()[1].SerialNoText(), "55667788");
    EXPECT_EQ(w.Core().Channels()[1].Remark(), "spare");
}

// One data row of the recording: date, time, then one value per channel, each field followed by
// a comma.
struct CsvFile {
    QStringList header;  // the three header rows
    std::vector<QStringList> rows;
};

CsvFile ReadRecording(const QString& path) {
    QFile file(path);
    CsvFile csv;
    if (!file.open(QIODevice::ReadOnly)) return csv;
    QStringDecoder gbk("GB18030");
    const QString text = gbk(file.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        if (i < 3) {
            csv.header << lines[i];
        } else {
            csv.rows.push_back(lines[i].split(QLatin1Char(',')));
        }
    }
    return csv;
}

// The one recording with an automatic name in `dir`.
CsvFile OnlyRecordingIn(const QTemporaryDir& dir) {
    const QStringList names =
        QDir(dir.path()).entryList({QStringLiteral("Sample*.csv")}, QDir::Files);
    EXPECT_EQ(names.size(), 1) << names.join(QLatin1Char(' ')).toStdString();
    return names.size() == 1 ? ReadRecording(dir.filePath(names[0])) : CsvFile{};
}

// Answers the settings dialog's questions as a person would: fills the forty fields, writes
// them, accepts the success message, then OK. One step per tick, so nested modals get their
// turn.
class SettingsDialogPerson {
public:
    explicit SettingsDialogPerson(std::vector<std::pair<QString, QString>> channels)
        : channels_(std::move(channels)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start();
    }
    std::vector<QString> messages;  // texts of the message boxes seen
    bool done = false;

private:
    void Step() {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* box = dynamic_cast<QMessageBox*>(top)) {
            messages.push_back(box->text());
            QMetaObject::invokeMethod(box->button(QMessageBox::Ok), "click", Qt::QueuedConnection);
            return;
        }
        auto* dialog = dynamic_cast<SettingsDialog*>(top);
        if (!dialog) return;
        if (!written_) {
            for (unsigned n = 1; n <= kSettingsSections; ++n) {
                const bool used = n <= channels_.size();
                dialog->AddressField(n)->setText(used ? channels_[n - 1].first : QString());
                dialog->RemarkField(n)->setText(used ? channels_[n - 1].second : QString());
            }
            written_ = true;
            QMetaObject::invokeMethod(dialog->Control(IDC_CFG_WRITE), "click",
                                      Qt::QueuedConnection);
        } else if (!messages.empty()) {
            QMetaObject::invokeMethod(dialog->Control(1), "click", Qt::QueuedConnection);
            done = true;
            timer_.stop();
        }
    }
    std::vector<std::pair<QString, QString>> channels_;
    bool written_ = false;
    QTimer timer_;
};

TEST_F(WindowConnectionTest, DemoBusFromScanToRecordingAndFixedAddresses) {
    Simulator sim(PortDir(), workDir.filePath(QStringLiteral("sim.out")));
    if (!sim.Ok()) GTEST_SKIP() << "zuzavadi-sim is not built in " << ZUZ_BIN_DIR;

    // The system's list, with the simulator's published port in it.
    MonitorWindow& w = MakeWindow(8, nullptr);
    auto* portList = Find<QComboBox>(w, IDC_PORT_LIST);
    const int entry = portList->findText(QString::fromStdString(sim.Path()));
    ASSERT_GE(entry, 0) << "the simulator's port is not listed";
    portList->setCurrentIndex(entry);

    // Scan: the demo bus has eight instruments, so every panel gets one and a reading.
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    // A blank channel shows "-----" and "--------" (Reset); a read one shows its instrument.
    auto allRead = [&] {
        for (unsigned i = 0; i < 8; ++i) {
            const ChannelReading& c = w.Core().Channels()[i];
            if (c.ValueText() == "-----" || c.ValueText().empty() || c.SerialNoText() == "--------")
                return false;
        }
        return true;
    };
    ASSERT_TRUE(ProcessUntil(allRead)) << ChannelsState(w);
    EXPECT_EQ(w.Core().Bus().FoundCount(), 8);
    std::vector<std::uint8_t> scanned(w.Core().Bus().AddressTable().begin(),
                                      w.Core().Bus().AddressTable().begin() + 8);
    EXPECT_EQ(scanned, (std::vector<std::uint8_t>{1, 2, 3, 5, 8, 13, 21, 34}));
    std::vector<std::uint32_t> serialAt(100, 0);
    QStringList serialTexts;
    for (unsigned i = 0; i < 8; ++i) {
        serialAt[scanned[i]] = w.Core().Channels()[i].SerialNo();
        serialTexts << QLatin1Char('[') +
                           QString::fromStdString(w.Core().Channels()[i].SerialNoText()) +
                           QLatin1Char(']');
    }
    for (unsigned i = 0; i < 8; ++i) EXPECT_TRUE(w.Panel(i)->isVisible()) << i;

    // Record a few rotations, then disconnect: the recording ends first.
    Find<QCheckBox>(w, IDC_SAVE_DATA)->click();
    ASSERT_TRUE(w.Core().SaveDataTicked());
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().RecordCount() >= 3; }));
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Find<QCheckBox>(w, IDC_SAVE_DATA)->isChecked());
    EXPECT_EQ(StatusMessage(w), QStringLiteral("断开串口成功"));
    const std::uint32_t rowsWritten = w.Core().RecordCount();

    const QStringList recordings =
        QDir(workDir.path()).entryList({QStringLiteral("Sample*.csv")}, QDir::Files);
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sample\\d{14}\\.csv$"))
                    .match(recordings[0])
                    .hasMatch());
    const CsvFile csv = ReadRecording(workDir.filePath(recordings[0]));
    ASSERT_EQ(csv.header.size(), 3);
    EXPECT_EQ(csv.rows.size(), rowsWritten);
    const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QRegularExpression time(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}:\\d{3}$"));
    for (const QStringList& row : csv.rows) {
        ASSERT_EQ(row.size(), 2 + 8 + 1);  // every field, the last included, ends with a comma
        EXPECT_TRUE(date.match(row[0]).hasMatch()) << row[0].toStdString();
        EXPECT_TRUE(time.match(row[1]).hasMatch()) << row[1].toStdString();
        for (int c = 2; c < 10; ++c) EXPECT_FALSE(row[c].isEmpty()) << c;
        EXPECT_TRUE(row[10].isEmpty());
    }
    // The serial numbers head the channels' columns.
    const QStringList serialRow = csv.header[0].split(QLatin1Char(','));
    ASSERT_EQ(serialRow.size(), 11);
    EXPECT_EQ(serialRow[0], QStringLiteral("DeviceNo"));
    EXPECT_EQ(serialRow.mid(2, 8), serialTexts);

    // Fixed addresses, written through the settings dialog: the channels in another order.
    const std::vector<std::uint8_t> fixed{34, 21, 13, 8, 5, 3, 2, 1};
    std::vector<std::pair<QString, QString>> fields;
    for (std::uint8_t a : fixed)
        fields.emplace_back(QString::number(a), QStringLiteral("%1号炉").arg(a));
    {
        SettingsDialogPerson person(fields);
        Click(IDC_SETTINGS);
        EXPECT_TRUE(person.done);
        EXPECT_EQ(person.messages, std::vector<QString>{QStringLiteral("写入配置成功！")});
    }
    ASSERT_TRUE(QFile::exists(workDir.filePath(QStringLiteral("Settings.ini"))));
    EXPECT_EQ(w.Core().SavePath(), "");  // OK at once: an automatic name again
    EXPECT_EQ(w.Core().SaveInterval(), 0);
    Click(IDC_FIXED_ADDRESS);
    ASSERT_TRUE(w.Core().Bus().FixedAddressMode());

    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(w.Core().Bus().FoundCount(), 8);
    // The disconnect blanked the channels in use, so what they show now comes from this connect.
    ASSERT_TRUE(ProcessUntil(allRead)) << ChannelsState(w);
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.Core().Bus().AddressTable()[i], fixed[i]);
        EXPECT_EQ(w.Core().Channels()[i].SerialNo(), serialAt[fixed[i]]);
        EXPECT_EQ(QString::fromStdString(w.Core().Channels()[i].Remark()),
                  QStringLiteral("%1号炉").arg(fixed[i]));
    }
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());
}

// The port goes away mid-recording (the simulator's SIGUSR1) and comes back under the same name
// (SIGUSR2): the window says both, writes no row meanwhile, and goes on with the same channels
// in the same file, the gap marked by one row of empty fields.
TEST_F(WindowConnectionTest, PortLostAndBackMidRecordingResumesWithTheSameChannels) {
    const std::string link = workDir.filePath(QStringLiteral("by-id-adapter")).toStdString();
    Simulator sim(PortDir(), workDir.filePath(QStringLiteral("sim.out")), {"--link", link});
    if (!sim.Ok()) GTEST_SKIP() << "zuzavadi-sim is not built in " << ZUZ_BIN_DIR;
    const std::vector<std::string> ports{link};
    MonitorWindow& w = MakeWindow(8, &ports);
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    auto allFresh = [&] {
        if (w.Core().Bus().FoundCount() < 8 || !w.Timers().IsRunning(TIMER_POLL)) return false;
        for (unsigned i = 0; i < 8; ++i) {
            const ChannelReading& c = w.Core().Channels()[i];
            if (c.Stale() || c.ValueText() == "-----" || c.SerialNoText() == "--------")
                return false;
        }
        return true;
    };
    ASSERT_TRUE(ProcessUntil(allFresh, 30000)) << ChannelsState(w);
    std::vector<std::string> serials;
    for (unsigned i = 0; i < 8; ++i) serials.push_back(w.Core().Channels()[i].SerialNoText());
    const auto addresses = w.Core().Bus().AddressTable();
    Find<QCheckBox>(w, IDC_SAVE_DATA)->click();
    ASSERT_TRUE(w.Core().SaveDataTicked());
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().RecordCount() >= 3; }));

    sim.Signal(SIGUSR1);
    ASSERT_TRUE(ProcessUntil([&] {
        return StatusMessage(w).startsWith(QStringLiteral("串口连接丢失: ") +
                                           QString::fromStdString(link));
    })) << StatusText(w).toStdString();
    EXPECT_EQ(w.Control(IDC_STATE_ICON)->accessibleName(), QStringLiteral("连接丢失"));
    const std::uint32_t rowsBefore = w.Core().RecordCount();
    const QString lostLine = StatusText(w);
    // Two of the window's quiet tries, each with a recording tick: nothing written, the lost
    // state still said. (The test runs the ticks; the window's own timers keep running.)
    EXPECT_TRUE(w.Timers().IsRunning(TIMER_RECONNECT));
    for (int i = 0; i < 2; ++i) {
        w.OnTimer(TIMER_RECONNECT);
        w.OnTimer(TIMER_RECORD);
        QApplication::processEvents();
    }
    EXPECT_EQ(w.Core().RecordCount(), rowsBefore);
    EXPECT_EQ(StatusText(w), lostLine);
    EXPECT_TRUE(Find<QCheckBox>(w, IDC_SAVE_DATA)->isChecked());
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_TRUE(w.Core().Channels()[i].Stale()) << i;
        EXPECT_TRUE(w.Panel(i)->accessibleDescription().endsWith(QStringLiteral("(无响应)"))) << i;
    }

    sim.Signal(SIGUSR2);
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().RecordCount() >= rowsBefore + 3; }, 30000))
        << StatusText(w).toStdString();
    ASSERT_TRUE(ProcessUntil(allFresh, 30000)) << ChannelsState(w);
    EXPECT_EQ(w.Control(IDC_STATE_ICON)->accessibleName(), QStringLiteral("已连接"));
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(w.Core().Bus().AddressTable()[i], addresses[i]) << i;
        EXPECT_EQ(w.Core().Channels()[i].SerialNoText(), serials[i]) << i;
        EXPECT_FALSE(w.Panel(i)->accessibleDescription().contains(QStringLiteral("无响应"))) << i;
    }
    const std::uint32_t rowsWritten = w.Core().RecordCount();
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());

    const CsvFile csv = OnlyRecordingIn(workDir);
    ASSERT_EQ(csv.header.size(), 3);
    int gaps = 0;
    std::size_t gapAt = 0;
    for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        const QStringList& row = csv.rows[r];
        ASSERT_EQ(row.size(), 2 + 8 + 1);
        int empty = 0;
        for (int c = 2; c < 10; ++c) empty += row[c].isEmpty();
        if (empty == 8) {
            ++gaps;
            gapAt = r;
        }
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(gapAt, rowsBefore) << "the gap mark follows the rows written before the loss";
    EXPECT_EQ(csv.rows.size(), rowsWritten + 1);
}

// The controller behind the port is replaced while the port is away, by one whose pump (the
// second channel) no longer answers. While away, the panels keep their last readings in grey;
// after the return the pump stays stale, and the window records an empty field for it, as the
// logger does. Before, the window blanked the panels at the loss, and every later row had
// "-----" in the pump's column.
TEST_F(WindowConnectionTest, AnInstrumentSilentAfterThePortCameBackIsRecordedAsAnEmptyField) {
    const std::string link = workDir.filePath(QStringLiteral("by-id-adapter")).toStdString();
    auto options = [&](bool withPump) {
        std::vector<std::string> args{
            "--link", link, "--instrument",
            "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,reading=constant 123456"};
        if (withPump)
            args.insert(args.end(), {"--instrument",
                                     "address=7,serial=00C0FFEE,range=20V,"
                                     "flags=0x01,form=short,reading=constant 4567"});
        return args;
    };
    std::optional<Simulator> sim;
    sim.emplace(PortDir(), workDir.filePath(QStringLiteral("sim.out")), options(true));
    if (!sim->Ok()) GTEST_SKIP() << "zuzavadi-sim is not built in " << ZUZ_BIN_DIR;
    const std::vector<std::string> ports{link};
    MonitorWindow& w = MakeWindow(2, &ports);
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    const std::string readings[2] = {"12.3456", "04.567"};
    auto bothRead = [&] {
        return w.Core().Bus().FoundCount() == 2 &&
               w.Core().Channels()[0].ValueText() == readings[0] &&
               w.Core().Channels()[1].ValueText() == readings[1];
    };
    ASSERT_TRUE(ProcessUntil(bothRead, 30000)) << ChannelsState(w);
    Find<QCheckBox>(w, IDC_SAVE_DATA)->click();
    ASSERT_TRUE(w.Core().SaveDataTicked());
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().RecordCount() >= 3; }));

    sim->Signal(SIGUSR1);
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().PortIsLost(); })) << StatusText(w).toStdString();
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_TRUE(w.Core().Channels()[i].Stale()) << i;
        EXPECT_EQ(w.Core().Channels()[i].ValueText(), readings[i]) << i;
        EXPECT_TRUE(w.Panel(i)->accessibleDescription().endsWith(QStringLiteral("(无响应)"))) << i;
    }
    const std::uint32_t rowsBefore = w.Core().RecordCount();
    sim.reset();
    sim.emplace(PortDir(), workDir.filePath(QStringLiteral("sim2.out")), options(false));
    ASSERT_TRUE(sim->Ok());
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().RecordCount() >= rowsBefore + 5; }, 30000))
        << StatusText(w).toStdString();
    EXPECT_TRUE(w.Core().Channels()[1].Stale());
    EXPECT_EQ(w.Core().Channels()[1].ValueText(), readings[1]);
    Click(IDC_CONNECT);
    EXPECT_FALSE(Connected());

    const CsvFile csv = OnlyRecordingIn(workDir);
    std::size_t afterGap = 0;
    bool gapSeen = false;
    for (const QStringList& row : csv.rows) {
        ASSERT_EQ(row.size(), 2 + 2 + 1);
        if (!gapSeen) {
            gapSeen = row[2].isEmpty() && row[3].isEmpty();
            continue;
        }
        ++afterGap;
        EXPECT_TRUE(row[2].isEmpty() || row[2] == QString::fromStdString(readings[0]))
            << row.join(',').toStdString();
        EXPECT_TRUE(row[3].isEmpty()) << row.join(',').toStdString();
    }
    EXPECT_TRUE(gapSeen);
    EXPECT_GE(afterGap, 5u);
}

// One instrument of the demo bus (address 5, the fourth channel) silent for a while: its panel
// shows it stale, the others stay fresh, and it is fresh again when it answers.
TEST_F(WindowConnectionTest, ASilentInstrumentIsShownStaleAndFreshAgainWhenItAnswers) {
    Simulator sim(PortDir(), workDir.filePath(QStringLiteral("sim.out")), {"--silent", "5:4:4"});
    if (!sim.Ok()) GTEST_SKIP() << "zuzavadi-sim is not built in " << ZUZ_BIN_DIR;
    const std::vector<std::string> ports{sim.Path()};
    MonitorWindow& w = MakeWindow(8, &ports);
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(ProcessUntil([&] { return w.Core().Channels()[3].Stale(); }, 30000))
        << ChannelsState(w);
    EXPECT_EQ(w.Core().Bus().AddressTable()[3], 5);
    EXPECT_TRUE(w.Panel(3)->accessibleDescription().endsWith(QStringLiteral("(无响应)")));
    // The others go on (a stall of the whole machine could make them stale for a moment too,
    // so it is enough that each is fresh at some point while the fourth is stale).
    for (unsigned i : {0u, 1u, 2u, 4u, 5u, 6u, 7u})
        EXPECT_TRUE(ProcessUntil([&] {
            return !w.Core().Channels()[i].Stale() || !w.Core().Channels()[3].Stale();
        })) << i;
    ASSERT_TRUE(ProcessUntil([&] { return !w.Core().Channels()[3].Stale(); }, 30000))
        << ChannelsState(w);
    EXPECT_FALSE(w.Panel(3)->accessibleDescription().contains(QStringLiteral("无响应")));
    Click(IDC_CONNECT);
}

// An instrument ramping 0 V, 5 V, … 100 V and again from 0, watched with a high limit of 52 V:
// the window frames its panel and lists the alarm when it rises, keeps it shown once the ramp
// starts again from below until it is acknowledged in the list, and the alarm log (alarms.csv in
// the working directory while nothing records) has the lines.
TEST_F(WindowConnectionTest, ARampThroughALimitRaisesAndClearsTheAlarmInTheWindowAndItsLog) {
    Simulator sim(PortDir(), workDir.filePath(QStringLiteral("sim.out")),
                  {"--seed", "7", "--instrument",
                   "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,"
                   "reading=ramp 0 1000000 50000"});
    if (!sim.Ok()) GTEST_SKIP() << "zuzavadi-sim is not built in " << ZUZ_BIN_DIR;
    const std::vector<std::string> ports{sim.Path()};
    MonitorWindow& w = MakeWindow(2, &ports);
    AlarmLimits limits;
    limits.high = 52;
    limits.hysteresis = 2;
    ASSERT_TRUE(w.Core().StoreAlarmLimits(0, limits));
    w.OnAlarmList();
    QTreeWidget* list = w.AlarmListShown()->List();
    Click(IDC_CONNECT);
    ASSERT_TRUE(Connected());

    ASSERT_TRUE(ProcessUntil([&] { return w.Panel(0)->AlarmShown(); }, 60000)) << ChannelsState(w);
    ASSERT_GE(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(list->topLevelItemCount() - 1)->text(kAlarmStateColumn),
              QString::fromUtf8("报警中"));
    auto firstCleared = [&] { return w.Alarms().Entries().front().cleared; };
    ASSERT_TRUE(ProcessUntil(firstCleared, 60000)) << ChannelsState(w);
    // The oldest row is the first alarm; it waits for its acknowledgement.
    QTreeWidgetItem* first = list->topLevelItem(list->topLevelItemCount() - 1);
    EXPECT_EQ(first->text(kAlarmStateColumn), QString::fromUtf8("已恢复,未确认"));
    EXPECT_EQ(first->text(kAlarmLimitColumn), QStringLiteral("52 V"));
    EXPECT_EQ(first->text(kAlarmCauseColumn), QString::fromUtf8("超上限"));
    w.AlarmListShown()->AcknowledgeAll();
    first = list->topLevelItem(list->topLevelItemCount() - 1);
    EXPECT_EQ(first->text(kAlarmStateColumn), QString::fromUtf8("已恢复"));
    // The ramp may be above the limit again by now: the panel shows what the core holds.
    EXPECT_EQ(w.Panel(0)->AlarmShown(), w.Core().Alarm(0).Shown());
    Click(IDC_CONNECT);
    EXPECT_FALSE(w.Panel(0)->AlarmShown());

    // The log: raised above 52 V, cleared at 50 V or below, then acknowledged.
    QFile log(workDir.filePath(QStringLiteral("alarms.csv")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_GE(rows.size(), 5) << rows.join('|').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("time,channel,event,cause,value,limit,unit,title"));
    const QRegularExpression line(QStringLiteral(
        "^[-0-9: .+]+,1,(raised|cleared|acknowledged),high,(\\d*),(52)?,V,DC-20V-0012AB34$"));
    QStringList events;
    QList<int> values;
    for (qsizetype i = 1; i + 1 < rows.size(); ++i) {
        const QRegularExpressionMatch m = line.match(rows[i]);
        ASSERT_TRUE(m.hasMatch()) << rows[i].toStdString();
        events << m.captured(1);
        values << m.captured(2).toInt();
    }
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.mid(0, 2), QStringList({"raised", "cleared"}));
    EXPECT_GT(values[0], 52);
    EXPECT_LE(values[1], 50);
    EXPECT_TRUE(events.contains(QStringLiteral("acknowledged")));
}

}  // namespace
}  // namespace zuz::gui
