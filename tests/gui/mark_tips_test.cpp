// What the marks mean: a panel's tooltip at each of its marks (the "*", the title, a dimmed
// value, "OVLD", the red frame of an alarm) and the state icon's for each state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui/mark_texts.h"
#include "gui_test_support.h"

namespace zuz::gui {
namespace {

using test::EnsureApplication;
using test::ProcessUntil;

// Turns a UTF-8 mark text into a QString so it can be compared with what the panel returns as a
// tooltip.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// The cases share one reading and one panel and run in order, so each step's change holds for
// every later case. After SetValue32(101) the marker is dark, yet it keeps the same tip. The alarm
// frame set in "the alarm frame" still applies to the unit and the marker until
// SetAlarmShown(false) clears it.
TEST(PanelTips, EachMarkSaysWhatItMeansWhereItIsDrawn) {
    EnsureApplication();
    ChannelReading reading;
    ChannelPanel panel(reading);
    panel.resize(242, 92);  // a 240 x 90 client area in a 1-pixel border
    reading.SetFlags(0x03);
    reading.SetRange(0xC1);
    reading.SetSerialNo(0x1A2B3C4D);
    reading.SetValue32(100);
    // The title's tooltip is the reading's own title text, a newline, and then kTitleTip.
    const QString title = QString::fromStdString(reading.TitleText()) + "\n" + U(kTitleTip);

    // Client points (the layout of a 240 x 90 client area): marker (5, 70)-(20, 85), title
    // (4, 4)-(230, 48), unit (208, 24)-(236, 56), value (12, 29)-(208, 81).
    const QPoint marker(12, 77), titleOnly(100, 10), valueOnly(100, 70), unit(220, 40), edge(1, 60);
    // A named step, the state change made before the lookup, a point in client coordinates, and
    // the expected tooltip; an empty QString means no tooltip at that point.
    struct Case {
        const char* what;
        std::function<void()> act;
        QPoint at;
        QString tip;
    };
    const Case cases[] = {
        {"the marker, lit", [] {}, marker, U(kMarkerTip)},
        {"the title", [] {}, titleOnly, title},
        {"a live value", [] {}, valueOnly, QString()},
        {"the unit", [] {}, unit, QString()},
        {"the edge, no alarm", [] {}, edge, QString()},
        {"the marker, dark", [&] { reading.SetValue32(101); }, marker, U(kMarkerTip)},
        {"an overload", [&] { reading.SetValue32(ChannelReading::kOverload32); }, valueOnly,
         U(kOverloadTip)},
        {"a stale value", [&] { reading.SetStale(true); }, valueOnly, U(kStaleValueTip)},
        {"the alarm frame", [&] { panel.SetAlarmShown(true); }, edge, U(kAlarmFrameTip)},
        {"the unit in alarm", [] {}, unit, U(kAlarmFrameTip)},
        {"the marker in alarm", [] {}, marker, U(kMarkerTip)},
        {"the edge after the alarm", [&] { panel.SetAlarmShown(false); }, edge, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change is made before the lookup and is never undone, so later cases start from it.
        c.act();
        // The case points are client coordinates; adding contentsRect().topLeft() moves them past
        // the 1-pixel border into widget coordinates, so the marker point (12, 77) becomes (13,
        // 78).
        EXPECT_EQ(panel.ToolTipAt(c.at + panel.contentsRect().topLeft()), c.tip);
    }
}

TEST(PanelTips, AHelpEventAtAMarkShowsItsTooltip) {
    EnsureApplication();
    ChannelReading reading;
    ChannelPanel panel(reading);
    panel.resize(242, 92);
    panel.show();
    // QToolTip shows nothing for a panel that is not on screen, so the test waits until the window
    // is exposed before sending the event.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QPoint at = panel.contentsRect().topLeft() + QPoint(12, 77);
    // The event carries the widget-local point and the same point in global coordinates, as the
    // tooltip uses both.
    QHelpEvent help(QEvent::ToolTip, at, panel.mapToGlobal(at));
    QApplication::sendEvent(&panel, &help);
    // The tooltip appears through the event loop, not during sendEvent, so the test waits for it.
    EXPECT_TRUE(ProcessUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), U(kMarkerTip));
    // Hiding the tooltip keeps it from being seen by later tests.
    QToolTip::hideText();
}

// The state icon's tooltip starts as disconnected and then follows each call: connected, lost
// after OnPortLost, and disconnected again.
TEST(StateIconTip, SaysWhatTheIconShows) {
    auto w = test::MakeInitialisedWindow(2);
    MonitorWindow& window = *w;
    QWidget* icon = window.Control(IDC_STATE_ICON);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), U(kDisconnectedTip));
    window.ShowConnectionState(true);
    EXPECT_EQ(icon->toolTip(), U(kConnectedTip));
    window.OnPortLost();
    EXPECT_EQ(icon->toolTip(), U(kLostTip));
    window.ShowConnectionState(false);
    EXPECT_EQ(icon->toolTip(), U(kDisconnectedTip));
}

}  // namespace
}  // namespace zuz::gui
