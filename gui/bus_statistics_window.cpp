/*
 * Shows per-channel and total bus traffic counts in a table, with a latency line beneath, all
 * taken from a snapshot function. Each Refresh asks the source for a fresh snapshot and rewrites
 * every cell and the label. A timer repeats this every kBusStatisticsRefreshMs, but only while the
 * window is shown: showEvent starts it and hideEvent stops it.
 */
#include "gui/bus_statistics_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/monitor_texts.h"
#include "gui/qt_text.h"

namespace zuz::gui {
namespace {

void SetRow(QTableWidget* table, int row, const QString& name, const ChannelTraffic& t) {
    table->setVerticalHeaderItem(row, new QTableWidgetItem(name));
    // The order of these figures must match the column headers set in the constructor: requests,
    // replies, timeouts, bad frames, given back.
    const std::uint64_t figures[kStatColumnCount] = {t.requests, t.replies, t.timeouts, t.badFrames,
                                                     t.givenBack};
    for (int c = 0; c < kStatColumnCount; ++c) {
        auto* item = new QTableWidgetItem(QString::number(qulonglong(figures[c])));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
}

}  // namespace

BusStatisticsWindow::BusStatisticsWindow(Source source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setWindowTitle(QString::fromUtf8(kBusStatisticsTitle));
    table_ = new QTableWidget(0, kStatColumnCount);
    table_->setObjectName("figures");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setHorizontalHeaderLabels({QString::fromUtf8("请求"), QString::fromUtf8("回复"),
                                       QString::fromUtf8("超时"), QString::fromUtf8("坏帧"),
                                       QString::fromUtf8("归位回复")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    latency_ = new QLabel;
    latency_->setObjectName("latency");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(latency_);
    resize(520, 420);
    refresh_.setInterval(kBusStatisticsRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] { Refresh(); });
    Refresh();
}

void BusStatisticsWindow::Refresh() {
    const BusTrafficSnapshot figures = source_();
    const int channels = int(figures.channels.size());
    // One row per channel plus a last row for the total; the row count follows each snapshot, so a
    // change in the number of channels shows at the next refresh.
    table_->setRowCount(channels + 1);
    for (int i = 0; i < channels; ++i)
        SetRow(table_, i, QString::fromUtf8("通道%1").arg(i + 1), figures.channels[i]);
    SetRow(table_, channels, QString::fromUtf8("总计"), figures.total);
    latency_->setText(Q(BusLatencyText(figures)));
}

void BusStatisticsWindow::showEvent(QShowEvent* event) {
    // Refreshed at once on showing, so the figures left from the last hide are not shown until the
    // first tick.
    Refresh();
    refresh_.start();
    QWidget::showEvent(event);
}

void BusStatisticsWindow::hideEvent(QHideEvent* event) {
    refresh_.stop();
    QWidget::hideEvent(event);
}

}  // namespace zuz::gui
