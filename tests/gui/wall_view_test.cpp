// The wall-screen view: F11 (or the context menu) shows the panels in use full-screen, scaled
// to the screen with their proportions and places; F11 or Escape closes it, and the monitor
// window is as it was.
#include "gui/wall_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "tests/support/core_test_access.h"

namespace zuz::gui {
namespace {

using test::MakeInitialisedWindow;
using test::ProcessUntil;

TEST(WallFit, ScalesThePanelsAreaToTheScreenKeepingItsProportions) {
    struct Case {
        QRect area;
        QSize screen;
        double scale;
        QPoint origin;
    };
    // The area with a 12-pixel margin round it: 400 x 100 for the first.
    const Case cases[] = {
        {QRect(12, 60, 376, 76), QSize(1920, 1080), 4.8, QPoint(0, 300)},
        {QRect(12, 60, 376, 76), QSize(800, 600), 2.0, QPoint(0, 200)},
        {QRect(0, 0, 176, 276), QSize(1920, 1080), 3.6, QPoint(600, 0)},
    };
    for (const Case& c : cases) {
        const WallFit fit = FitToScreen(c.area, c.screen);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.origin, c.origin);
    }
    // A panel's client area lands at its place in the area, scaled.
    const WallFit fit = FitToScreen(QRect(12, 60, 376, 76), QSize(1920, 1080));
    EXPECT_EQ(fit.Map(QRect(12, 60, 182, 76)),
              QRect(QPoint(0, 300) + QPoint(58, 58), QSize(874, 365)));
    EXPECT_EQ(fit.Map(QRect(206, 60, 182, 76)).left(), 58 + 931);
}

// Everything of the monitor window's that the view must leave as it was.
struct WindowState {
    QRect geometry;
    Qt::WindowStates states;
    bool visible;
    std::vector<QRect> panels;
    std::vector<bool> panelsVisible;
    bool operator==(const WindowState&) const = default;
};
WindowState StateOf(const MonitorWindow& w) {
    WindowState s{w.geometry(), w.windowState(), w.isVisible(), {}, {}};
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        s.panels.push_back(w.Panel(i)->geometry());
        s.panelsVisible.push_back(w.Panel(i)->isVisible());
    }
    return s;
}

TEST(WallView, F11ShowsThePanelsScaledToTheScreenAndEscapeGoesBack) {
    auto w = MakeInitialisedWindow(4);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const WindowState before = StateOf(*w);

    QTest::keyClick(w.get(), Qt::Key_F11);
    WallView* wall = w->WallViewShown();
    ASSERT_NE(wall, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return wall->isVisible() && wall->isFullScreen(); }));
    const QSize screen = w->screen()->geometry().size();
    ASSERT_TRUE(ProcessUntil([&] { return wall->size() == screen; }));

    // Four panels, two by two as in the window, each its client area scaled by one factor that
    // fills the screen one way.
    const QSize client = w->Panel(0)->contentsRect().size();
    const double scale = wall->Fit().scale;
    EXPECT_GT(scale, 1.0);
    for (std::size_t i = 0; i < 4; ++i) {
        const QRect r = wall->PanelRect(i);
        EXPECT_NEAR(r.width(), client.width() * scale, 1.0) << i;
        EXPECT_NEAR(r.height(), client.height() * scale, 1.0) << i;
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(r)) << i;
    }
    EXPECT_EQ(wall->PanelRect(0).top(), wall->PanelRect(1).top());
    EXPECT_EQ(wall->PanelRect(0).left(), wall->PanelRect(2).left());
    EXPECT_LT(wall->PanelRect(0).right(), wall->PanelRect(1).left());
    // The area with its margins fills the screen's width or its height.
    const QSize used = (wall->Fit().area.size() + QSize(2 * kWallMargin, 2 * kWallMargin)) * scale;
    EXPECT_TRUE(std::abs(used.width() - screen.width()) <= 1 ||
                std::abs(used.height() - screen.height()) <= 1)
        << used.width() << "x" << used.height();

    // The panels' own drawing, large: the background inside each, black between them.
    const QImage picture = wall->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect first = wall->PanelRect(0);
    EXPECT_EQ(picture.pixel(first.left() + 2, first.top() + 2), qRgb(42, 42, 42));
    EXPECT_EQ(picture.pixel(first.right() + 3, first.center().y()), qRgb(0, 0, 0));

    // A new reading is drawn there too.
    QImage old = picture.copy(wall->PanelRect(1));
    ChannelReading& r = MonitorCoreTestAccess::Channel(w->Core(), 1);
    r.SetFlags(0x03);
    r.SetRange(0xC2);
    r.SetValue32(123456);
    ASSERT_TRUE(ProcessUntil([&] {
        return wall->grab()
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32)
                   .copy(wall->PanelRect(1)) != old;
    }));

    ASSERT_TRUE(QTest::qWaitForWindowActive(wall));
    QTest::keyClick(wall, Qt::Key_Escape);
    ASSERT_TRUE(ProcessUntil([&] { return !wall->isVisible(); }));
    EXPECT_TRUE(StateOf(*w) == before);
    EXPECT_TRUE(w->isVisible());

    // F11 again, and F11 back.
    w->OnWallView();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wall));
    QTest::keyClick(wall, Qt::Key_F11);
    ASSERT_TRUE(ProcessUntil([&] { return !wall->isVisible(); }));
    EXPECT_TRUE(StateOf(*w) == before);

    // F11 to the window while the view is up (the window manager may leave the window the
    // keys) goes back as well.
    w->OnWallView();
    ASSERT_TRUE(ProcessUntil([&] { return wall->isVisible(); }));
    w->OnWallView();
    EXPECT_FALSE(wall->isVisible());
    EXPECT_TRUE(StateOf(*w) == before);
}

TEST(WallView, TheContextMenuOffersItWithItsKey) {
    auto w = MakeInitialisedWindow(2);
    QObject owner;
    QAction* entry = test::MenuEntry(*w, QPoint(1, 1), &owner, QStringLiteral("全屏显示"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::Key_F11));
    const WindowState before = StateOf(*w);
    entry->trigger();
    ASSERT_NE(w->WallViewShown(), nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return w->WallViewShown()->isVisible(); }));
    w->WallViewShown()->close();
    EXPECT_TRUE(StateOf(*w) == before);
}

}  // namespace
}  // namespace zuz::gui
