/*
 * Tests the monitor's main window: its size and panel grid for each channel count, the first state
 * of its controls, how the port list shows long device paths, how the status line is timed, fitted
 * and painted, and how close, Escape, Enter, fixed address, About, Settings and the timers behave.
 * Each test builds a fresh window through MakeWindow, so no state carries from one test to the
 * next. Modal boxes are answered by a ModalAnswerer, which is given the answers in order and
 * records what it saw. ProcessUntil runs the event loop until a condition holds. Core and bus
 * state is set directly through MonitorCoreTestAccess, so no real port is needed.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cerrno>
#include <type_traits>

#include "gui/channel_panel.h"
#include "gui/documented_names.h"
#include "gui/main_window.h"
#include "gui/port_combo_box.h"
#include "gui/settings_dialog.h"
#include "gui_test_support.h"
#include "serial/serial_error.h"
#include "tests/support/core_test_access.h"

namespace zuz::gui {
namespace {

// The documented names lead to the classes that do the work (and their header compiles).
static_assert(std::is_same_v<VavaduzidivaRer, MonitorWindow>);
// A failing assert stops the build when an alias no longer names its class or the chain of bases
// breaks, so the check costs nothing at run time.
static_assert(std::is_same_v<CDisp, ChannelPanel>);
static_assert(std::is_same_v<CSerialMFC, WindowSerialPort>);
static_assert(std::is_base_of_v<CSerialWnd, CSerialMFC>);
static_assert(std::is_base_of_v<CSerialEx, CSerialWnd>);
static_assert(std::is_base_of_v<CSerial, CSerialEx>);

using test::ClickButton;
using test::EnsureApplication;
using test::ModalAnswerer;
using test::ProcessUntil;

// A window initialised for `channels`, with no serial ports unless given.
std::unique_ptr<MonitorWindow> MakeWindow(unsigned channels, std::vector<std::string> ports = {}) {
    // With the default empty port list, Connect has nothing to open and only reports that on the
    // status line.
    return test::MakeInitialisedWindow(channels, std::move(ports));
}

template <class T>
T* Find(const MonitorWindow& w, int id) {
    // qobject_cast yields nullptr when the control is missing or is not a T, so callers can
    // ASSERT_NE on the result.
    return qobject_cast<T*>(w.Control(id));
}

QString StatusText(const MonitorWindow& w) {
    // Gives an empty string instead of dereferencing a missing pane.
    return w.StatusPane() ? w.StatusPane()->text() : QString();
}

// Shows the window and returns its status pane once the window is on the screen; nullptr when
// it never gets there.
QLabel* ExposedStatusPane(MonitorWindow& w) {
    w.show();
    // The window must be shown before waiting; if it is never exposed within the wait, nullptr
    // lets the caller stop with ASSERT_NE.
    return QTest::qWaitForWindowExposed(&w) ? w.StatusPane() : nullptr;
}

TEST(MonitorWindow, WindowSizeAndCellsForEveryChannelCount) {
    struct Case {
        unsigned channels;
        // Example: 4 channels in 2 columns give 2W + 48 wide and 4H + 36 high.
        int columns;                // width = columns * W + 12 * (columns + 2)
        int heightH, heightAdd;     // height = heightH * H + heightAdd
        std::vector<QPoint> cells;  // (column, row) of channel 0, 1, ...
    };
    // Fills cells row by row: with 3 columns, channel 7 lands at (7 % 3, 7 / 3) = (1, 2).
    auto rowMajor = [](int columns, int count) {
        std::vector<QPoint> cells;
        for (int i = 0; i < count; ++i) cells.emplace_back(i % columns, i / columns);
        return cells;
    };
    // The 8-channel case is the only one not filled row by row: its last channel takes column 2 of
    // row 2 and leaves the middle cell of that row empty. The 10-channel case uses 2 columns and 7
    // panel heights.
    const Case cases[] = {
        {2, 2, 3, 24, rowMajor(2, 2)},
        {4, 2, 4, 36, rowMajor(2, 4)},
        {6, 3, 4, 36, rowMajor(3, 6)},
        {8, 3, 5, 60, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}}},
        {9, 3, 5, 60, rowMajor(3, 9)},
        {10, 2, 7, 72, rowMajor(2, 10)},
        {12, 3, 6, 60, rowMajor(3, 12)},
        {15, 3, 7, 72, rowMajor(3, 15)},
        {16, 4, 6, 60, rowMajor(4, 16)},
        {20, 4, 7, 72, rowMajor(4, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        auto w = MakeWindow(c.channels);
        const DialogUnits& u = w->Units();
        // W and H come from dialog units, so they follow the font; the lower bounds make sure the
        // formulas below are checked against real sizes and not near-zero ones.
        const int W = u.X(120), H = u.Y(45);
        ASSERT_EQ(w->PanelSize(), QSize(W, H));
        ASSERT_GT(W, 100);
        ASSERT_GT(H, 40);
        const QSize outer(c.columns * W + 12 * (c.columns + 2), c.heightH * H + c.heightAdd);
        EXPECT_EQ(w->OuterSize(), outer);
        // Before show, the frame geometry must already equal the computed outer size.
        EXPECT_EQ(w->frameGeometry().size(), outer);
        // Every panel up to kMaxChannels exists and carries control id 1008 + index; only those
        // past the channel count are hidden.
        for (unsigned i = 0; i < kMaxChannels; ++i) {
            ChannelPanel* panel = w->Panel(i);
            ASSERT_EQ(panel, w->Control(1008 + int(i)));
            if (i >= c.channels) {
                EXPECT_TRUE(panel->isHidden()) << "panel " << i;
                continue;
            }
            EXPECT_FALSE(panel->isHidden()) << "panel " << i;
            const QPoint cell = c.cells[i];
            // x = 12 + column·(W + 12), y = 3H/2 + row·(H + 12). Example: channel 3 of a 2-column
            // layout sits at cell (1, 1), so it is at x = W + 24, y = 5H/2 + 12.
            const QRect expected(12 + cell.x() * (W + 12), 3 * H / 2 + cell.y() * (H + 12), W, H);
            EXPECT_EQ(panel->geometry(), expected) << "panel " << i;
        }
        // The panels lie between the controls above and the status line below.
        const QRect lastPanel = w->Panel(c.channels - 1)->geometry();
        EXPECT_GT(w->Panel(0)->geometry().top(), w->Control(IDC_CONNECT)->geometry().bottom());
        EXPECT_LE(lastPanel.bottom(), w->StatusBar()->geometry().top());
        EXPECT_EQ(w->StatusBar()->geometry().bottom(), w->height() - 1);
        // Shown, the window has a frame (the offscreen platform draws a thin one): the outer
        // size stays, the client area gives way.
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        // The frame drawn after show must not grow the window: the client area shrinks instead,
        // and the status bar still ends at the last row and spans the full width.
        EXPECT_EQ(w->windowHandle()->frameGeometry().size(), outer);
        EXPECT_EQ(w->StatusBar()->geometry().bottom(), w->height() - 1);
        EXPECT_EQ(w->StatusBar()->width(), w->width());
    }
}

TEST(MonitorWindow, InitialisationStateOfTheControls) {
    // The ports are deliberately given out of sorted order, so the checks below show the list
    // keeps the source's order.
    auto w = MakeWindow(4, {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/pts/9"});
    auto* ports = Find<QComboBox>(*w, IDC_PORT_LIST);
    auto* bauds = Find<QComboBox>(*w, IDC_BAUD_LIST);
    ASSERT_TRUE(ports && bauds);
    // Listed in the source's order, unsorted, first selected.
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->itemText(0), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(ports->itemText(2), QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(ports->currentIndex(), 0);
    // Five rates, 9600 first, with 115200 selected.
    ASSERT_EQ(bauds->count(), 5);
    EXPECT_EQ(bauds->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(bauds->itemText(0), QStringLiteral("9600"));

    struct Text {
        int id;
        const char* text;
    };
    // Each of the five controls must show its text, be enabled, and expose the same text as its
    // accessible name.
    for (const Text& t :
         {Text{IDC_CONNECT, "连接设备"}, Text{IDC_SETTINGS, "设置"}, Text{IDC_ABOUT, "关于"},
          Text{IDC_SAVE_DATA, "保存数据"}, Text{IDC_FIXED_ADDRESS, "固定地址"}}) {
        auto* b = Find<QAbstractButton>(*w, t.id);
        ASSERT_NE(b, nullptr) << t.id;
        EXPECT_EQ(b->text(), QString::fromUtf8(t.text));
        EXPECT_TRUE(b->isEnabled());
        // Screen readers find the control by the same text.
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromUtf8(t.text));
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            // No push button may be default or auto-default, otherwise Enter on the window would
            // press one (see EnterEndsNothing).
            EXPECT_FALSE(push->isDefault() || push->autoDefault());
        }
    }
    EXPECT_FALSE(Find<QCheckBox>(*w, IDC_SAVE_DATA)->isChecked());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZuzavadI4.0"));
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_FALSE(Find<QLabel>(*w, IDC_STATE_ICON)->pixmap().isNull());

    // Only channel 0 is reset at start; the others keep their constructed texts.
    EXPECT_EQ(w->Core().Channels()[0].ValueText(), "-----");
    EXPECT_EQ(w->Core().Channels()[1].ValueText(), "----");

    // One status pane on the light blue bar, empty at first.
    QStatusBar* bar = w->StatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("59393"));
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0xD6, 0xE7, 0xF7));
    EXPECT_TRUE(bar->autoFillBackground());
    EXPECT_EQ(w->StatusPane()->objectName(), QStringLiteral("133"));
    EXPECT_TRUE(StatusText(*w).isEmpty());
}

// Linux device names are longer than the port list's place: the list keeps its place and width,
// opens as wide as its longest entry, and tells the whole selected name in its tooltip; the port
// the monitor opens is the whole path.
TEST(MonitorWindow, PortListTellsWholeDeviceNames) {
    // Far wider than the 48-unit box, so only the popup, the tooltip and the core receive the
    // whole path.
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    auto w = MakeWindow(2, {"/dev/pts/0", "/dev/ttyUSB0", byId});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* ports = Find<QComboBox>(*w, IDC_PORT_LIST);
    ASSERT_NE(ports, nullptr);
    // The box keeps its dialog-unit rectangle, and the same rectangle is checked again after the
    // popups and style changes below.
    EXPECT_EQ(ports->geometry(), w->Units().Rect(11, 18, 48, 14));

    for (int i = 0; i < ports->count(); ++i) {
        SCOPED_TRACE(ports->itemText(i).toStdString());
        ports->setCurrentIndex(i);
        // Each selection puts the whole item text in the tooltip, and UpdateData hands that whole
        // path to the core as the port name.
        EXPECT_EQ(ports->toolTip(), ports->itemText(i));
        w->UpdateData();
        EXPECT_EQ(w->Core().PortName(), ports->itemText(i).toStdString());
    }

    // Some styles open the list as wide as the box only.
    const int longest = ports->fontMetrics().horizontalAdvance(QString::fromStdString(byId));
    // The popup's viewport must be at least as wide as the longest path in both styles. The box is
    // set back with setStyle(nullptr) before the unique_ptr deletes the style at the end of each
    // pass.
    for (const char* styleName : {"Windows", "Fusion"}) {
        SCOPED_TRACE(styleName);
        std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromUtf8(styleName)));
        ASSERT_NE(style, nullptr);
        ports->setStyle(style.get());
        ports->showPopup();
        ASSERT_TRUE(ProcessUntil([&] { return ports->view()->isVisible(); }));
        EXPECT_GE(ports->view()->viewport()->width(), longest);
        ports->hidePopup();
        // The wait result is not checked here; closing the popup only has to finish before the
        // next style is applied.
        ProcessUntil([&] { return !ports->view()->isVisible(); });
        ports->setStyle(nullptr);
    }
    EXPECT_EQ(ports->geometry(), w->Units().Rect(11, 18, 48, 14));
}

// The closed port list shows what fits of the selected name, keeping the end that tells ports
// apart, instead of a cut-off "/dev/pts/(".
TEST(MonitorWindow, PortListShowsTheDistinctiveEndOfTheSelectedName) {
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    auto w = MakeWindow(2, {"/dev/pts/0", "/dev/ttyUSB0", "/dev/ttyACM12", byId});
    auto* ports = qobject_cast<PortComboBox*>(w->Control(IDC_PORT_LIST));
    ASSERT_NE(ports, nullptr);
    // The room is the edit field of a non-editable box, measured with the box's own style, which
    // is the width the shown text must fit.
    QStyleOptionComboBox option;
    option.initFrom(ports);
    option.editable = false;
    const int field =
        ports->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, ports)
            .width();
    // "ttyACM12" is a little too wide: its end still tells it apart.
    const char* ends[] = {"pts/0", "ttyUSB0", "ACM12", "port0"};
    for (int i = 0; i < ports->count(); ++i) {
        SCOPED_TRACE(ports->itemText(i).toStdString());
        ports->setCurrentIndex(i);
        const QString shown = ports->DisplayedText();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(ends[i]))) << shown.toStdString();
        // Each shown text must end in the part that tells the ports apart and must also fit the
        // field.
        EXPECT_LE(ports->fontMetrics().horizontalAdvance(shown), field);
    }
}

TEST(PortName, ShortenedOnlyAsFarAsTheWidthNeeds) {
    EnsureApplication();
    const QFontMetrics m(DialogFont(9));
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    struct Case {
        QString path;
        int width;
        QString shown;  // empty: cut at the front
    };
    // Cut from the front one path component at a time: at the exact width the path is whole; one
    // pixel less drops "/dev/"; byId.mid(5) drops "/dev/", and mid(18) drops all of
    // "/dev/serial/by-id/". The last width ends partway through a component, so the result is an
    // ellipsis followed by the path's tail.
    const Case cases[] = {
        {QStringLiteral("/dev/ttyUSB0"), m.horizontalAdvance(QStringLiteral("/dev/ttyUSB0")),
         QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("/dev/ttyUSB0"), m.horizontalAdvance(QStringLiteral("/dev/ttyUSB0")) - 1,
         QStringLiteral("ttyUSB0")},
        {QStringLiteral("/dev/pts/0"), m.horizontalAdvance(QStringLiteral("pts/0")),
         QStringLiteral("pts/0")},
        {byId, m.horizontalAdvance(byId.mid(5)), byId.mid(5)},
        {byId, m.horizontalAdvance(byId.mid(18)), byId.mid(18)},
        {byId, m.horizontalAdvance(QStringLiteral("UART_A50285BI-if00-port0")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.toStdString() << " in " << c.width);
        const QString shown = ShortPortName(c.path, m, c.width);
        // Whatever the case, the result never exceeds the given width.
        EXPECT_LE(m.horizontalAdvance(shown), c.width);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            // U+2026 is the horizontal ellipsis. The text after it must be a true suffix of the
            // path and more than ten characters long, so the cut keeps as much of the tail as
            // fits.
            EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(c.path.endsWith(shown.mid(1))) << shown.toStdString();
            EXPECT_GT(shown.size(), 10);
        }
    }
}

// The reasons a port most often cannot be opened fit whole in the status line of the narrowest
// window, after the time and the port's name.
TEST(MonitorWindow, OpenFailureFitsTheTwoChannelStatusLine) {
    // Two channels make the narrowest window, so a message that fits here fits in every layout.
    auto w = MakeWindow(2);
    QLabel* pane = ExposedStatusPane(*w);
    ASSERT_NE(pane, nullptr);
    // A framed label indents its text by half an "x" unless told otherwise.
    const int indent = pane->indent() >= 0 ? pane->indent()
                       : pane->frameWidth() > 0
                           ? pane->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : 0;
    // The usable width is the contents width minus the margin on both sides and one indent. This
    // is where a label starts clipping its text.
    const int room = pane->contentsRect().width() - 2 * pane->margin() - indent;
    for (const char* port : {"/dev/ttyUSB0", "/dev/ttyACM1", "/dev/pts/12"}) {
        // Three ports by four errno values give twelve messages, each built the same way a failed
        // open is reported.
        for (int error : {EBUSY, EWOULDBLOCK, EACCES, ENOENT}) {
            SCOPED_TRACE(testing::Message() << port << ", errno " << error);
            w->ShowStatus("打开串口失败: " + std::string(port) + " (" +
                          w->PortErrorText(SerialErrorFromErrno(error)) + ")");
            EXPECT_LE(pane->fontMetrics().horizontalAdvance(StatusText(*w)), room)
                << StatusText(*w).toStdString();
        }
    }
}

TEST(MonitorWindow, StatusLineCarriesTheLocalTimePrefix) {
    auto w = MakeWindow(2);
    // The one-second slack on either side covers a clock that moves between the reads and the
    // stamp.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    w->ShowStatus("断开串口成功");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QString line = StatusText(*w);
    // Static, so the pattern is compiled once; it fixes both the stamp format and the " -- "
    // separator.
    static const QRegularExpression format(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) -- 断开串口成功$"));
    const QRegularExpressionMatch m = format.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    const QDateTime stamp =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp has no milliseconds, so `before` is cut to its whole second: 12:00:04.730 becomes
    // 12:00:04.000.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
    // The next text replaces the line; the accessible name is the line.
    w->ShowStatus("X");
    EXPECT_TRUE(StatusText(*w).endsWith(QStringLiteral(" -- X")));
    EXPECT_FALSE(StatusText(*w).contains(QStringLiteral("断开")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->StatusPane())->text(QAccessible::Name),
              StatusText(*w));
    // The tooltip also carries the whole line, so a clipped line can still be read in full.
    EXPECT_EQ(w->StatusPane()->toolTip(), StatusText(*w));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The filter is installed on the widget in the constructor, so the count only covers events
    // that arrive after the counter is created.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false never consumes the event: the pane still paints, and the filter only
        // counts.
        return false;
    }
};

// A recording at every rotation says "已存储N条数据" up to twenty times a second: each line
// asks for a paint of the pane, which the event loop then does once, instead of the pane being
// painted at once inside every call.
TEST(MonitorWindow, StatusLinesArePaintedByTheEventLoopNotAtOnce) {
    auto w = MakeWindow(20);
    QLabel* pane = ExposedStatusPane(*w);
    ASSERT_NE(pane, nullptr);
    // Exposure of the window alone does not prove the pane is shown yet.
    ASSERT_TRUE(ProcessUntil([&] { return pane->isVisible(); }));
    QCoreApplication::processEvents();  // paints the window has pending
    // Installed only after the pending paints are flushed, so only paints caused by the status
    // lines are counted.
    PaintCounter counter(pane);
    for (int i = 1; i <= 10; ++i) w->ShowStatus("已存储" + std::to_string(i) + "条数据");
    // Ten calls with no event processing in between must cause no paint at all.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(ProcessUntil([&] { return counter.paints > 0; }));
    EXPECT_TRUE(StatusText(*w).endsWith(QStringLiteral("已存储10条数据")));
}

TEST(MonitorWindow, ConnectWithoutPortsSaysSoAndStaysDisconnected) {
    auto w = MakeWindow(2);
    // Given no answers, Seen() stays empty unless a modal box comes up; this shows the missing
    // port is reported only on the status line.
    ModalAnswerer answerer({});
    Find<QPushButton>(*w, IDC_CONNECT)->click();
    EXPECT_TRUE(StatusText(*w).endsWith(QStringLiteral(" -- 不存在有效端口，请先插入主控设备")));
    EXPECT_FALSE(w->Core().Connected());
    EXPECT_EQ(Find<QPushButton>(*w, IDC_CONNECT)->text(), QStringLiteral("连接设备"));
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_SCAN));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST(MonitorWindow, ConnectionStateShowsOnTheControls) {
    auto w = MakeWindow(2);
    auto* icon = Find<QLabel>(*w, IDC_STATE_ICON);
    // The image captured at start is the disconnected icon. The cases run connected first, then
    // disconnected, so the second case checks the icon returns to this same image.
    const QImage crossed = icon->pixmap().toImage();
    struct Case {
        bool connected;
        const char* button;
        const char* iconName;
    };
    for (const Case& c : {Case{true, "断开设备", "已连接"}, Case{false, "连接设备", "未连接"}}) {
        SCOPED_TRACE(c.connected);
        w->ShowConnectionState(c.connected);
        EXPECT_EQ(Find<QPushButton>(*w, IDC_CONNECT)->text(), QString::fromUtf8(c.button));
        // Settings and fixed address are locked while connected; the port list stays enabled in
        // both states.
        EXPECT_EQ(Find<QPushButton>(*w, IDC_SETTINGS)->isEnabled(), !c.connected);
        EXPECT_EQ(Find<QCheckBox>(*w, IDC_FIXED_ADDRESS)->isEnabled(), !c.connected);
        EXPECT_TRUE(Find<QComboBox>(*w, IDC_PORT_LIST)->isEnabled());
        EXPECT_EQ(icon->accessibleName(), QString::fromUtf8(c.iconName));
        EXPECT_EQ(icon->pixmap().toImage() == crossed, !c.connected);
    }
}

// Each test gets a shown two-channel window. The table test below calls SetUp again for every
// case, which replaces w and destroys the previous window.
class CloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = MakeWindow(2);
        w->show();
    }
    void Record() { Find<QCheckBox>(*w, IDC_SAVE_DATA)->setChecked(true); }
    // Connected as far as the window can tell (no port is open).
    void Connect() {
        // Only the bus's connected flag and the controls change; no port is opened, so closing
        // needs no port to be closed.
        MonitorCoreTestAccess::Bus(w->Core()).SetConnected(true);
        w->ShowConnectionState(true);
    }
    std::unique_ptr<MonitorWindow> w;
};

// The close box asks only while recording. Escape closes an idle window the same way, but does
// nothing while connected: a running monitor ends only through the close box (and its question).
TEST_F(CloseTest, AsksOnlyWhileRecordingAndCancelKeepsBoth) {
    struct Case {
        const char* name;
        bool connected;
        bool recording;
        bool viaEscape;
        const char* answer;  // button clicked in the question, if one comes
        bool asked;
        bool staysOpen;
    };
    // Escape while connected does nothing and asks nothing, even while recording. Closing while
    // connected but not recording closes without a question.
    const Case cases[] = {
        {"idle close", false, false, false, nullptr, false, false},
        {"idle escape", false, false, true, nullptr, false, false},
        {"recording, cancel", false, true, false, "取消", true, true},
        {"recording, escape then cancel", false, true, true, "取消", true, true},
        {"recording, ok", false, true, false, "确定", true, false},
        {"connected, close", true, false, false, nullptr, false, false},
        {"connected, escape", true, false, true, nullptr, false, true},
        {"connected and recording, escape", true, true, true, nullptr, false, true},
        {"connected and recording, close then cancel", true, true, false, "取消", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.connected) Connect();
        if (c.recording) Record();
        std::vector<ModalAnswerer::Answer> answers;
        // An answer is queued only for cases that expect the question, so any unexpected box shows
        // up in Seen().
        if (c.answer)
            answers.push_back([&](QWidget* box) { ClickButton(box, QString::fromUtf8(c.answer)); });
        ModalAnswerer answerer(answers);
        // Read before the close attempt so a cancelled close can be checked for leaving the core's
        // recording untouched.
        const bool coreRecording = w->Core().SaveDataTicked();
        if (c.viaEscape) {
            QTest::keyClick(w.get(), Qt::Key_Escape);
        } else {
            w->close();
        }
        // Exactly one question when one is expected, and none otherwise.
        ASSERT_EQ(answerer.Seen().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(answerer.Seen()[0].className, QStringLiteral("QMessageBox"));
            EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("数据采集中,确认退出？"));
            EXPECT_EQ(answerer.Seen()[0].title, QStringLiteral("退出提示"));
        }
        EXPECT_EQ(w->isVisible(), c.staysOpen);
        if (c.staysOpen) {
            EXPECT_EQ(Find<QCheckBox>(*w, IDC_SAVE_DATA)->isChecked(), c.recording);
            // The close changed nothing in the core's recording either.
            EXPECT_EQ(w->Core().SaveDataTicked(), coreRecording);
            EXPECT_EQ(bool(w->Core().Connected()), c.connected);
        }
    }
}

TEST_F(CloseTest, EnterEndsNothing) {
    // With no default button (see the initialisation test), neither Enter key reaches a button or
    // closes the window.
    QTest::keyClick(w.get(), Qt::Key_Return);
    QTest::keyClick(w.get(), Qt::Key_Enter);
    EXPECT_TRUE(w->isVisible());
}

// Enter (either key) presses the push button that has the focus, as Space does; a check box
// with the focus takes Space only.
TEST_F(CloseTest, EnterPressesTheFocusedButton) {
    int settingsRuns = 0;
    // Replacing the dialog with a counter keeps a real modal dialog from blocking the key presses.
    w->runSettingsDialog = [&settingsRuns](MonitorWindow&) { ++settingsRuns; };
    w->activateWindow();
    // The window must be active for setFocus to take effect, so that the focus widget matches the
    // control.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // A failed ASSERT inside this lambda ends only the lambda, not the test.
    auto pressOn = [](int id, const MonitorWindow& window, Qt::Key key) {
        QWidget* control = window.Control(id);
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, key);
    };

    pressOn(IDC_SETTINGS, *w, Qt::Key_Return);
    EXPECT_EQ(settingsRuns, 1);
    pressOn(IDC_SETTINGS, *w, Qt::Key_Enter);
    EXPECT_EQ(settingsRuns, 2);

    // MakeWindow was given no ports, so the press shows up as the no-port status line.
    pressOn(IDC_CONNECT, *w, Qt::Key_Return);  // no port listed: it says so
    EXPECT_TRUE(StatusText(*w).endsWith(QStringLiteral(" -- 不存在有效端口，请先插入主控设备")));

    pressOn(IDC_FIXED_ADDRESS, *w, Qt::Key_Return);
    // Return on a focused check box neither ticks it nor closes the window.
    EXPECT_FALSE(Find<QCheckBox>(*w, IDC_FIXED_ADDRESS)->isChecked());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(CloseTest, ClosingStopsTheTimers) {
    // The intervals are arbitrary; closing must stop both timers whatever they are.
    w->StartTimer(TIMER_POLL, 50);
    w->StartTimer(TIMER_RECORD, 1000);
    w->close();
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_POLL));
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_RECORD));
}

TEST(MonitorWindow, FixedAddressWithoutSettingsFileEndsUnticked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // An empty temporary directory as the working directory guarantees that no settings file is
    // found. The previous directory is restored after the window's scope ends.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        auto w = MakeWindow(2);
        ModalAnswerer answerer({[](QWidget* box) { ClickButton(box, QStringLiteral("确定")); }},
                               [&w] { return StatusText(*w); });
        auto* box = Find<QCheckBox>(*w, IDC_FIXED_ADDRESS);
        box->click();
        ASSERT_EQ(answerer.Seen().size(), 1u);
        const test::SeenModal& seen = answerer.Seen()[0];
        // The status line had the text before the message box came up.
        EXPECT_TRUE(seen.status.endsWith(QStringLiteral(" -- 配置文件不存在！")))
            << seen.status.toStdString();
        EXPECT_EQ(seen.text, QStringLiteral("配置文件不存在！"));
        EXPECT_EQ(seen.title, QStringLiteral("固定地址"));
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(w->Core().Bus().FixedAddressMode());
        // Unticking again reads nothing and asks nothing.
        box->setChecked(true);
        w->Core().SetBusSettings({std::uint8_t(w->Core().ChannelCount()), true});
        box->click();
        EXPECT_FALSE(w->Core().Bus().FixedAddressMode());
        EXPECT_EQ(answerer.Seen().size(), 1u);
    }
    QDir::setCurrent(previous);
}

TEST(MonitorWindow, AboutChangesNothing) {
    auto w = MakeWindow(6, {"/dev/ttyUSB0"});
    w->ShowStatus("状态");
    // A distinct value in channel 2 makes any reset of the readings show up in the snapshot.
    MonitorCoreTestAccess::Channel(w->Core(), 2).SetValue32(42);
    // Collects every observable the About button could change: status text, visibility, channel
    // count, each button and combo, every channel's texts, marker and panel visibility, the bus
    // flags, recording, the port name and the three timers.
    auto snapshot = [&w] {
        QStringList s;
        s << StatusText(*w) << QString::number(w->isVisible())
          << QString::number(w->ChannelCount());
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            s << b->objectName() + b->text() + QString::number(b->isChecked()) +
                     QString::number(b->isEnabled());
        for (QComboBox* c : w->findChildren<QComboBox*>())
            s << c->currentText() + QString::number(c->count());
        for (unsigned i = 0; i < kMaxChannels; ++i) {
            const ChannelReading& r = w->Core().Channels()[i];
            s << QString::fromStdString(r.TitleText() + r.ValueText()) +
                     QString::number(r.Marker()) + QString::number(w->Panel(i)->isHidden());
        }
        const BusCycle& bus = w->Core().Bus();
        s << QString::number(bus.Connected()) << QString::number(bus.FixedAddressMode())
          << QString::number(w->Core().SaveDataTicked())
          << QString::fromStdString(w->Core().PortName());
        for (unsigned id : {TIMER_RECORD, TIMER_SCAN, TIMER_POLL})
            s << QString::number(w->Timers().IsRunning(id));
        return s;
    };
    const QStringList before = snapshot();
    ModalAnswerer answerer({});
    Find<QPushButton>(*w, IDC_ABOUT)->click();
    // Lets any queued work from the click run before the second snapshot is taken.
    QApplication::processEvents();
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST(MonitorWindow, SettingsButtonRunsTheSettingsDialog) {
    struct Case {
        const char* name;
        const char* button;
        unsigned interval;
    };
    for (const Case& c :
         {Case{"OK hands the interval over", "1", 7}, Case{"Cancel keeps it", "2", 3}}) {
        SCOPED_TRACE(c.name);
        auto w = MakeWindow(2);
        w->Core().SetSaveInterval(3);
        // Types 7 into the interval field, then clicks the case's button. A failed cast ends only
        // this lambda, and Seen() still records the box.
        ModalAnswerer answerer({[&c](QWidget* modal) {
            auto* dialog = dynamic_cast<SettingsDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* interval = qobject_cast<QLineEdit*>(dialog->Control(IDC_CFG_INTERVAL));
            ASSERT_NE(interval, nullptr);
            interval->setText(QStringLiteral("7"));
            ClickButton(dialog, QString::fromUtf8(c.button));
        }});
        Find<QPushButton>(*w, IDC_SETTINGS)->click();
        EXPECT_EQ(answerer.Seen().size(), 1u);
        // With button "1" the core takes 7; with "2" it keeps the 3 set before.
        EXPECT_EQ(w->Core().SaveInterval(), c.interval);
    }
    // A replacement runs instead.
    auto w = MakeWindow(2);
    int runs = 0;
    // When runSettingsDialog is set, it is called instead of the built-in dialog.
    w->runSettingsDialog = [&runs](MonitorWindow&) { ++runs; };
    Find<QPushButton>(*w, IDC_SETTINGS)->click();
    EXPECT_EQ(runs, 1);
}

TEST(MonitorWindow, TimersReachTheCore) {
    auto w = MakeWindow(2);
    // A scan tick probes the next address even with no port: the counter moves.
    w->StartTimer(TIMER_SCAN, 1);
    EXPECT_TRUE(test::ProcessUntil([&w] { return w->Core().Bus().NextScanAddress() >= 2; }));
    w->StopTimer(TIMER_SCAN);
    EXPECT_FALSE(w->Timers().IsRunning(TIMER_SCAN));
}

TEST(MonitorWindow, PanelsRepaintFromTheirChannels) {
    auto w = MakeWindow(2);
    ChannelReading& r = MonitorCoreTestAccess::Channel(w->Core(), 1);
    // The setters change only the core's reading. The panel's accessible name and description must
    // follow with no explicit refresh call.
    r.SetFlags(0x03);
    r.SetRange(0xC1);
    r.SetSerialNo(0xCAFE);
    r.SetValue32(1);
    EXPECT_EQ(w->Panel(1)->accessibleName(), QString::fromStdString(r.TitleText()));
    EXPECT_TRUE(
        w->Panel(1)->accessibleDescription().startsWith(QString::fromStdString(r.ValueText())));
}

}  // namespace
}  // namespace zuz::gui
