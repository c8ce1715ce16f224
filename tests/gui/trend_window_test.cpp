// The trend window: opened from a panel with the right channel, an earlier recording opened off
// the GUI thread with its channels, the view's keys, and the export of what is visible.
#include "gui/trend_window.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <fstream>

#include "core/recorded_history.h"
#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/recording_loader.h"
#include "gui/trend_series.h"
#include "gui_test_support.h"
#include "storage/recording_rows.h"
#include "storage/text_encoding.h"
#include "tests/support/core_test_access.h"

namespace zuz::gui {
namespace {

using test::EnsureApplication;
using test::ProcessUntil;

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<MonitorWindow> MakeWindow(unsigned channels) {
    EnsureApplication();
    auto window = std::make_unique<MonitorWindow>();
    window->chooseChannelCount = [channels] { return channels; };
    window->listPorts = [] { return std::vector<std::string>{}; };
    window->OnInitDialog();
    return window;
}

std::vector<TrendWindow*> Trends(const QWidget& parent) {
    const auto found = parent.findChildren<TrendWindow*>(QString(), Qt::FindDirectChildrenOnly);
    return std::vector<TrendWindow*>(found.begin(), found.end());
}

// A source whose end the test moves: a live source without a clock.
class TestSource final : public TrendSource {
public:
    explicit TestSource(std::size_t channels) : history(channels) {}
    const ReadingHistory& History() const override { return history; }
    std::size_t ChannelCount() const override { return history.ChannelCount(); }
    TrendChannel Describe(std::size_t ch) const override {
        return {"CH" + std::to_string(ch + 1), ch == 2 ? "A" : "V"};
    }
    bool IsLive() const override { return live; }
    std::int64_t EndMs() const override { return end; }

    ReadingHistory history;
    bool live = true;
    std::int64_t end = 0;
};

// Channel n's panel double-clicked: the trend of channel n, with its title, unit and data.
TEST(TrendWindow, DoubleClickOnAPanelOpensTheTrendOfItsChannel) {
    auto w = MakeWindow(4);
    const std::int64_t now = NowMs();
    for (unsigned ch : {1u, 2u}) {
        ChannelReading& r = MonitorCoreTestAccess::Channel(w->Core(), ch);
        r.SetFlags(0x03);
        r.SetRange(ch == 2 ? 0xC2 : 0xC1);
        r.SetSerialNo(0x20240000u + ch);
        r.SetRemark(ch == 2 ? "3号炉" : "2号炉");
        r.SetValue32(ch == 2 ? 1234 : 99);
        ReadingHistory& h = MonitorCoreTestAccess::History(w->Core());
        for (int s = 300; s > 0; --s) h.AddValue(ch, now - s * 1000, ch * 10.0 + (s % 7));
    }
    w->show();
    const ChannelReading& third = w->Core().Channels()[2];
    QTest::mouseDClick(w->Panel(2), Qt::LeftButton, {}, w->Panel(2)->rect().center());
    ASSERT_EQ(Trends(*w).size(), 1u);
    TrendWindow* t = Trends(*w)[0];
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->Channel(), 2u);
    EXPECT_TRUE(t->Following());
    const QString title = QString::fromStdString(third.TitleText());
    EXPECT_TRUE(title.endsWith(Q("3号炉")));
    EXPECT_EQ(t->windowTitle(), Q("趋势 - ") + title);
    EXPECT_EQ(t->ValueAxisLabel(), title + " (" + QString::fromStdString(third.UnitText()) + ")");
    EXPECT_EQ(t->Plot()->yAxis->label(), t->ValueAxisLabel());
    ASSERT_EQ(t->Plot()->graphCount(), 1);
    EXPECT_GT(t->Plot()->graph(0)->dataCount(), 100);  // five minutes, in the last ten
    EXPECT_TRUE(t->StatsText().contains(Q("最小 20  最大 26")));

    // Again: the same window comes forward.
    QTest::mouseDClick(w->Panel(2), Qt::LeftButton, {}, w->Panel(2)->rect().center());
    EXPECT_EQ(Trends(*w).size(), 1u);
    // The first panel: a window of its own.
    QTest::mouseDClick(w->Panel(1), Qt::LeftButton, {}, w->Panel(1)->rect().center());
    ASSERT_EQ(Trends(*w).size(), 2u);
    EXPECT_EQ(w->OpenTrend(1)->Channel(), 1u);
    EXPECT_EQ(w->OpenTrend(3)->StatsText(),
              QString::fromStdString("4: " + w->Core().Channels()[3].TitleText()) + Q("  无数据"));
    EXPECT_EQ(w->OpenTrend(4), nullptr);  // not in use with four panels
    EXPECT_EQ(w->PanelAt(w->Panel(1)->geometry().center()), 1);
}

// 断开设备 blanks the panels, but a trend keeps naming its data as they were taken: the channel
// list, the value axis, the figures and the title keep the channel's last title and unit, and
// a new instrument's readings bring its own.
TEST(TrendWindow, AfterDisconnectTheTrendKeepsTheChannelsLastTitleAndUnit) {
    auto w = MakeWindow(2);
    MonitorCore& core = w->Core();
    ChannelReading& r = MonitorCoreTestAccess::Channel(core, 1);
    r.SetFlags(0x03);
    r.SetRange(0xC3);  // 20mV: a unit other than the blank panel's "V"
    r.SetSerialNo(0x20240002u);
    r.SetRemark("2号炉");
    for (int s = 0; s < 5; ++s) {
        r.SetValue32(1000 + s);
        MonitorCoreTestAccess::Updated(core, 1, ChannelEventKind::Value);
    }
    const std::string title = r.TitleText(), unit = r.UnitText();
    ASSERT_NE(unit, "V");
    w->show();
    TrendWindow* t = w->OpenTrend(1);
    ASSERT_NE(t, nullptr);
    const QString axis = t->ValueAxisLabel();
    const QString stats = t->StatsText();
    const QString windowTitle = t->windowTitle();
    EXPECT_TRUE(stats.contains(QString::fromStdString(title)));

    // Connected in fixed-address mode (no port is open), then 断开设备.
    BusCycle& bus = MonitorCoreTestAccess::Bus(core);
    bus.SetSettings({2, true});
    bus.SetConnected(true);
    bus.BeginFinding();
    w->ShowConnectionState(true);
    ASSERT_EQ(core.Bus().FoundCount(), 2);
    auto* connect = qobject_cast<QPushButton*>(w->Control(IDC_CONNECT));
    ASSERT_NE(connect, nullptr);
    connect->click();
    ASSERT_FALSE(core.Bus().Connected());
    ASSERT_NE(core.Channels()[1].TitleText(), title);  // the panel is blank

    t->OnLiveTick();
    EXPECT_EQ(t->ValueAxisLabel(), axis);
    EXPECT_EQ(t->StatsText(), stats);
    EXPECT_EQ(t->windowTitle(), windowTitle);
    const auto* list = t->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemText(1), QString::fromStdString("2: " + title));
    // A trend opened now names them too.
    t->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->OpenTrend(1)->ValueAxisLabel(), axis);

    // Another instrument there: its readings, its title.
    r.SetFlags(0x03);
    r.SetRange(0xC1);
    r.SetSerialNo(0x20249999u);
    r.SetValue32(5);
    MonitorCoreTestAccess::Updated(core, 1, ChannelEventKind::Value);
    EXPECT_EQ(w->OpenTrend(1)->ValueAxisLabel(),
              QString::fromStdString(r.TitleText() + " (" + r.UnitText() + ")"));
}

// The live end is followed until the user moves away; End brings it back.
TEST(TrendWindow, KeysZoomAndPanAndEndGoesBackToTheLiveEnd) {
    EnsureApplication();
    auto source = std::make_unique<TestSource>(3);
    TestSource& src = *source;
    src.end = 1'700'000'000'000;
    for (int s = 3600; s > 0; --s) src.history.AddValue(0, src.end - s * 1000, s);
    TrendWindow t(std::move(source), 0);
    t.show();
    const std::int64_t span = t.ToMs() - t.FromMs();
    EXPECT_EQ(t.ToMs(), src.end);

    src.end += 5000;  // the present moves on: so does the view
    t.OnLiveTick();
    EXPECT_EQ(t.ToMs(), src.end);
    EXPECT_TRUE(t.Following());

    QTest::keyClick(&t, Qt::Key_Plus);  // zoomed while following: the live end stays in view
    EXPECT_EQ(t.ToMs() - t.FromMs(), span / 2);
    EXPECT_EQ(t.ToMs(), src.end);
    EXPECT_TRUE(t.Following());
    QTest::keyClick(&t, Qt::Key_Minus);
    EXPECT_EQ(t.ToMs() - t.FromMs(), span);

    QTest::keyClick(&t, Qt::Key_Left);  // away from the live end: it stays where it is
    EXPECT_FALSE(t.Following());
    EXPECT_EQ(t.ToMs(), src.end - span / 4);
    const std::int64_t from = t.FromMs();
    src.end += 5000;
    t.OnLiveTick();
    EXPECT_EQ(t.FromMs(), from);

    // The mouse wheel over the plot zooms around the pointer, which also leaves the live end.
    QTest::keyClick(&t, Qt::Key_End);
    EXPECT_TRUE(t.Following());
    EXPECT_EQ(t.ToMs(), src.end);
    QWheelEvent wheel(QPointF(100, 100), t.Plot()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(t.Plot(), &wheel);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.Following());
    EXPECT_LT(t.ToMs() - t.FromMs(), span);

    QTest::keyClick(&t, Qt::Key_Home);  // all the data
    EXPECT_EQ(t.FromMs(), src.end - 10000 - 3600 * 1000);
    EXPECT_EQ(t.ToMs(), src.end);
    QTest::keyClick(&t, Qt::Key_Left);
    QTest::keyClick(&t, Qt::Key_Right);  // panned back up to the present: following again
    EXPECT_TRUE(t.Following());
}

// Only channels of the same unit may be overlaid; each is drawn and summed up.
TEST(TrendWindow, OverlaysAreChannelsOfTheSameUnit) {
    EnsureApplication();
    auto source = std::make_unique<TestSource>(4);
    source->end = 1'700'000'000'000;
    for (std::size_t ch = 0; ch < 3; ++ch) source->history.AddValue(ch, source->end - 1000, 5);
    TrendWindow t(std::move(source), 0);
    EXPECT_EQ(t.OverlayCandidates(), (std::vector<std::size_t>{1}));  // 2 is in A, 3 has no data
    t.SetOverlay(1, true);
    EXPECT_EQ(t.Plot()->graphCount(), 2);
    EXPECT_EQ(t.StatsText().count('\n'), 1);
    t.SetChannel(2);  // another unit: the overlay goes
    EXPECT_TRUE(t.Overlays().empty());
    EXPECT_EQ(t.Plot()->graphCount(), 1);
}

// Export: the view as PNG, and exactly the visible span as CSV (GB18030), per pixel column.
TEST(TrendWindow, ExportWritesTheViewAsPngAndTheVisibleDataAsCsv) {
    EnsureApplication();
    auto source = std::make_unique<TestSource>(3);
    source->live = false;
    const std::int64_t start = 1'700'000'000'000;
    source->end = start + 3600 * 1000;
    for (int s = 0; s < 3600; ++s) {
        source->history.AddValue(0, start + s * 1000, s);
        source->history.AddValue(1, start + s * 1000, -s);
    }
    TrendWindow t(std::move(source), 0);
    t.resize(800, 500);
    t.show();
    t.SetOverlay(1, true);
    t.ShowSpan(start + 600 * 1000, start + 1200 * 1000);

    QTemporaryDir dir;
    const QString png = dir.filePath("view.png");
    ASSERT_TRUE(t.ExportPng(png));
    const QImage image(png);
    EXPECT_EQ(image.size(), t.Plot()->size());

    const QString csvPath = dir.filePath("view.csv");
    ASSERT_TRUE(t.ExportCsv(csvPath).ok());
    std::ifstream in(csvPath.toStdString(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const QStringList lines =
        QString::fromStdString(Gb18030ToUtf8(bytes)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 100);
    EXPECT_EQ(lines[0], Q("时间,CH1 最小 (V),CH1 最大 (V),CH1 平均 (V),CH2 最小 (V),CH2 最大 (V),"
                          "CH2 平均 (V)"));
    double lowest = 1e9, highest = -1e9;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 7) << lines[i].toStdString();
        const double min = f[1].toDouble(), max = f[2].toDouble(), mean = f[3].toDouble();
        EXPECT_LE(min, mean);
        EXPECT_LE(mean, max);
        EXPECT_DOUBLE_EQ(f[4].toDouble(), -max);  // the overlay's column
        lowest = std::min(lowest, min);
        highest = std::max(highest, max);
    }
    EXPECT_EQ(lowest, 600);  // nothing from outside the span
    EXPECT_EQ(highest, 1199);
    EXPECT_TRUE(lines[1].startsWith(
        QDateTime::fromMSecsSinceEpoch(start + 600 * 1000).toString("yyyy-MM-dd HH:mm:ss.zzz,")));
}

// A recording written as the monitor writes it opens in a window of its own, off the GUI
// thread (the event loop runs while it is read), with the file's channels.
TEST(TrendWindow, ARecordingOpensWithItsChannelsWhileTheWindowStaysResponsive) {
    auto w = MakeWindow(2);
    QTemporaryDir dir;
    const QString path = dir.filePath("Sample20240102030405.csv");
    {
        std::array<ChannelReading, 3> channels;
        for (std::size_t i = 0; i < 3; ++i) {
            channels[i].SetFlags(0x03);
            channels[i].SetRange(i == 1 ? 0xC2 : 0xC1);
            channels[i].SetSerialNo(0x20240001u + i);
        }
        channels[0].SetRemark("1号炉");
        std::string file;
        for (const std::string& row : RecordingHeaderRows(channels)) file += Utf8ToGb18030(row);
        const std::chrono::system_clock::time_point t0{std::chrono::milliseconds(1704164645000)};
        for (int s = 0; s < 20000; ++s) {
            channels[0].SetValue32(100000 + s);
            channels[1].SetValue32(s % 2 ? ChannelReading::kOverload32 : 5);
            channels[2].SetValue32(s);
            std::string row;
            AppendRecordingDataRow(row, t0 + std::chrono::seconds(s), channels);
            file += row;
        }
        std::ofstream(path.toStdString(), std::ios::binary) << file;
    }
    TrendWindow* opened = nullptr;
    int progressSignals = 0, ticksWhileReading = 0;
    RecordingLoader* loader = OpenRecordingWindow(
        w.get(), path, [&](TrendWindow* t) { opened = t; }, 16 * 1024);
    QObject::connect(loader, &RecordingLoader::Progress, [&](int) { ++progressSignals; });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksWhileReading += opened == nullptr; });
    tick.start(0);
    ASSERT_TRUE(ProcessUntil([&] { return opened != nullptr; }, 30000));
    EXPECT_GT(progressSignals, 5);
    EXPECT_GT(ticksWhileReading, 5);

    const TrendSource& src = opened->Source();
    EXPECT_FALSE(src.IsLive());
    ASSERT_EQ(src.ChannelCount(), 3u);
    EXPECT_EQ(src.Describe(0).title, "2V-1号炉");
    EXPECT_EQ(src.Describe(0).unit, "V");
    EXPECT_EQ(src.Describe(2).title, "2V-20240003");
    EXPECT_EQ(opened->windowTitle(), Q("趋势 - Sample20240102030405.csv - 2V-1号炉"));
    EXPECT_EQ(opened->FromMs(), 1704164645000);
    EXPECT_EQ(opened->OverlayCandidates(), (std::vector<std::size_t>{1, 2}));  // all in volts
    EXPECT_GT(opened->Plot()->graph(0)->dataCount(), 100);
    EXPECT_TRUE(opened->StatsText().contains(Q("最小 1  最大 1.19999")));
    const HistoryStats overloads = src.History().Stats(1, 0, src.EndMs());
    EXPECT_EQ(overloads.overloadCount, 10000u);
    ChannelReading five;  // the value the panel showed between the overloads
    five.SetFlags(0x03);
    five.SetRange(0xC2);
    five.SetValue32(5);
    EXPECT_GT(five.Value(), 0.0);
    EXPECT_DOUBLE_EQ(overloads.min, five.Value());  // never a zero for an overload
    EXPECT_DOUBLE_EQ(overloads.max, five.Value());
}

// What the trend window exports, 打开记录 reads: each exported column is a channel of the
// opened window, named and with the unit as its header says, holding the exported figures.
TEST(TrendWindow, ItsOwnCsvExportOpensAsARecording) {
    auto w = MakeWindow(2);
    auto source = std::make_unique<TestSource>(3);
    source->live = false;
    const std::int64_t start = 1'700'000'000'000;
    source->end = start + 600 * 1000;
    for (int s = 0; s < 600; ++s) {
        source->history.AddValue(0, start + s * 1000, s);
        source->history.AddValue(1, start + s * 1000, -s);
    }
    TrendWindow t(std::move(source), 0);
    t.resize(800, 500);
    t.SetOverlay(1, true);
    t.ShowSpan(start, start + 600 * 1000);
    QTemporaryDir dir;
    const QString path = dir.filePath("trend.csv");
    ASSERT_TRUE(t.ExportCsv(path).ok());
    const QStringList exported =
        QString::fromStdString(Gb18030ToUtf8(t.VisibleCsv())).split("\r\n", Qt::SkipEmptyParts);

    TrendWindow* opened = nullptr;
    OpenRecordingWindow(w.get(), path, [&](TrendWindow* o) { opened = o; });
    ProcessUntil([&] { return opened || w->findChild<QMessageBox*>(); }, 30000);
    ASSERT_TRUE(opened) << (w->findChild<QMessageBox*>()
                                ? w->findChild<QMessageBox*>()->text().toStdString()
                                : std::string("nothing opened"));
    const TrendSource& src = opened->Source();
    ASSERT_EQ(src.ChannelCount(), 6u);
    const char* names[] = {"CH1 最小", "CH1 最大", "CH1 平均", "CH2 最小", "CH2 最大", "CH2 平均"};
    for (std::size_t ch = 0; ch < 6; ++ch) {
        EXPECT_EQ(src.Describe(ch).title, names[ch]);
        EXPECT_EQ(src.Describe(ch).unit, "V");
        const HistoryStats all = src.History().Stats(ch, 0, src.EndMs());
        EXPECT_EQ(all.okCount, std::uint64_t(exported.size() - 1)) << ch;
    }
    EXPECT_EQ(src.History().Stats(0, 0, src.EndMs()).min, 0);
    EXPECT_EQ(src.History().Stats(1, 0, src.EndMs()).max, 599);
    EXPECT_EQ(src.History().Stats(4, 0, src.EndMs()).max, 0);
    EXPECT_EQ(opened->FromMs(), start);
    EXPECT_TRUE(opened->Note().isEmpty());
}

// A recording with a row stamped half a year ahead, a stray quote, a line that is no row and a
// cut last line: every other row is drawn at its own time, over the span where the rows are,
// and a line under the figures says what was left out.
TEST(TrendWindow, ARecordingsStrayRowsAreLeftOutAndSaid) {
    auto w = MakeWindow(2);
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.csv");
    std::array<ChannelReading, 1> channels;
    channels[0].SetFlags(0x03);
    channels[0].SetRange(0xC1);
    channels[0].SetSerialNo(0x20240001u);
    std::string file;
    for (const std::string& row : RecordingHeaderRows(channels)) file += Utf8ToGb18030(row);
    const std::chrono::system_clock::time_point t0{std::chrono::milliseconds(1704164645000)};
    for (int s = 0; s <= 1000; ++s) {
        channels[0].SetValue32(10000 + s);
        std::string row;
        AppendRecordingDataRow(row, t0 + std::chrono::seconds(s == 500 ? 182 * 86400 : s),
                               channels);
        if (s == 300) row.insert(row.find(',', 11) + 1, 1, '"');  // a quote left open
        file += row;
        if (s == 700) file += "garbage\r\n";
    }
    file += "2024-01-0";
    std::ofstream(path.toStdString(), std::ios::binary) << file;

    TrendWindow* opened = nullptr;
    OpenRecordingWindow(w.get(), path, [&](TrendWindow* o) { opened = o; });
    ASSERT_TRUE(ProcessUntil([&] { return opened != nullptr; }, 30000));
    const TrendSource& src = opened->Source();
    const std::int64_t first = 1704164645000;
    EXPECT_EQ(opened->FromMs(), first);
    EXPECT_EQ(src.EndMs(), first + 1000 * 1000 + 1);
    const HistoryStats all = src.History().Stats(0, first, src.EndMs());
    EXPECT_EQ(all.okCount, 999u);  // not the row ahead, not the damaged one
    EXPECT_DOUBLE_EQ(all.last, channels[0].Value());
    const HistoryStats middle = src.History().Stats(0, first + 499 * 1000, first + 502 * 1000);
    EXPECT_EQ(middle.okCount, 2u);  // 499 and 501 where they were written, 500 not there
    EXPECT_EQ(opened->Note(), Q("未画出: 无法识别的行 1 行，损坏的行 1 行，无效的数值 1 个，"
                                "所示时段以外的行 1 行，末行不完整"));
    EXPECT_TRUE(opened->isVisible());
}

TEST(TrendWindow, AFileThatCannotBeReadIsSaid) {
    auto w = MakeWindow(2);
    bool opened = false;
    RecordingLoader* loader =
        OpenRecordingWindow(w.get(), "/nonexistent/x.csv", [&](TrendWindow*) { opened = true; });
    bool finished = false;
    QObject::connect(loader, &RecordingLoader::Finished, [&] { finished = true; });
    ASSERT_TRUE(ProcessUntil([&] { return finished; }));
    EXPECT_FALSE(opened);
    const auto boxes = w->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->text().startsWith(Q("读取记录文件失败: /nonexistent/x.csv (")));
}

// A gap or an overload breaks the line; it is never drawn as a value.
TEST(TrendSeries, GapsAndOverloadsBreakTheLineAndAreNeverZero) {
    auto col = [](std::int64_t from, std::uint32_t ok, std::uint32_t overloads, std::uint32_t gaps,
                  SampleKind last) {
        HistoryColumn c;
        c.fromMs = from;
        c.toMs = from + 1000;
        c.okCount = ok;
        c.min = 1, c.max = 3, c.first = 2, c.last = 1.5;
        c.overloadCount = overloads;
        c.gapCount = gaps;
        c.lastKind = last;
        return c;
    };
    const TrendPoints p = PointsFromColumns({
        col(0, 4, 0, 0, SampleKind::Ok),           // a line: first, min, max, last
        col(1000, 0, 2, 0, SampleKind::Overload),  // only overloads: a break
        col(2000, 3, 0, 0, SampleKind::Ok),
        col(3000, 2, 0, 1, SampleKind::Gap),  // ends in a gap: a break before and after
        col(4000, 2, 0, 1, SampleKind::Ok),   // a gap in it: a break before its values
    });
    const double nan = std::nan("");
    const std::vector<double> expected = {2, 1, 3, 1.5, nan, 2,   1, 3, 1.5, nan,
                                          2, 1, 3, 1.5, nan, nan, 2, 1, 3,   1.5};
    ASSERT_EQ(p.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::isnan(p.values[i]), std::isnan(expected[i])) << i;
        if (!std::isnan(expected[i])) {
            EXPECT_EQ(p.values[i], expected[i]) << i;
        }
    }
    EXPECT_DOUBLE_EQ(p.keys[0], 0.5);  // the column's middle, in seconds
    EXPECT_DOUBLE_EQ(p.keys.back(), 4.5);
}

}  // namespace
}  // namespace zuz::gui
