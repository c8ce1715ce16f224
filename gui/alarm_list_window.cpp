/*
 * Shows an AlarmList in a tree, newest entry at the top, and hands acknowledgements for chosen
 * channels to a callback. Refresh rebuilds every row from the list, storing each entry's id and
 * channel in the row, and uses the ids to put the selection back on the same alarms. The buttons
 * only call the callback; rows change when Refresh is called again.
 */
#include "gui/alarm_list_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/alarm_log.h"
#include "core/monitor_texts.h"
#include "gui/qt_text.h"

namespace zuz::gui {
namespace {

// Data kept in column 0 of each row: the entry's id, to restore the selection after a rebuild, and
// its 0-based channel, for acknowledging.
constexpr int kIdRole = Qt::UserRole;
constexpr int kChannelRole = Qt::UserRole + 1;
const QColor kOpenAlarmColour{200, 0, 0};

// A number with its unit, or nothing where the event has none (overload, no data).
QString WithUnit(double value, const std::string& unit) {
    // An empty text from AlarmValueText leaves the cell empty, so no unit stands alone.
    const std::string text = AlarmValueText(value);
    if (text.empty()) return {};
    return unit.empty() ? Q(text) : Q(text + " " + unit);
}

}  // namespace

AlarmListWindow::AlarmListWindow(const AlarmList& list, std::function<void(unsigned)> acknowledge,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), list_(list), acknowledge_(std::move(acknowledge)) {
    setWindowTitle(QString::fromUtf8(kAlarmListTitle));
    tree_ = new QTreeWidget;
    tree_->setObjectName("alarms");
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setHeaderLabels({QString::fromUtf8("时间"), QString::fromUtf8("通道"),
                            QString::fromUtf8("值"), QString::fromUtf8("限值"),
                            QString::fromUtf8("原因"), QString::fromUtf8("状态")});
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(true);
    acknowledgeSelected_ = new QPushButton(QString::fromUtf8("确认所选"));
    acknowledgeSelected_->setObjectName("acknowledgeSelected");
    acknowledgeAll_ = new QPushButton(QString::fromUtf8("全部确认"));
    acknowledgeAll_->setObjectName("acknowledgeAll");
    connect(acknowledgeSelected_, &QPushButton::clicked, this, [this] { AcknowledgeSelected(); });
    connect(acknowledgeAll_, &QPushButton::clicked, this, [this] { AcknowledgeAll(); });
    connect(tree_, &QTreeWidget::itemSelectionChanged, this,
            [this] { acknowledgeSelected_->setEnabled(!tree_->selectedItems().isEmpty()); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(acknowledgeSelected_);
    buttons->addWidget(acknowledgeAll_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addLayout(buttons);
    resize(640, 320);
    Refresh();
}

void AlarmListWindow::Refresh() {
    // Ids are remembered rather than items because clear() deletes every item; an entry gone from
    // the list just loses its selection.
    QSet<qulonglong> selected;
    for (const QTreeWidgetItem* item : tree_->selectedItems())
        selected.insert(item->data(0, kIdRole).toULongLong());
    tree_->clear();
    QList<QTreeWidgetItem*> items;
    const auto& entries = list_.Entries();
    // Reverse order puts the newest entry, which the list keeps last, at the top.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const AlarmListEntry& e = *it;
        auto* item = new QTreeWidgetItem;
        item->setData(0, kIdRole, qulonglong(e.id));
        item->setData(0, kChannelRole, e.channel);
        item->setText(kAlarmTimeColumn, QDateTime::fromMSecsSinceEpoch(e.raisedAtMs)
                                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The 0-based channel is shown 1-based.
        item->setText(kAlarmChannelColumn, QString::number(e.channel + 1));
        item->setText(kAlarmValueColumn, WithUnit(e.value, e.unit));
        item->setText(kAlarmLimitColumn, WithUnit(e.limit, e.unit));
        item->setText(kAlarmCauseColumn, QString::fromUtf8(AlarmCauseText(e.cause)));
        item->setText(kAlarmStateColumn, Q(AlarmEntryStateText(e)));
        // Open entries, still in alarm or not yet acknowledged, are drawn red in every column.
        if (e.Open())
            for (int c = 0; c < kAlarmColumnCount; ++c) item->setForeground(c, kOpenAlarmColour);
        items.push_back(item);
    }
    tree_->addTopLevelItems(items);
    // The selection is set only once the items are in the tree, where setSelected takes effect.
    for (QTreeWidgetItem* item : items)
        if (selected.contains(item->data(0, kIdRole).toULongLong())) item->setSelected(true);
    acknowledgeSelected_->setEnabled(!tree_->selectedItems().isEmpty());
    // Acknowledge all stays enabled while any entry, open or closed, still lacks an
    // acknowledgement.
    acknowledgeAll_->setEnabled(!list_.UnacknowledgedChannels().empty());
}

void AlarmListWindow::AcknowledgeSelected() {
    std::vector<unsigned> channels;
    for (const QTreeWidgetItem* item : tree_->selectedItems()) {
        const unsigned channel = item->data(0, kChannelRole).toUInt();
        // Several selected rows of one channel give a single call, since one acknowledgement
        // covers all of that channel's entries.
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
    }
    for (unsigned channel : channels) acknowledge_(channel);
}

void AlarmListWindow::AcknowledgeAll() {
    // The loop runs over the returned vector rather than the list's entries, one call per channel,
    // in the order of its oldest unacknowledged entry.
    for (unsigned channel : list_.UnacknowledgedChannels()) acknowledge_(channel);
}

}  // namespace zuz::gui
