// The message log: every status line of the run kept in order with its time, a run of row counts
// kept as its latest, the oldest dropped beyond the bound; its window (opened by Ctrl+L or the
// context menu) shows them with the alarm, port-lost and port-back lines marked, filters them
// and copies the selected ones.
#include "gui/message_log.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTest>

#include "core/local_time.h"
#include "gui/main_window.h"
#include "gui/message_log_window.h"
#include "gui_test_support.h"

namespace zuz::gui {
namespace {

using test::MakeInitialisedWindow;
using test::ProcessUntil;

constexpr StatusNote kRows{StatusLevel::Info, StatusSubject::RowsStored};
constexpr StatusNote kAlarm{StatusLevel::Warning, StatusSubject::Alarm, 1};
constexpr StatusNote kLost{StatusLevel::Warning, StatusSubject::PortLost};
constexpr StatusNote kBack{StatusLevel::Info, StatusSubject::PortRestored};

std::vector<std::string> Lines(const MessageLog& log) {
    std::vector<std::string> lines;
    for (const MessageLogEntry& e : log.Entries()) lines.push_back(e.line);
    return lines;
}

void Add(MessageLog& log, const std::string& text, StatusNote note = {}) {
    log.Add({std::chrono::system_clock::time_point{}, text, note}, text);
}

TEST(MessageLog, KeepsEveryLineInOrderAndARunOfRowCountsAsItsLatest) {
    MessageLog log;
    Add(log, "连接串口成功，正在扫描设备");
    Add(log, "已存储1条数据", kRows);
    Add(log, "已存储2条数据", kRows);
    Add(log, "通道1 报警: 超上限", kAlarm);
    Add(log, "已存储3条数据", kRows);
    Add(log, "串口连接丢失: /dev/ttyUSB0 (设备已拔出)", kLost);
    Add(log, "串口已恢复: /dev/ttyUSB0", kBack);
    Add(log, "断开串口成功");
    Add(log, "断开串口成功");  // the same line twice is two lines
    EXPECT_EQ(Lines(log), (std::vector<std::string>{
                              "连接串口成功，正在扫描设备", "已存储2条数据", "通道1 报警: 超上限",
                              "已存储3条数据", "串口连接丢失: /dev/ttyUSB0 (设备已拔出)",
                              "串口已恢复: /dev/ttyUSB0", "断开串口成功", "断开串口成功"}));
    std::uint64_t previous = 0;
    for (const MessageLogEntry& e : log.Entries()) {
        EXPECT_GT(e.seq, previous);
        previous = e.seq;
        EXPECT_EQ(log.Find(e.seq), &e);
    }
    EXPECT_EQ(log.Find(2), nullptr);  // "已存储1条数据", folded
}

TEST(MessageLog, MarksTheAlarmPortLostAndPortBackLinesByWhatTheCoreSaid) {
    const struct {
        StatusNote note;
        MessageMark mark;
    } cases[] = {
        {{}, MessageMark::None},
        {kWarning, MessageMark::None},
        {kError, MessageMark::None},
        {kRows, MessageMark::None},
        {kAlarm, MessageMark::Alarm},
        {kLost, MessageMark::PortLost},
        {kBack, MessageMark::PortRestored},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkOf(c.note), c.mark) << int(c.note.subject);
}

TEST(MessageLog, DropsTheOldestLinesBeyondTenThousand) {
    MessageLog log;
    const std::size_t total = MessageLog::kMaxEntries + 3;
    for (std::size_t i = 1; i <= total; ++i) Add(log, "line " + std::to_string(i));
    ASSERT_EQ(log.Entries().size(), std::size_t{10000});
    EXPECT_EQ(log.Entries().front().line, "line 4");
    EXPECT_EQ(log.Entries().back().line, "line " + std::to_string(total));
    EXPECT_EQ(log.Find(3), nullptr);
    EXPECT_NE(log.Find(4), nullptr);
}

QStringList Rows(const MessageLogWindow& w) {
    QStringList rows;
    const QAbstractItemModel* model = w.View()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, 0).data(Qt::DisplayRole).toString();
    return rows;
}

// The status line as the window shows it, time prefix and all.
QString Shown(const MonitorWindow& w, std::size_t entry) {
    return QString::fromStdString(w.Messages().Entries()[entry].line);
}

TEST(MessageLogWindow, CtrlLShowsEveryStatusLineOfTheRunInOrderWithItsTime) {
    auto w = MakeInitialisedWindow(2);
    w->OnConnect();  // no port: the core says so, as the status line
    w->Core().ShowStatus("通道1 报警: 超上限 (值 21.0000 V, 上限 20.0000 V)", kAlarm);
    w->Core().ShowStatus("串口连接丢失: /dev/ttyUSB0 (设备已拔出)", kLost);
    w->Core().ShowStatus("串口已恢复: /dev/ttyUSB0", kBack);
    ASSERT_EQ(w->Messages().Entries().size(), 4u);
    EXPECT_EQ(w->Messages().Entries()[0].line.substr(23), "不存在有效端口，请先插入主控设备");
    // Each as the status line said it: the time, " -- ", the text.
    EXPECT_EQ(w->StatusPane()->text(), Shown(*w, 3));
    EXPECT_TRUE(Shown(*w, 1).contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d -- 通道1 报警"))));
    EXPECT_EQ(w->MessageLogShown(), nullptr);  // nothing made until asked for

    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier);
    MessageLogWindow* log = w->MessageLogShown();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->windowTitle(), QStringLiteral("消息记录"));
    EXPECT_EQ(Rows(*log), (QStringList{Shown(*w, 0), Shown(*w, 1), Shown(*w, 2), Shown(*w, 3)}));

    // The marks: the core's kind of line, an icon and a colour each; nothing on the rest.
    const QAbstractItemModel* model = log->View()->model();
    const int expected[] = {int(MessageMark::None), int(MessageMark::Alarm),
                            int(MessageMark::PortLost), int(MessageMark::PortRestored)};
    for (int r = 0; r < 4; ++r) {
        const QModelIndex index = model->index(r, 0);
        EXPECT_EQ(index.data(kMessageMarkRole).toInt(), expected[r]) << r;
        EXPECT_EQ(index.data(Qt::DecorationRole).value<QIcon>().isNull(), r == 0) << r;
        EXPECT_EQ(index.data(Qt::ForegroundRole).isValid(), r != 0) << r;
    }

    // Lines said while it is open come in order; a run of row counts stays one line.
    w->Core().ShowStatus("已存储1条数据", kRows);
    w->Core().ShowStatus("已存储2条数据", kRows);
    w->Core().ShowStatus("断开串口成功");
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 6; }));
    EXPECT_EQ(Rows(*log).mid(4), (QStringList{Shown(*w, 4), Shown(*w, 5)}));
    EXPECT_TRUE(Rows(*log)[4].endsWith(QStringLiteral("已存储2条数据")));
}

TEST(MessageLogWindow, TheContextMenuOpensItAndItIsIdleWhileClosed) {
    auto w = MakeInitialisedWindow(2);
    QObject owner;
    QAction* entry = test::MenuEntry(*w, QPoint(1, 1), &owner, QStringLiteral("消息记录..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    entry->trigger();
    MessageLogWindow* log = w->MessageLogShown();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->isVisible());

    // Closed, the list is left as it was however many lines come; shown again, it has them all.
    log->close();
    for (int i = 0; i < 50; ++i) w->Core().ShowStatus("行 " + std::to_string(i));
    QApplication::processEvents();
    EXPECT_EQ(log->View()->model()->rowCount(), 0);
    entry->trigger();
    EXPECT_EQ(log->View()->model()->rowCount(), 50);
    EXPECT_TRUE(Rows(*log).back().endsWith(QStringLiteral("行 49")));
}

TEST(MessageLogWindow, FiltersByTextAndByMarkAndCopiesTheSelectedLines) {
    auto w = MakeInitialisedWindow(2);
    w->Core().ShowStatus("连接串口成功，正在扫描设备");
    w->Core().ShowStatus("通道1 报警: 超上限", kAlarm);
    w->Core().ShowStatus("通道2 报警值无效");
    w->Core().ShowStatus("串口连接丢失: /dev/ttyUSB0 (设备已拔出)", kLost);
    w->Core().ShowStatus("串口已恢复: /dev/ttyUSB0", kBack);
    w->OnMessageLog();
    MessageLogWindow* log = w->MessageLogShown();
    ASSERT_NE(log, nullptr);
    auto endings = [&] {
        QStringList texts;
        for (const QString& row : Rows(*log)) texts << row.section(QStringLiteral(" -- "), 1);
        return texts;
    };

    log->Filter()->setText(QStringLiteral("通道"));
    EXPECT_EQ(endings(), (QStringList{"通道1 报警: 超上限", "通道2 报警值无效"}));
    log->Filter()->setText(QStringLiteral("DEV/TTY"));  // letter case aside
    EXPECT_EQ(endings(),
              (QStringList{"串口连接丢失: /dev/ttyUSB0 (设备已拔出)", "串口已恢复: /dev/ttyUSB0"}));
    log->Filter()->clear();
    log->MarkedOnly()->setChecked(true);
    EXPECT_EQ(endings(),
              (QStringList{"通道1 报警: 超上限", "串口连接丢失: /dev/ttyUSB0 (设备已拔出)",
                           "串口已恢复: /dev/ttyUSB0"}));
    // A new line that passes comes in; one that does not stays out.
    w->Core().ShowStatus("断开串口成功");
    w->Core().ShowStatus("通道1 报警解除: 超上限", kAlarm);
    ASSERT_TRUE(ProcessUntil([&] { return Rows(*log).size() == 4; }));
    EXPECT_EQ(endings().back(), QStringLiteral("通道1 报警解除: 超上限"));
    log->MarkedOnly()->setChecked(false);
    ASSERT_EQ(Rows(*log).size(), 7);

    // The selection, in the order shown, whichever order it was made in.
    QItemSelectionModel* selection = log->View()->selectionModel();
    const QAbstractItemModel* model = log->View()->model();
    selection->select(model->index(4, 0), QItemSelectionModel::Select);
    selection->select(model->index(1, 0), QItemSelectionModel::Select);
    QApplication::clipboard()->clear();
    log->CopySelected();
    EXPECT_EQ(QApplication::clipboard()->text(), Shown(*w, 1) + "\n" + Shown(*w, 4));
}

}  // namespace
}  // namespace zuz::gui
