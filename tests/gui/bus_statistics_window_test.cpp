// The bus statistics window and the fast-polling choice: the window shows the core's figures as
// the fake bus makes them (a row a channel, the bus's total, the latency line) and follows them
// live; the context menu's choice changes the pace at once and is kept in Polling.ini, never in
// Settings.ini.
#include "gui/bus_statistics_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableWidget>

#include "core/monitor_texts.h"
#include "gui/main_window.h"
#include "gui/polling_choice.h"
#include "gui_test_support.h"
#include "scoped_work_dir.h"
#include "storage/file_io.h"
#include "test_host.h"

namespace zuz::gui {
namespace {

using test::EnsureApplication;

QString Cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString("(none)");
}

TEST(BusStatisticsWindow, ShowsTheFakeBussFiguresByChannelAndFollowsThem) {
    EnsureApplication();
    zuz::test::TestHost h;
    h.core.SetBusSettings({3, false});
    for (std::uint8_t a = 1; a <= 2; ++a) h.bus.instruments[a] = {.serial = a, .value = 1000 * a};
    h.bus.replyDelayMs = 2;
    h.core.Connect(kDefaultBaudRate);
    h.Run(6000);  // finding asks every address, one each 50 ms
    ASSERT_EQ(h.core.Bus().FoundCount(), 2);
    h.bus.instruments.erase(2);  // from now on the second instrument is silent
    h.Run(1000);

    BusStatisticsWindow window([&h] { return h.core.Statistics(); });
    QTableWidget* table = window.Table();
    const BusTrafficSnapshot figures = h.core.Statistics();
    ASSERT_EQ(figures.channels.size(), 2u);  // the two found
    ASSERT_EQ(table->rowCount(), 3);         // and the total
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), QString::fromUtf8("通道1"));
    EXPECT_EQ(table->verticalHeaderItem(2)->text(), QString::fromUtf8("总计"));
    for (int row = 0; row < 2; ++row) {
        const ChannelTraffic& t = figures.channels[row];
        EXPECT_EQ(Cell(table, row, kStatRequestsColumn), QString::number(t.requests)) << row;
        EXPECT_EQ(Cell(table, row, kStatRepliesColumn), QString::number(t.replies)) << row;
        EXPECT_EQ(Cell(table, row, kStatTimeoutsColumn), QString::number(t.timeouts)) << row;
    }
    EXPECT_GT(figures.channels[0].replies, 0u);
    EXPECT_EQ(figures.channels[0].timeouts, 0u);
    EXPECT_GT(figures.channels[1].timeouts, 0u);  // the silent one
    EXPECT_EQ(Cell(table, 2, kStatRequestsColumn), QString::number(figures.total.requests));
    EXPECT_EQ(window.LatencyLine()->text().toStdString(), BusLatencyText(figures));

    // Live: more traffic, and the next refresh shows it.
    const QString before = Cell(table, 0, kStatRepliesColumn);
    h.Run(1000);
    window.Refresh();
    EXPECT_NE(Cell(table, 0, kStatRepliesColumn), before);
    EXPECT_EQ(Cell(table, 0, kStatRepliesColumn),
              QString::number(h.core.Statistics().channels[0].replies));
}

QAction* MenuEntry(MonitorWindow& w, QObject& owner, const char* text) {
    for (QAction* action : w.ContextMenuActions(QPoint(1, 1), &owner))
        if (action->text() == QString::fromUtf8(text)) return action;
    return nullptr;
}

std::string Slurp(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, 1 << 20, bytes).ok() ? bytes : "(not read)";
}

TEST(BusStatisticsWindow, FastPollingIsChosenInTheMenuAndKeptInItsOwnFile) {
    zuz::test::ScopedWorkDir dir;
    EnsureApplication();
    {
        MonitorWindow w;
        w.chooseChannelCount = [] { return 2u; };
        w.listPorts = [] { return std::vector<std::string>{}; };
        w.OnInitDialog();
        EXPECT_FALSE(w.Core().Pace().fast);  // no Polling.ini: the 50 ms schedule
        QObject owner;
        QAction* fast = MenuEntry(w, owner, kFastPollingMenuText);
        ASSERT_NE(fast, nullptr);
        ASSERT_TRUE(fast->isCheckable());
        EXPECT_FALSE(fast->isChecked());
        fast->setChecked(true);
        EXPECT_TRUE(w.Core().Pace().fast);
        EXPECT_EQ(Slurp(kPollingSettingsFile), "[Polling]\r\nFast=1\r\n");
        EXPECT_EQ(Slurp("Settings.ini"), "(not read)");

        QAction* figures = MenuEntry(w, owner, kBusStatisticsMenuText);
        ASSERT_NE(figures, nullptr);
        figures->trigger();
        ASSERT_NE(w.BusStatisticsShown(), nullptr);
        EXPECT_TRUE(w.BusStatisticsShown()->isVisible());
    }
    {
        MonitorWindow w;  // the next run starts fast, and its menu says so
        w.chooseChannelCount = [] { return 2u; };
        w.listPorts = [] { return std::vector<std::string>{}; };
        w.OnInitDialog();
        EXPECT_TRUE(w.Core().Pace().fast);
        QObject owner;
        QAction* fast = MenuEntry(w, owner, kFastPollingMenuText);
        ASSERT_NE(fast, nullptr);
        EXPECT_TRUE(fast->isChecked());
        fast->setChecked(false);
        EXPECT_FALSE(w.Core().Pace().fast);
        EXPECT_EQ(Slurp(kPollingSettingsFile), "[Polling]\r\nFast=0\r\n");
    }
}

}  // namespace
}  // namespace zuz::gui
