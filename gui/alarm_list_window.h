// The alarm list: active and recent alarms, newest first, with the time of the rise, the channel,
// the value and the limit, the cause and the state, and buttons to acknowledge the selected
// channels' alarms or all of them. It shows an AlarmList that the monitor window keeps up to date
// with the core's events, and is refreshed by the window after each; acknowledging goes to the
// core, whose events come back through the window.
//
// Object names: "alarms" (the list), "acknowledgeSelected", "acknowledgeAll".
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "gui/alarm_list.h"

class QPushButton;
class QTreeWidget;

namespace zuz::gui {

inline constexpr const char* kAlarmListTitle = "报警列表";

// The columns of the list.
enum AlarmListColumn : int {
    kAlarmTimeColumn,
    kAlarmChannelColumn,
    kAlarmValueColumn,
    kAlarmLimitColumn,
    kAlarmCauseColumn,
    kAlarmStateColumn,
    kAlarmColumnCount,
};

class AlarmListWindow : public QWidget {
    Q_OBJECT

public:
    // `list` must outlive the window. `acknowledge` acknowledges one channel's alarm (0-based).
    AlarmListWindow(const AlarmList& list, std::function<void(unsigned)> acknowledge,
                    QWidget* parent = nullptr);

    // Shows the list as it is now; the selection stays on the same alarms.
    void Refresh();

    void AcknowledgeSelected();
    void AcknowledgeAll();

    QTreeWidget* List() const { return tree_; }

private:
    const AlarmList& list_;
    std::function<void(unsigned)> acknowledge_;
    QTreeWidget* tree_;
    QPushButton* acknowledgeSelected_;
    QPushButton* acknowledgeAll_;
};

}  // namespace zuz::gui
