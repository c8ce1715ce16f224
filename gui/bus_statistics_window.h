// The bus's health, live: a row a channel (and one for the whole bus) with its requests,
// replies, time-outs, bad frames and late replies given back, and a line with the reply latency
// (median, 99th percentile) and the readings per second. It reads a snapshot of the core's
// figures twice a second while it is shown, so it costs nothing when closed.
//
// Object names: "figures" (the table), "latency" (the line under it).
//
// GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "protocol/bus_traffic.h"

class QLabel;
class QTableWidget;

namespace zuz::gui {

inline constexpr const char* kBusStatisticsTitle = "总线统计";
inline constexpr const char* kBusStatisticsMenuText = "总线统计...";
inline constexpr int kBusStatisticsRefreshMs = 500;

enum BusStatisticsColumn : int {
    kStatRequestsColumn,
    kStatRepliesColumn,
    kStatTimeoutsColumn,
    kStatBadFramesColumn,
    kStatGivenBackColumn,
    kStatColumnCount,
};

class BusStatisticsWindow : public QWidget {
    Q_OBJECT

public:
    using Source = std::function<BusTrafficSnapshot()>;
    explicit BusStatisticsWindow(Source source, QWidget* parent = nullptr);

    // Shows the figures as they are now.
    void Refresh();

    QTableWidget* Table() const { return table_; }
    QLabel* LatencyLine() const { return latency_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Source source_;
    QTableWidget* table_;
    QLabel* latency_;
    QTimer refresh_;
};

}  // namespace zuz::gui
