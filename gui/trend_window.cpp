/*
 * A top-level Qt window plots one channel of a TrendSource, plus overlaid channels of the same
 * unit, over the span [fromMs_, toMs_] in ms since the epoch. Each change of span, channel or
 * overlay ends in Redraw, which sets the time axis, decimates each shown channel to one column per
 * pixel of the plot area and fits the value axis around what it found. For a live source a
 * one-second timer slides the span with EndMs() while following_ is set; a mouse drag or wheel, a
 * pan, ShowSpan or a zoom or pan by key changes that. The view exports as PNG or as CSV of
 * per-column statistics, and OpenRecordingWindow reads a recording off the GUI thread into a
 * window of its own.
 */
#include "gui/trend_window.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "gui/qt_text.h"
#include "gui/recording_loader.h"
#include "gui/trend_series.h"
#include "gui/window_placement.h"
#include "storage/file_io.h"
#include "storage/recording_rows.h"
#include "storage/storage_texts.h"
#include "storage/text_encoding.h"

namespace zuz::gui {

namespace {

// 600000 ms; for a recording the constructor shows all of its data instead.
constexpr std::int64_t kLiveSpanMs = 10 * 60 * 1000;  // a new live trend: the last ten minutes
// Every place that takes a span from input (constructor, ShowSpan, ShowAll, Zoom, a drag or wheel)
// widens it to at least this many ms, so the view never has zero or negative width.
constexpr std::int64_t kShortestSpanMs = 1000;
constexpr int kLiveRefreshMs = 1000;

// Line colours: the main channel first, then the overlays.
const QColor kLineColours[] = {{0, 90, 200},  {200, 60, 0},  {0, 150, 60},  {150, 0, 150},
                               {180, 140, 0}, {0, 150, 170}, {120, 70, 20}, {90, 90, 90}};

// Up to seven significant digits: 12.3456789 becomes "12.34568", and 0.5 stays "0.5".
QString Number(double v) {
    return QString::number(v, 'g', 7);
}

// Floors ms to whole seconds toward minus infinity so that times before the epoch still get a
// millisecond part from 0 to 999: -1 ms gives second -1 and ".999". The seconds go through
// localtime_r, so the stamp is in local time.
std::string LocalStamp(std::int64_t ms) {
    const std::time_t t = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char milli[8];
    std::snprintf(milli, sizeof milli, ".%03d", int(((ms % 1000) + 1000) % 1000));
    return std::string(text, n) + milli;
}

}  // namespace

// BuildControls has to run before SetChannel, which uses the combo box and the plot. A live window
// starts on the last ten minutes up to now and follows; a recording starts on all of its data, at
// least a second wide. SetChannel clamps `channel` and draws the first frame.
TrendWindow::TrendWindow(std::unique_ptr<TrendSource> source, std::size_t channel, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)), channel_(channel) {
    // Closing the window deletes it, and with it the source it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 520);
    BuildControls();
    if (source_->IsLive()) {
        toMs_ = source_->EndMs();
        fromMs_ = toMs_ - kLiveSpanMs;
        following_ = true;
        liveTimer_ = new QTimer(this);
        connect(liveTimer_, &QTimer::timeout, this, &TrendWindow::OnLiveTick);
        liveTimer_->start(kLiveRefreshMs);
    } else {
        fromMs_ = source_->StartMs();
        toMs_ = std::max(source_->EndMs(), fromMs_ + kShortestSpanMs);
    }
    SetChannel(channel);
}

TrendWindow::~TrendWindow() = default;

// The width of the span is kept and only its end moves. A 60 s view ending at the previous tick
// ends at the new EndMs() and starts 60 s before it.
void TrendWindow::OnLiveTick() {
    if (following_) {
        const std::int64_t span = toMs_ - fromMs_;
        toMs_ = source_->EndMs();
        fromMs_ = toMs_ - span;
    }
    // Only the items whose text has changed are touched, so an open list is not rebuilt every
    // second.
    FillChannelList();  // titles change as instruments are found
    UpdateTitle();
    Redraw();
}

void TrendWindow::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    channelList_ = new QComboBox(this);
    channelList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FillChannelList();
    // activated comes only from a user's choice, so the setCurrentIndex calls in FillChannelList
    // and SetChannel do not call SetChannel again.
    connect(channelList_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { SetChannel(std::size_t(index)); });
    bar->addWidget(channelList_);

    overlayButton_ = new QToolButton(this);
    overlayButton_->setText(Q(kOverlayText));
    overlayButton_->setPopupMode(QToolButton::InstantPopup);
    overlayMenu_ = new QMenu(overlayButton_);
    overlayButton_->setMenu(overlayMenu_);
    // The menu is built afresh each time it opens, so the candidates match the current main
    // channel's unit and the data held at that moment.
    connect(overlayMenu_, &QMenu::aboutToShow, this, [this] { RebuildOverlayMenu(); });
    bar->addWidget(overlayButton_);

    auto button = [this, bar](const char* text, void (TrendWindow::*slot)()) {
        auto* b = new QPushButton(Q(text), this);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);  // the keys belong to the plot
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
    };
    button(kOpenRecordingMenuText, &TrendWindow::OnOpenRecording);
    button(kExportImageText, &TrendWindow::OnExportImage);
    button(kExportDataText, &TrendWindow::OnExportData);
    bar->addStretch(1);
    layout->addLayout(bar);

    plot_ = new QCustomPlot(this);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
    // rangeChanged also fires when Redraw sets the range itself. settingRange_ filters those out,
    // so only a drag or the wheel reaches OnUserRangeChanged and stops following.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) OnUserRangeChanged();
    });
    layout->addWidget(plot_, 1);

    stats_ = new QLabel(this);
    stats_->setTextFormat(Qt::PlainText);
    stats_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(stats_);
    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->hide();
    layout->addWidget(note_);
    setFocusPolicy(Qt::StrongFocus);
}

// Keeps the combo box in step with the source item by item, as "N: title" with 1-based N. Extra
// items are dropped from the end. The current index is set again only while the main channel is
// still listed.
void TrendWindow::FillChannelList() {
    const std::size_t count = source_->ChannelCount();
    for (std::size_t ch = 0; ch < count; ++ch) {
        const QString text = QString("%1: %2").arg(ch + 1).arg(Q(source_->Describe(ch).title));
        if (int(ch) < channelList_->count()) {
            if (channelList_->itemText(int(ch)) != text) channelList_->setItemText(int(ch), text);
        } else {
            channelList_->addItem(text);
        }
    }
    while (channelList_->count() > int(count)) channelList_->removeItem(channelList_->count() - 1);
    if (int(channel_) < channelList_->count()) channelList_->setCurrentIndex(int(channel_));
}

// The loop is bounded by both the source's count and the history's count, because a live source's
// count comes from the window's panel count and the history may hold a different number of
// channels. The main channel, channels of another unit and channels with neither samples nor
// buckets are skipped.
std::vector<std::size_t> TrendWindow::OverlayCandidates() const {
    std::vector<std::size_t> out;
    const std::string unit = source_->Describe(channel_).unit;
    const ReadingHistory& h = source_->History();
    for (std::size_t ch = 0; ch < source_->ChannelCount() && ch < h.ChannelCount(); ++ch) {
        if (ch == channel_ || source_->Describe(ch).unit != unit) continue;
        if (h.Samples(ch).empty() && h.Buckets(ch).empty()) continue;
        out.push_back(ch);
    }
    return out;
}

// Each item is checked when its channel is already an overlay.
void TrendWindow::RebuildOverlayMenu() {
    overlayMenu_->clear();
    for (std::size_t ch : OverlayCandidates()) {
        QAction* a = overlayMenu_->addAction(
            QString("%1: %2").arg(ch + 1).arg(Q(source_->Describe(ch).title)));
        a->setCheckable(true);
        a->setChecked(std::find(overlays_.begin(), overlays_.end(), ch) != overlays_.end());
        // setChecked runs before the connect, so setting the initial check does not call
        // SetOverlay.
        connect(a, &QAction::toggled, this, [this, ch](bool on) { SetOverlay(ch, on); });
    }
    // An empty menu gets one disabled placeholder item, so the popup still shows something.
    if (overlayMenu_->isEmpty()) overlayMenu_->addAction("--")->setEnabled(false);
}

// With 4 channels a request for 9 becomes 3, and a source with no channels gives 0. Overlays that
// are no longer candidates are dropped: another unit, no data, or the new main channel itself.
void TrendWindow::SetChannel(std::size_t channel) {
    channel_ = std::min(channel, source_->ChannelCount() > 0 ? source_->ChannelCount() - 1 : 0);
    // Overlays share the main channel's unit.
    const auto candidates = OverlayCandidates();
    std::erase_if(overlays_, [&](std::size_t ch) {
        return std::find(candidates.begin(), candidates.end(), ch) == candidates.end();
    });
    if (int(channel_) < channelList_->count()) channelList_->setCurrentIndex(int(channel_));
    UpdateTitle();
    Redraw();
}

// Adds a channel only once and never the main channel; removing one that is not shown only
// redraws.
void TrendWindow::SetOverlay(std::size_t channel, bool shown) {
    const auto at = std::find(overlays_.begin(), overlays_.end(), channel);
    if (shown && at == overlays_.end() && channel != channel_)
        overlays_.push_back(channel);
    else if (!shown && at != overlays_.end())
        overlays_.erase(at);
    Redraw();
}

void TrendWindow::UpdateTitle() {
    QString title = Q(kTrendTitle) + " - ";
    if (!source_->Name().empty()) title += Q(source_->Name()) + " - ";
    setWindowTitle(title + Q(source_->Describe(channel_).title));
}

// The plot area's width in pixels, but never below 100 columns, even while the area is narrower
// than that.
std::size_t TrendWindow::Columns() const {
    return std::size_t(std::max(100, plot_->axisRect()->width()));
}

QString TrendWindow::ValueAxisLabel() const {
    const TrendChannel c = source_->Describe(channel_);
    return c.unit.empty() ? Q(c.title) : Q(c.title) + " (" + Q(c.unit) + ")";
}

// One line per shown channel, the main one first, with statistics over the whole visible span; a
// channel with no good readings in it gets a no-data text in place of its figures.
QString TrendWindow::StatsText() const {
    QStringList lines;
    std::vector<std::size_t> shown{channel_};
    shown.insert(shown.end(), overlays_.begin(), overlays_.end());
    for (std::size_t ch : shown) {
        const TrendChannel c = source_->Describe(ch);
        const HistoryStats s = source_->History().Stats(ch, fromMs_, toMs_);
        QString line = QString("%1: %2").arg(ch + 1).arg(Q(c.title));
        if (s.okCount == 0) {
            line += "  无数据";
        } else {
            line +=
                QString("  最小 %1  最大 %2  平均 %3  最新 %4 %5")
                    .arg(Number(s.min), Number(s.max), Number(s.mean), Number(s.last), Q(c.unit));
        }
        lines << line;
    }
    return lines.join('\n');
}

void TrendWindow::SetNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

QString TrendWindow::Note() const {
    return note_->text();
}

// The range is set between settingRange_ flags, so the plot's rangeChanged signal does not count
// as the user's move. Spans up to a day label the time axis with the time of day; longer spans put
// month and day over hours and minutes.
void TrendWindow::Redraw() {
    settingRange_ = true;
    plot_->xAxis->setRange(PlotSeconds(fromMs_), PlotSeconds(toMs_));
    settingRange_ = false;
    const auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(plot_->xAxis->ticker());
    if (ticker)
        ticker->setDateTimeFormat(toMs_ - fromMs_ <= 24LL * 3600 * 1000 ? "HH:mm:ss"
                                                                        : "MM-dd\nHH:mm");

    std::vector<std::size_t> shown{channel_};
    shown.insert(shown.end(), overlays_.begin(), overlays_.end());
    while (plot_->graphCount() > int(shown.size())) plot_->removeGraph(plot_->graphCount() - 1);
    while (plot_->graphCount() < int(shown.size())) plot_->addGraph();

    const std::size_t columns = Columns();
    double low = 0, high = 0;
    bool any = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto cols = source_->History().Decimate(shown[i], fromMs_, toMs_, columns);
        // Columns without a good reading add nothing to the value range, so a gap does not stretch
        // the axis to zero.
        for (const HistoryColumn& c : cols) {
            if (c.okCount == 0) continue;
            low = any ? std::min(low, c.min) : c.min;
            high = any ? std::max(high, c.max) : c.max;
            any = true;
        }
        const TrendPoints points = PointsFromColumns(cols);
        QCPGraph* graph = plot_->graph(int(i));
        // The final true tells the plot the keys are already in order, so it does not sort them.
        graph->setData(QVector<double>(points.keys.begin(), points.keys.end()),
                       QVector<double>(points.values.begin(), points.values.end()), true);
        // There are eight colours; a ninth shown channel takes the first colour again.
        graph->setPen(QPen(kLineColours[i % std::size(kLineColours)], 1));
        graph->setName(Q(source_->Describe(shown[i]).title));
    }
    // With no data in any shown channel the value axis keeps its previous range. Otherwise it gets
    // a 5% margin; a flat line at 10 gets 0.05 * 10 + 0.5 = 1, so 9 to 11, and a flat line at 0
    // gets 0.5.
    if (any) {
        const double margin =
            high > low ? (high - low) * 0.05 : std::max(1e-6, std::abs(high) * 0.05 + 0.5);
        plot_->yAxis->setRange(low - margin, high + margin);
    }
    plot_->yAxis->setLabel(ValueAxisLabel());
    stats_->setText(StatsText());
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// The plot works in seconds as doubles; EpochMsOf truncates them back to ms. A drag or zoom
// narrower than a second is widened at its right end.
void TrendWindow::OnUserRangeChanged() {
    const QCPRange r = plot_->xAxis->range();
    std::int64_t from = EpochMsOf(r.lower), to = EpochMsOf(r.upper);
    if (to - from < kShortestSpanMs) to = from + kShortestSpanMs;
    fromMs_ = from;
    toMs_ = to;
    following_ = false;                                 // the user has moved away from the live end
    QTimer::singleShot(0, this, [this] { Redraw(); });  // not inside the plot's own handler
}

// The end is widened to at least a second after `fromMs`.
void TrendWindow::ShowSpan(std::int64_t fromMs, std::int64_t toMs) {
    fromMs_ = fromMs;
    toMs_ = std::max(toMs, fromMs + kShortestSpanMs);
    following_ = false;
    Redraw();
}

// The span keeps its width and its end moves to EndMs(). Only a live source follows afterwards; a
// recording just jumps to the end of its data.
void TrendWindow::FollowLatest() {
    const std::int64_t span = toMs_ - fromMs_;
    toMs_ = source_->EndMs();
    fromMs_ = toMs_ - span;
    following_ = source_->IsLive();
    Redraw();
}

// Live, the view keeps following from the earliest data to now, since each tick moves the end and
// keeps this width.
void TrendWindow::ShowAll() {
    fromMs_ = source_->StartMs();
    toMs_ = std::max(source_->EndMs(), fromMs_ + kShortestSpanMs);
    following_ = source_->IsLive();
    Redraw();
}

// Following, only the start moves: span 600000 ms at factor 0.5 becomes from = to - 300000.
// Otherwise the middle stays: from 1000 to 11000 at factor 2 gives span 20000, middle 6000, so
// -4000 to 16000. The result is never narrower than a second.
void TrendWindow::Zoom(double factor) {
    const std::int64_t span =
        std::max(kShortestSpanMs, std::int64_t(double(toMs_ - fromMs_) * factor));
    if (following_) {
        fromMs_ = toMs_ - span;  // the live end stays in view
    } else {
        const std::int64_t middle = fromMs_ + (toMs_ - fromMs_) / 2;
        fromMs_ = middle - span / 2;
        toMs_ = fromMs_ + span;
    }
    Redraw();
}

// The shift is a truncated share of the width: 0.25 of 600000 ms is 150000 ms. The span itself
// keeps its width.
void TrendWindow::Pan(double fraction) {
    const std::int64_t span = toMs_ - fromMs_;
    const std::int64_t shift = std::int64_t(double(span) * fraction);
    fromMs_ += shift;
    toMs_ += shift;
    following_ = false;
    // Panned up to the present: follow it again.
    if (source_->IsLive() && toMs_ >= source_->EndMs()) {
        FollowLatest();
        return;
    }
    Redraw();
}

// Keys the window handles are accepted; any other key goes to QWidget so it can reach the parent.
void TrendWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            Zoom(0.5);
            break;
        case Qt::Key_Minus:
            Zoom(2.0);
            break;
        case Qt::Key_Left:
            Pan(-0.25);
            break;
        case Qt::Key_Right:
            Pan(0.25);
            break;
        case Qt::Key_Home:
            ShowAll();
            break;
        case Qt::Key_End:
            FollowLatest();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TrendWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The redraw is deferred to the event loop instead of being done inside the resize handler.
    QTimer::singleShot(0, this, [this] { Redraw(); });  // as many columns as pixels
}

// Redraws first so the image shows the current span and channels, at the plot widget's current
// size.
bool TrendWindow::ExportPng(const QString& path) {
    Redraw();
    return plot_->savePng(path, plot_->width(), plot_->height());
}

// The header row has a time column and then three columns per shown channel, titled with the
// channel's title, the statistic and the unit in brackets.
std::string TrendWindow::VisibleCsv() const {
    std::vector<std::size_t> shown{channel_};
    shown.insert(shown.end(), overlays_.begin(), overlays_.end());
    std::string csv = "时间";
    for (std::size_t ch : shown) {
        const TrendChannel c = source_->Describe(ch);
        const std::string unit = c.unit.empty() ? "" : " (" + c.unit + ")";
        for (const char* what : {" 最小", " 最大", " 平均"})
            csv += "," + CsvField(c.title + what + unit);
    }
    csv += "\r\n";
    // The plot's pixel columns, as the view decimates them.
    const std::size_t columns = Columns();
    const double span = double(toMs_ - fromMs_);
    // Column i runs from boundary(i) to boundary(i + 1); the last boundary is toMs_ itself so
    // rounding cannot cut off the end. From 0 to 1000 ms over 100 columns, boundary(1) is 10.
    auto boundary = [&](std::size_t i) {
        return i >= columns ? toMs_ : fromMs_ + std::int64_t(span * double(i) / double(columns));
    };
    for (std::size_t i = 0; i < columns; ++i) {
        // Each row is stamped with its column's start in local time.
        std::string row = LocalStamp(boundary(i));
        bool any = false;
        for (std::size_t ch : shown) {
            const HistoryStats s = source_->History().Stats(ch, boundary(i), boundary(i + 1));
            if (s.okCount == 0) {
                // A channel with no good readings in this column keeps its three fields, empty, so
                // the columns stay aligned; a row where no channel has any data is left out.
                row += ",,,";
                continue;
            }
            any = true;
            for (double v : {s.min, s.max, s.mean}) row += "," + Number(v).toStdString();
        }
        if (any) csv += row + "\r\n";
    }
    return csv;
}

FileReplaceResult TrendWindow::ExportCsv(const QString& path) {
    // The path goes through QFile::encodeName to get the file system's encoding; the text is
    // converted from UTF-8 to GB18030.
    return ReplaceFile(QFile::encodeName(path).toStdString(), Utf8ToGb18030(VisibleCsv()));
}

void TrendWindow::OnOpenRecording() {
    const QString path =
        QFileDialog::getOpenFileName(this, Q(kOpenRecordingMenuText), QString(), "CSV (*.csv)");
    // The recording's window gets this window's parent when it has one, so it sits beside this
    // window rather than inside it.
    if (!path.isEmpty()) OpenRecordingWindow(parentWidget() ? parentWidget() : this, path);
}

void TrendWindow::OnExportImage() {
    // The suggested file name carries the current local date and time to the second.
    const QString name = "trend-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    const QString path =
        QFileDialog::getSaveFileName(this, Q(kExportImageText), name + ".png", "PNG (*.png)");
    if (!path.isEmpty() && !ExportPng(path))
        QMessageBox::warning(this, Q(kTrendTitle), Q("导出失败: ") + path);
}

void TrendWindow::OnExportData() {
    const QString name = "trend-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    const QString path =
        QFileDialog::getSaveFileName(this, Q(kExportDataText), name + ".csv", "CSV (*.csv)");
    if (path.isEmpty()) return;
    // The warning shows the reason that FileReplaceFailureText gives for the failed write.
    if (const FileReplaceResult exported = ExportCsv(path); !exported.ok())
        QMessageBox::warning(
            this, Q(kTrendTitle),
            Q("导出失败: ") +
                Q(FileReplaceFailureText(QFile::encodeName(path).toStdString(), exported)));
}

// Only the counts above zero are named; rows before and after the shown span are summed into one
// part. The parts are joined with a full-width comma.
QString LeftOutNote(const LoadedRecording& r) {
    QStringList parts;
    auto count = [&parts](const char* text, std::uint64_t n) {
        if (n > 0) parts << Q(text).arg(n);
    };
    count(kLinesSkippedText, r.linesSkipped);
    count(kRowsDamagedText, r.rowsDamaged);
    count(kFieldsInvalidText, r.fieldsInvalid);
    count(kRowsOutsideText, r.rowsBefore + r.rowsAfter);
    if (r.lastLineCut) parts << Q(kLastLineCutText);
    return parts.isEmpty() ? QString() : Q(kLeftOutText) + parts.join(Q("，"));
}

RecordingLoader* OpenRecordingWindow(QWidget* parent, const QString& path,
                                     std::function<void(TrendWindow*)> opened,
                                     std::size_t pieceBytes) {
    // The loader is a child of `parent`, and is deleted later on cancel or when it finishes.
    auto* loader = new RecordingLoader(parent);
    loader->pieceBytes = pieceBytes;
    auto* progress = new QProgressDialog(Q(kReadingRecordingText), Q(kCancelText), 0, 1000, parent);
    progress->setWindowModality(Qt::NonModal);
    // The dialog runs 0 to 1000 and shows only if the reading lasts longer than 300 ms.
    progress->setMinimumDuration(300);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(loader, &RecordingLoader::Progress, progress, &QProgressDialog::setValue);
    QObject::connect(progress, &QProgressDialog::canceled, loader, [loader, progress] {
        progress->close();
        loader->deleteLater();  // stops the reading
    });
    // `parent` is the connection's context, so the handler is dropped if `parent` is destroyed
    // first. It captures the loader, the dialog, the path and `opened` by value.
    QObject::connect(loader, &RecordingLoader::Finished, parent, [=] {
        progress->close();
        // The result is taken out before the loader is scheduled for deletion.
        LoadedRecording r = loader->TakeResult();
        loader->deleteLater();
        QString problem;
        // A failed read gives its reason; a read that succeeded but produced no history or no
        // channels is reported as empty.
        if (!r.ok)
            problem = Q(kRecordingReadFailedText) + path + " (" +
                      Q(RecordingLoadFailureText(QFile::encodeName(path).toStdString(), r)) + ")";
        else if (!r.history || r.history->ChannelCount() == 0)
            problem = Q(kRecordingEmptyText) + path;
        if (!problem.isEmpty()) {
            // open() does not block, and the box deletes itself when closed.
            auto* box = new QMessageBox(QMessageBox::Warning, Q(kTrendTitle), problem,
                                        QMessageBox::Ok, parent);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        const QString note = LeftOutNote(r);
        // The window is titled with the file name without its folder and starts on channel 0.
        auto* window = new TrendWindow(
            std::make_unique<RecordedTrendSource>(QFileInfo(path).fileName().toStdString(),
                                                  std::move(r.channels), std::move(r.history)),
            0, parent);
        window->SetNote(note);
        PlaceOverOwner(window, parent);
        window->show();
        if (opened) opened(window);
    });
    // Starts only after every connection is in place, so no progress or finish signal from the
    // loader is missed.
    loader->Start(QFile::encodeName(path).toStdString());
    return loader;
}

}  // namespace zuz::gui
