// Our own windows (a trend, the alarm list) open over the main window and wholly on its screen:
// the placement itself for screens and owners of every kind, and under a real X server with a
// window manager (Xvfb at 1280x800, openbox) with the main window low on the screen.
#include "gui/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "gui/alarm_list_window.h"
#include "gui/main_window.h"
#include "gui/trend_window.h"
#include "gui_test_support.h"
#include "x_display.h"

// Readable rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}

namespace zuz::gui {
namespace {

using test::ProcessUntil;

TEST(WindowPlacement, CentredOverTheOwnerAndWhollyOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);  // a second screen, right of the first
    struct Case {
        const char* name;
        QRect owner, available;
        QSize frame;
        QRect expected;
    };
    const Case cases[] = {
        {"room_everywhere", {190, 140, 900, 520}, screen, {450, 250}, {415, 275, 450, 250}},
        {"owner_low_on_the_screen", {700, 500, 560, 290}, screen, {906, 555}, {374, 245, 906, 555}},
        {"owner_at_the_top_left", {0, 0, 300, 200}, screen, {646, 342}, {0, 0, 646, 342}},
        {"owner_partly_off_the_screen",
         {-200, 700, 400, 300},
         screen,
         {646, 342},
         {0, 458, 646, 342}},
        {"larger_than_the_screen", {100, 100, 400, 300}, screen, {1400, 900}, screen},
        {"taller_than_the_screen", {100, 100, 400, 300}, screen, {600, 900}, {0, 0, 600, 800}},
        {"no_owner_shown", {}, screen, {646, 342}, {317, 229, 646, 342}},
        {"second_screen", {2900, 900, 300, 200}, right, {906, 555}, {2294, 525, 906, 555}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PlaceOver(c.owner, c.frame, c.available);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(c.available.contains(placed));
    }
}

QRect FrameOnScreen(const QWidget& w) {
    return w.windowHandle() ? w.windowHandle()->frameGeometry() : QRect();
}

// The main window low on the right of a 1280x800 screen: the trend (900x520 and its frame) and
// the alarm list open over it, wholly on the screen.
TEST(WindowPlacement, NewWindowsOpenWhollyOnASmallScreenUnderAWindowManager) {
    static test::XDisplay display;  // outlives the application, which lives to the process end
    std::string why;
    if (QApplication::instance()) GTEST_SKIP() << "an application already runs on another platform";
    if (!display.Start(&why, "1280x800x24")) GTEST_SKIP() << why;
    if (!display.StartWindowManager(&why)) GTEST_SKIP() << why;
    if (test::FindProgram("xprop").empty()) GTEST_SKIP() << "xprop (x11-utils) is not installed";
    test::EnsureApplication();
    ASSERT_EQ(QApplication::platformName(), QStringLiteral("xcb"));
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1280, 800));

    MonitorWindow w;
    w.chooseChannelCount = [] { return 4u; };
    w.listPorts = [] { return std::vector<std::string>{}; };
    w.OnInitDialog();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(ProcessUntil([&] { return FrameOnScreen(w).height() > w.height(); }, 10000))
        << "openbox drew no frame around the window";
    // Low on the right: a window centred over it would reach below the screen's edge.
    w.move(screen.right() + 1 - FrameOnScreen(w).width(),
           screen.bottom() + 1 - FrameOnScreen(w).height());
    ASSERT_TRUE(ProcessUntil([&] { return FrameOnScreen(w).top() > 400; }, 10000))
        << testing::PrintToString(FrameOnScreen(w));
    // Where openbox leaves it.
    ASSERT_TRUE(test::WindowManagerCaughtUp(w)) << "openbox never showed the new title";
    // A trend centred over it would hang below the screen's edge.
    ASSERT_GT(FrameOnScreen(w).center().y() + 520 / 2, screen.bottom())
        << testing::PrintToString(FrameOnScreen(w));

    TrendWindow* trend = w.OpenTrend(0);
    ASSERT_NE(trend, nullptr);
    w.OnAlarmList();
    AlarmListWindow* alarms = w.AlarmListShown();
    ASSERT_NE(alarms, nullptr);
    for (QWidget* opened : {static_cast<QWidget*>(trend), static_cast<QWidget*>(alarms)}) {
        SCOPED_TRACE(opened->metaObject()->className());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
        ProcessUntil([&] { return FrameOnScreen(*opened).height() > opened->height(); }, 10000);
        // Framed by the window manager (and moved back onto the screen where that frame turned
        // out larger than the main window's).
        ProcessUntil([&] { return screen.contains(FrameOnScreen(*opened)); }, 10000);
        const QRect frame = FrameOnScreen(*opened);
        EXPECT_TRUE(screen.contains(frame)) << "frame " << testing::PrintToString(frame) << " on "
                                            << testing::PrintToString(screen);
        // Over the main window, as near its middle as the screen lets it be.
        EXPECT_TRUE(frame.intersects(FrameOnScreen(w)));
    }
    EXPECT_EQ(trend->size(), QSize(900, 520));  // the screen has room for its size
    trend->close();
    alarms->close();
}

}  // namespace
}  // namespace zuz::gui
