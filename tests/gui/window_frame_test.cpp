// The window's outer size counts its frame and title bar. Under a real X server: exact on a bare
// server (no frame) and under a window manager that decorates the window (openbox), where the
// frame is known only once the window is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "x_display.h"

// Readable sizes in failure messages.
void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}

namespace zuz::gui {
namespace {

using test::ProcessUntil;

std::unique_ptr<MonitorWindow> ShownWindow(unsigned channels) {
    auto window = std::make_unique<MonitorWindow>();
    window->chooseChannelCount = [channels] { return channels; };
    window->listPorts = [] { return std::vector<std::string>{}; };
    window->OnInitDialog();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// The window as the window manager has it: client area and frame, asked from the platform
// window afresh (the widget keeps the first frame it saw, which can be one of the window
// manager's passing states).
QSize OuterSizeOnScreen(const MonitorWindow& w) {
    return w.windowHandle()->frameGeometry().size();
}
QSize FrameOnScreen(const MonitorWindow& w) {
    return OuterSizeOnScreen(w) - w.windowHandle()->geometry().size();
}

// What the outer size means inside: the client area is the outer size less the frame, and the
// status line sits at its bottom, below the last panel.
void ExpectLayoutFitsTheClientArea(const MonitorWindow& w, unsigned channels) {
    EXPECT_EQ(w.size(), w.OuterSize() - FrameOnScreen(w));
    ASSERT_NE(w.StatusBar(), nullptr);
    EXPECT_EQ(w.StatusBar()->geometry().bottom(), w.height() - 1);
    EXPECT_EQ(w.StatusBar()->width(), w.width());
    EXPECT_LE(w.Panel(channels - 1)->geometry().bottom(), w.StatusBar()->geometry().top());
}

TEST(WindowFrame, OuterSizeIsExactOnBareXAndUnderAWindowManager) {
    static test::XDisplay display;  // outlives the application, which lives to the process end
    std::string why;
    if (QApplication::instance()) GTEST_SKIP() << "an application already runs on another platform";
    if (!display.Start(&why)) GTEST_SKIP() << why;
    test::EnsureApplication();
    ASSERT_EQ(QApplication::platformName(), QStringLiteral("xcb"));

    const unsigned counts[] = {2, 8, 10, 20};
    // A bare server draws no frame: the window is exactly the outer size.
    for (unsigned channels : counts) {
        SCOPED_TRACE(testing::Message() << "bare X, " << channels << " channels");
        auto w = ShownWindow(channels);
        // The server has every request of the window's, and the window every event back.
        QGuiApplication::sync();
        ProcessUntil([&] { return OuterSizeOnScreen(*w) == w->OuterSize(); }, 5000);
        QGuiApplication::sync();
        EXPECT_EQ(OuterSizeOnScreen(*w), w->OuterSize());
        EXPECT_EQ(w->frameGeometry().size(), w->OuterSize());
        EXPECT_EQ(w->geometry().size(), w->OuterSize());
        ExpectLayoutFitsTheClientArea(*w, channels);
    }

    if (!display.StartWindowManager(&why)) GTEST_SKIP() << why;
    if (test::FindProgram("xprop").empty()) GTEST_SKIP() << "xprop (x11-utils) is not installed";
    for (unsigned channels : counts) {
        SCOPED_TRACE(testing::Message() << "openbox, " << channels << " channels");
        auto w = ShownWindow(channels);
        // The frame arrives from the window manager after the window is mapped.
        const bool framed = ProcessUntil([&] { return FrameOnScreen(*w).height() > 0; }, 10000);
        ASSERT_TRUE(framed) << "openbox drew no frame around the window";
        ProcessUntil([&] { return OuterSizeOnScreen(*w) == w->OuterSize(); }, 5000);
        // Nothing changes it afterwards.
        ASSERT_TRUE(test::WindowManagerCaughtUp(*w)) << "openbox never showed the new title";
        EXPECT_EQ(OuterSizeOnScreen(*w), w->OuterSize())
            << "client area " << testing::PrintToString(w->size()) << ", frame "
            << testing::PrintToString(FrameOnScreen(*w));
        ExpectLayoutFitsTheClientArea(*w, channels);
    }
}

}  // namespace
}  // namespace zuz::gui
