// Alarms in the monitor window: limits set through the panels' context menu and its dialog land
// in the core and in Settings.ini; a reading past a limit frames the panel (and nothing else of
// its drawing changes) until the value is back and the alarm acknowledged; the alarm list shows
// the alarms as the core's events come and acknowledges them.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "gui/alarm_limits_dialog.h"
#include "gui/alarm_list_window.h"
#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "scoped_work_dir.h"
#include "storage/file_io.h"
#include "tests/support/core_test_access.h"

namespace zuz::gui {
namespace {

using test::ClickButton;
using test::EnsureApplication;
using test::ModalAnswerer;

std::unique_ptr<MonitorWindow> MakeWindow() {
    EnsureApplication();
    auto window = std::make_unique<MonitorWindow>();
    window->chooseChannelCount = [] { return 2u; };
    window->listPorts = [] { return std::vector<std::string>{}; };
    window->OnInitDialog();
    return window;
}

std::string Slurp(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, 1 << 20, bytes).ok() ? bytes : "(not read)";
}

// A reading of `volts` on a 20 V instrument (four decimals) in channel `channel`, as the bus
// cycle delivers it.
void Reading(MonitorWindow& w, unsigned channel, double volts) {
    ChannelReading& r = MonitorCoreTestAccess::Channel(w.Core(), channel);
    r.SetFlags(0x03);
    r.SetRange(0xC2);
    r.SetValue32(std::int32_t(std::lround(volts * 10000)));
    MonitorCoreTestAccess::Updated(w.Core(), channel, ChannelEventKind::Value);
}

// Runs the context menu's entry `text` as a right-click on channel `channel`'s panel would.
void RunMenuEntry(MonitorWindow& w, unsigned channel, const char* text) {
    QObject owner;
    const QPoint at = w.Panel(channel)->geometry().center();
    for (QAction* action : w.ContextMenuActions(at, &owner)) {
        if (action->text() == QString::fromUtf8(text)) {
            ASSERT_TRUE(action->isEnabled()) << text;
            action->trigger();
            return;
        }
    }
    FAIL() << "no menu entry " << text;
}

// Answers the limits dialog with these fields, then OK.
ModalAnswerer::Answer FillLimits(const char* low, const char* high, const char* hyst,
                                 const char* delay) {
    return [=](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("low")->setText(QString::fromUtf8(low));
        dialog->findChild<QLineEdit*>("high")->setText(QString::fromUtf8(high));
        dialog->findChild<QLineEdit*>("hysteresis")->setText(QString::fromUtf8(hyst));
        dialog->findChild<QLineEdit*>("delay")->setText(QString::fromUtf8(delay));
        ClickButton(dialog, "ok");
    };
}

QImage Grab(ChannelPanel& panel) {
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels that differ between two pictures of a panel all lie within `band` pixels of the
// client area's edge (the panel's frame line around it is `frame` wide).
bool DifferOnlyAtTheEdge(const QImage& a, const QImage& b, int frame, int band) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            const int cx = x - frame, cy = y - frame;
            const int w = a.width() - 2 * frame, h = a.height() - 2 * frame;
            if (cx >= band && cy >= band && cx < w - band && cy < h - band) return false;
        }
    return true;
}

QStringList RowTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int c = kAlarmChannelColumn; c < kAlarmColumnCount; ++c) texts << item->text(c);
    return texts;
}

TEST(AlarmWindow, LimitsFromTheMenuLandInSettingsIniAndAReadingPastThemFramesThePanel) {
    zuz::test::ScopedWorkDir dir;
    const std::string before = "[Addr01]\r\nAddr=12\r\nInfo=\xC2\xAF\xCE\xC2\r\n";  // 炉温
    std::ofstream("Settings.ini", std::ios::binary) << before;
    auto w = MakeWindow();
    Reading(*w, 0, 800);
    const QImage normal = Grab(*w->Panel(0));

    {
        ModalAnswerer answerer({FillLimits("", "850", "5", "")});
        RunMenuEntry(*w, 0, kAlarmLimitsMenuText);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].title, QString::fromUtf8("通道1 报警限值"));
    }
    AlarmLimits expected;
    expected.high = 850;
    expected.hysteresis = 5;
    EXPECT_EQ(w->Core().Alarm(0).Limits(), expected);
    EXPECT_EQ(Slurp("Settings.ini"), before + "AlarmHigh=850\r\nAlarmHyst=5\r\n");

    Reading(*w, 0, 849.9);
    EXPECT_FALSE(w->Panel(0)->AlarmShown());
    Reading(*w, 0, 850.5);
    EXPECT_TRUE(w->Panel(0)->AlarmShown());
    EXPECT_FALSE(w->Panel(1)->AlarmShown());
    EXPECT_TRUE(w->Panel(0)->accessibleDescription().endsWith(QString::fromUtf8("(报警)")));

    // The frame is red and is all that changes: the same reading without it draws the same
    // everywhere else.
    const QImage alarmed = Grab(*w->Panel(0));
    const int frame = w->Panel(0)->frameWidth();
    EXPECT_EQ(QColor(alarmed.pixel(frame, frame)), kPanelAlarmColour);
    EXPECT_EQ(QColor(alarmed.pixel(alarmed.width() - 1 - frame, alarmed.height() / 2)),
              kPanelAlarmColour);
    EXPECT_NE(QColor(normal.pixel(frame, frame)), kPanelAlarmColour);
    w->Panel(0)->SetAlarmShown(false);
    const QImage unframed = Grab(*w->Panel(0));
    w->Panel(0)->SetAlarmShown(true);
    EXPECT_NE(unframed, alarmed);
    EXPECT_TRUE(DifferOnlyAtTheEdge(unframed, alarmed, frame, kPanelAlarmFrameWidth));

    // Back inside by less than the hysteresis: still in alarm; past it: cleared, but shown
    // until acknowledged.
    Reading(*w, 0, 846);
    EXPECT_TRUE(w->Core().Alarm(0).Active());
    Reading(*w, 0, 844);
    EXPECT_FALSE(w->Core().Alarm(0).Active());
    EXPECT_TRUE(w->Panel(0)->AlarmShown());
}

TEST(AlarmWindow, LimitsKeptInSettingsIniHoldFromTheStart) {
    zuz::test::ScopedWorkDir dir;
    std::ofstream("Settings.ini", std::ios::binary)
        << "[Addr02]\r\nAddr=3\r\nAlarmLow=-2.5\r\nAlarmDelay=1.5\r\n";
    auto w = MakeWindow();
    AlarmLimits expected;
    expected.low = -2.5;
    expected.onDelayMs = 1500;
    EXPECT_EQ(w->Core().Alarm(1).Limits(), expected);
    EXPECT_FALSE(w->Core().Alarm(0).Limits().Watched());
}

TEST(AlarmWindow, AnExcursionStillInItsOnDelayShowsNothing) {
    zuz::test::ScopedWorkDir dir;
    auto w = MakeWindow();
    {
        ModalAnswerer answerer({FillLimits("-1", "1", "", "600")});
        RunMenuEntry(*w, 1, kAlarmLimitsMenuText);
    }
    EXPECT_EQ(w->Core().Alarm(1).Limits().onDelayMs, 600000);
    Reading(*w, 1, 5);
    EXPECT_TRUE(w->Core().Alarm(1).Pending());
    EXPECT_FALSE(w->Panel(1)->AlarmShown());
    EXPECT_TRUE(w->Alarms().Entries().empty());
}

TEST(AlarmWindow, AcknowledgeInTheListClearsThePanelOnlyOnceTheValueIsBack) {
    zuz::test::ScopedWorkDir dir;
    auto w = MakeWindow();
    AlarmLimits limits;
    limits.high = 850;
    w->Core().SetAlarmLimits(0, limits);
    Reading(*w, 0, 851);
    RunMenuEntry(*w, 0, kAlarmListMenuText);
    AlarmListWindow* list = w->AlarmListShown();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->windowTitle(), QString::fromUtf8("报警列表"));
    QTreeWidget* tree = list->List();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(RowTexts(tree->topLevelItem(0)),
              QStringList({"1", "851 V", "850 V", QString::fromUtf8("超上限"),
                           QString::fromUtf8("报警中")}));
    EXPECT_FALSE(tree->topLevelItem(0)->text(kAlarmTimeColumn).isEmpty());

    // Acknowledged while still above: stays shown; back below: gone from the panel.
    tree->topLevelItem(0)->setSelected(true);
    ClickButton(list, "acknowledgeSelected");
    EXPECT_EQ(tree->topLevelItem(0)->text(kAlarmStateColumn), QString::fromUtf8("报警中,已确认"));
    EXPECT_TRUE(w->Panel(0)->AlarmShown());
    Reading(*w, 0, 849);
    EXPECT_EQ(tree->topLevelItem(0)->text(kAlarmStateColumn), QString::fromUtf8("已恢复"));
    EXPECT_FALSE(w->Panel(0)->AlarmShown());

    // Back below before the acknowledgement: shown until "全部确认"; the newest alarm first.
    Reading(*w, 0, 852);
    Reading(*w, 0, 840);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(RowTexts(tree->topLevelItem(0)),
              QStringList({"1", "852 V", "850 V", QString::fromUtf8("超上限"),
                           QString::fromUtf8("已恢复,未确认")}));
    EXPECT_TRUE(w->Panel(0)->AlarmShown());
    ClickButton(list, "acknowledgeAll");
    EXPECT_EQ(tree->topLevelItem(0)->text(kAlarmStateColumn), QString::fromUtf8("已恢复"));
    EXPECT_FALSE(w->Panel(0)->AlarmShown());
    EXPECT_FALSE(list->findChild<QPushButton*>("acknowledgeAll")->isEnabled());
}

TEST(AlarmWindow, TheListShowsEveryCauseAndLimitsTakenAwayEndTheAlarm) {
    zuz::test::ScopedWorkDir dir;
    auto w = MakeWindow();
    AlarmLimits limits;
    limits.low = 10;
    limits.high = 20;
    w->Core().SetAlarmLimits(0, limits);
    w->Core().SetAlarmLimits(1, limits);
    Reading(*w, 0, 9);
    ChannelReading& r = MonitorCoreTestAccess::Channel(w->Core(), 1);
    r.SetFlags(0x03);
    r.SetRange(0xC2);
    r.SetValue32(std::int32_t(0x80008000));  // overload
    MonitorCoreTestAccess::Updated(w->Core(), 1, ChannelEventKind::Overload);
    w->OnAlarmList();
    QTreeWidget* tree = w->AlarmListShown()->List();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(RowTexts(tree->topLevelItem(0)),
              QStringList({"2", "", "", QString::fromUtf8("过载"), QString::fromUtf8("报警中")}));
    EXPECT_EQ(RowTexts(tree->topLevelItem(1)),
              QStringList(
                  {"1", "9 V", "10 V", QString::fromUtf8("超下限"), QString::fromUtf8("报警中")}));

    // Limits emptied in the dialog: the core lets the channel go without an event; the panel
    // and the list follow.
    {
        ModalAnswerer answerer({FillLimits("", "", "", "")});
        RunMenuEntry(*w, 0, kAlarmLimitsMenuText);
    }
    EXPECT_FALSE(w->Panel(0)->AlarmShown());
    EXPECT_TRUE(w->Panel(1)->AlarmShown());
    EXPECT_EQ(tree->topLevelItem(1)->text(kAlarmStateColumn), QString::fromUtf8("已结束"));
    EXPECT_EQ(tree->topLevelItem(0)->text(kAlarmStateColumn), QString::fromUtf8("报警中"));
}

TEST(AlarmWindow, ASettingsFileThatCannotBeWrittenIsSaidInAMessageBox) {
    zuz::test::ScopedWorkDir dir;
    std::filesystem::create_directory("Settings.ini");
    auto w = MakeWindow();
    ModalAnswerer answerer({FillLimits("1", "2", "", ""),
                            [](QWidget* box) { ClickButton(box, QString::fromUtf8("确定")); }});
    RunMenuEntry(*w, 0, kAlarmLimitsMenuText);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].title, QString::fromUtf8("报警限值"));
    EXPECT_EQ(answerer.Seen()[1].text, QString::fromUtf8("报警限值未能写入配置文件！"));
    EXPECT_TRUE(w->Core().Alarm(0).Limits().Watched());  // held all the same
}

TEST(AlarmWindow, ADoubleClickOnTheStatusLineOpensTheAlarmList) {
    auto w = MakeWindow();
    ASSERT_EQ(w->AlarmListShown(), nullptr);
    QTest::mouseDClick(w->StatusPane(), Qt::LeftButton);
    ASSERT_NE(w->AlarmListShown(), nullptr);
    EXPECT_TRUE(w->AlarmListShown()->isVisible());
}

TEST(AlarmWindow, TheLimitsEntryNeedsAPanel) {
    auto w = MakeWindow();
    QObject owner;
    int found = 0;
    for (QAction* action : w->ContextMenuActions(QPoint(1, 1), &owner)) {
        if (action->text() != QString::fromUtf8(kAlarmLimitsMenuText)) continue;
        ++found;
        EXPECT_FALSE(action->isEnabled());
    }
    EXPECT_EQ(found, 1);
}

TEST(AlarmLimitsDialog, OkRefusedWithAReasonWhileTheFieldsCannotBeUsed) {
    EnsureApplication();
    struct Case {
        const char *low, *high, *hyst, *delay;
        const char* problem;  // "" when OK is taken
    } cases[] = {
        {"", "", "", "", ""},
        {"-12.5", "", "0.5", "2.5", ""},
        {"", "850", "", "86400", ""},
        {"abc", "", "", "", "下限不是有效数字"},
        {"", "12,5", "", "", "上限不是有效数字"},
        {"5", "5", "", "", "下限须小于上限"},
        {"6", "5", "", "", "下限须小于上限"},
        {"", "5", "-1", "", "回差须为不小于0的数字"},
        {"", "5", "x", "", "回差须为不小于0的数字"},
        {"", "5", "", "-1", "延时须为0到86400秒"},
        {"", "5", "", "86401", "延时须为0到86400秒"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.low) + "|" + c.high + "|" + c.hyst + "|" + c.delay);
        AlarmLimitsDialog dialog(1, "V", AlarmLimits{});
        FillLimits(c.low, c.high, c.hyst, c.delay)(&dialog);
        EXPECT_EQ(dialog.findChild<QLabel*>("problem")->text(), QString::fromUtf8(c.problem));
        EXPECT_EQ(dialog.result() == QDialog::Accepted, *c.problem == '\0');
    }
    // The fields show the limits they start with, and give back what they hold.
    AlarmLimits limits;
    limits.low = -12.5;
    limits.hysteresis = 0.5;
    limits.onDelayMs = 2500;
    AlarmLimitsDialog dialog(3, "V", limits);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("low")->text(), "-12.5");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("high")->text(), "");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("delay")->text(), "2.5");
    EXPECT_EQ(dialog.Limits(), limits);
}

}  // namespace
}  // namespace zuz::gui
