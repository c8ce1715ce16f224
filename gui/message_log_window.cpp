/*
 * A list model over the MessageLog that holds only the sequence numbers of the rows passing the
 * filter, and the window that shows it. data looks up each row's text in the log by its number.
 * Rebuild redoes the whole list. Sync changes it in steps: it removes rows that fell off the log's
 * front, removes a folded last row, and appends the passing entries that come after lastSeq_. The
 * window queues at most one Sync per event-loop turn, only while it is shown, and rebuilds
 * whenever it is shown.
 */
#include "gui/message_log_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/icons.h"
#include "gui/qt_text.h"

namespace zuz::gui {
namespace {

constexpr int kMarkIconSize = 16;

QColor MarkColour(MessageMark mark) {
    switch (mark) {
        case MessageMark::Alarm:
        case MessageMark::PortLost:
            return {200, 0, 0};
        case MessageMark::PortRestored:
            return {20, 130, 40};
        case MessageMark::None:
            break;
    }
    return {};
}

QIcon MarkIcon(MessageMark mark) {
    switch (mark) {
        case MessageMark::Alarm:
            return QIcon(AlarmMarkIcon(kMarkIconSize));
        case MessageMark::PortLost:
            return QIcon(LostIcon(kMarkIconSize));
        case MessageMark::PortRestored:
            return QIcon(ConnectedIcon(kMarkIconSize));
        case MessageMark::None:
            break;
    }
    return {};
}

}  // namespace

MessageLogModel::MessageLogModel(const MessageLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log) {}

// The marked-only test comes first; an empty filter text passes every line.
bool MessageLogModel::Passes(const MessageLogEntry& entry) const {
    if (markedOnly_ && MarkOf(entry.note) == MessageMark::None) return false;
    return filter_.isEmpty() || Q(entry.line).contains(filter_, Qt::CaseInsensitive);
}

void MessageLogModel::SetFilter(const QString& text, bool markedOnly) {
    filter_ = text;
    markedOnly_ = markedOnly;
    Rebuild();
}

void MessageLogModel::Rebuild() {
    beginResetModel();
    shown_.clear();
    for (const MessageLogEntry& entry : log_.Entries())
        if (Passes(entry)) shown_.push_back(entry.seq);
    // lastSeq_ covers filtered-out entries as well, so the next Sync starts after the newest
    // entry, whether or not it was shown.
    lastSeq_ = log_.Entries().empty() ? 0 : log_.Entries().back().seq;
    endResetModel();
}

void MessageLogModel::Sync() {
    // The oldest lines dropped by the bound.
    const std::uint64_t first = log_.Entries().empty() ? lastSeq_ + 1 : log_.Entries().front().seq;
    const auto gone =
        std::size_t(std::lower_bound(shown_.begin(), shown_.end(), first) - shown_.begin());
    if (gone > 0) {
        beginRemoveRows({}, 0, int(gone) - 1);
        shown_.erase(shown_.begin(), shown_.begin() + std::ptrdiff_t(gone));
        endRemoveRows();
    }
    // A row count folded into a newer one.
    if (!shown_.empty() && !log_.Find(shown_.back())) {
        const int last = int(shown_.size()) - 1;
        beginRemoveRows({}, last, last);
        shown_.pop_back();
        endRemoveRows();
    }
    std::vector<std::uint64_t> added;
    const auto& entries = log_.Entries();
    // A folding row count gets a new number above lastSeq_, so it arrives here as a new row.
    for (std::size_t i = log_.FirstAfter(lastSeq_); i < entries.size(); ++i)
        if (Passes(entries[i])) added.push_back(entries[i].seq);
    // lastSeq_ moves on even when nothing passes, so filtered-out lines are not tested again.
    if (!entries.empty()) lastSeq_ = entries.back().seq;
    if (added.empty()) return;
    const int from = int(shown_.size());
    beginInsertRows({}, from, from + int(added.size()) - 1);
    shown_.insert(shown_.end(), added.begin(), added.end());
    endInsertRows();
}

int MessageLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant MessageLogModel::data(const QModelIndex& index, int role) const {
    // Between a change to the log and the next Sync, a row may refer to a dropped or folded entry;
    // such a row shows nothing.
    if (!index.isValid() || index.row() >= int(shown_.size())) return {};
    const MessageLogEntry* entry = log_.Find(shown_[std::size_t(index.row())]);
    if (!entry) return {};
    const MessageMark mark = MarkOf(entry->note);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Q(entry->line);
        case Qt::DecorationRole:
            if (mark != MessageMark::None) return MarkIcon(mark);
            break;
        case Qt::ForegroundRole:
            if (mark != MessageMark::None) return MarkColour(mark);
            break;
        case kMessageMarkRole:
            // Given for every row, including MessageMark::None as 0.
            return int(mark);
        default:
            break;
    }
    return {};
}

MessageLogWindow::MessageLogWindow(const MessageLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(log) {
    setWindowTitle(Q(kMessageLogTitle));
    filter_ = new QLineEdit;
    filter_->setObjectName("filter");
    filter_->setPlaceholderText(Q(kMessageLogFilterText));
    filter_->setClearButtonEnabled(true);
    filter_->setAccessibleName(Q(kMessageLogFilterText));
    markedOnly_ = new QCheckBox(Q(kMessageLogMarkedOnlyText));
    markedOnly_->setObjectName("markedOnly");
    auto* copy = new QPushButton(Q(kMessageLogCopyText));
    copy->setObjectName("copy");
    copy->setAutoDefault(false);
    view_ = new QListView;
    view_->setObjectName("messages");
    view_->setModel(&model_);
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyAction = new QAction(Q(kMessageLogCopyText), view_);
    copyAction->setShortcut(QKeySequence::Copy);
    // With WidgetShortcut, Ctrl+C triggers this action only while the list has focus, so the
    // filter field keeps its own copy.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    view_->addAction(copyAction);

    // Any change to the text or the checkbox rebuilds the whole model.
    auto refilter = [this] { model_.SetFilter(filter_->text(), markedOnly_->isChecked()); };
    connect(filter_, &QLineEdit::textChanged, this, refilter);
    connect(markedOnly_, &QCheckBox::toggled, this, refilter);
    connect(copy, &QPushButton::clicked, this, [this] { CopySelected(); });
    connect(copyAction, &QAction::triggered, this, [this] { CopySelected(); });

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(markedOnly_);
    top->addWidget(copy);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_);
    resize(640, 360);
}

void MessageLogWindow::OnLinesAdded() {
    // A hidden window does no work. One queued call serves every line added before it runs.
    if (!isVisible() || syncQueued_) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncQueued_ = false;
            // The window may have been hidden since the call was queued; showEvent rebuilds
            // everything anyway.
            if (isVisible()) Sync();
        },
        Qt::QueuedConnection);
}

void MessageLogWindow::Sync() {
    // A reader at the newest line keeps seeing the newest; one scrolled back stays where he is.
    const QScrollBar* bar = view_->verticalScrollBar();
    // Read before the model changes, because inserting rows moves the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    model_.Sync();
    if (atEnd) view_->scrollToBottom();
}

void MessageLogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Syncs are skipped while the window is hidden, so the model may lag behind the log.
    model_.Rebuild();
    view_->scrollToBottom();
}

void MessageLogWindow::CopySelected() {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    // Sorted by row, so the clipboard keeps the shown order whatever order the rows were selected
    // in.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) lines << row.data(Qt::DisplayRole).toString();
    // An empty selection leaves the clipboard unchanged.
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace zuz::gui
