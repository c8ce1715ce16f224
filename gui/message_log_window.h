// The message log window (消息记录): the MessageLog of the run, one status line a row, oldest
// first, with a text filter, a choice to see only the marked lines (alarms, the port lost, the
// port back: an icon and a colour each), and copying of the selected lines (复制 or Ctrl+C).
// The monitor window opens it from the panels' context menu and with Ctrl+L.
//
// It costs nothing while closed: the monitor window tells it of new lines only while it is
// shown, and it reads the whole log again when it is shown.
//
// Object names: "filter", "markedOnly", "messages" (the list), "copy".
//
// GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QKeySequence>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "gui/message_log.h"

class QCheckBox;
class QLineEdit;
class QListView;

namespace zuz::gui {

inline constexpr const char* kMessageLogTitle = "消息记录";
inline constexpr const char* kMessageLogMenuText = "消息记录...";
inline constexpr const char* kMessageLogFilterText = "筛选";
inline constexpr const char* kMessageLogMarkedOnlyText = "只看标记";
inline constexpr const char* kMessageLogCopyText = "复制";
// The key that opens the log from the monitor window, which uses no other.
inline const QKeySequence kMessageLogKey{Qt::CTRL | Qt::Key_L};

// The role of a row's MessageMark (as an int).
inline constexpr int kMessageMarkRole = Qt::UserRole;

// The rows of the log that pass the filter: the text contains it (ignoring letter case), and
// the line is marked where only marked lines are wanted.
class MessageLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit MessageLogModel(const MessageLog& log, QObject* parent = nullptr);

    void SetFilter(const QString& text, bool markedOnly);
    // Everything again from the log.
    void Rebuild();
    // The lines added since the last Rebuild or Sync; the dropped and folded ones go.
    void Sync();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool Passes(const MessageLogEntry& entry) const;

    const MessageLog& log_;
    QString filter_;
    bool markedOnly_ = false;
    std::vector<std::uint64_t> shown_;  // sequence numbers, in order
    std::uint64_t lastSeq_ = 0;         // the newest line looked at
};

class MessageLogWindow : public QWidget {
    Q_OBJECT

public:
    // `log` must outlive the window.
    explicit MessageLogWindow(const MessageLog& log, QWidget* parent = nullptr);

    // New lines are in the log; shown with the next turn of the event loop (one update for many
    // lines), and only while the window is shown.
    void OnLinesAdded();
    // Puts the selected lines on the clipboard, one a line, in the order shown.
    void CopySelected();

    MessageLogModel& Model() { return model_; }
    QListView* View() const { return view_; }
    QLineEdit* Filter() const { return filter_; }
    QCheckBox* MarkedOnly() const { return markedOnly_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Sync();

    MessageLogModel model_;
    QLineEdit* filter_;
    QCheckBox* markedOnly_;
    QListView* view_;
    bool syncQueued_ = false;
};

}  // namespace zuz::gui
