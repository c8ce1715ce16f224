// A channel's alarm limits, from the panels' context menu ("报警限值..."): low and high limit
// (each may be left empty: one-sided, or not watched at all), the hysteresis and the on-delay in
// seconds, in the channel's unit as its panel shows values. OK is refused with a reason while
// the fields cannot be used.
//
// Object names: "low", "high", "hysteresis", "delay", "problem", "ok", "cancel".
//
// GUI thread only.
#pragma once

#include <QDialog>

#include "storage/alarm_limits.h"

class QLabel;
class QLineEdit;

namespace zuz::gui {

inline constexpr const char* kAlarmLimitsMenuText = "报警限值...";
inline constexpr const char* kAlarmListMenuText = "报警列表";

class AlarmLimitsDialog : public QDialog {
    Q_OBJECT

public:
    // `channel` is 1-based; `unit` is shown beside the limits.
    AlarmLimitsDialog(unsigned channel, const std::string& unit, const AlarmLimits& limits,
                      QWidget* parent = nullptr);

    // Why the fields cannot be used, or an empty text when they can.
    QString Problem() const;
    // What the fields hold (only meaningful while Problem() is empty).
    AlarmLimits Limits() const;

    void accept() override;

private:
    QLineEdit* low_;
    QLineEdit* high_;
    QLineEdit* hysteresis_;
    QLineEdit* delay_;
    QLabel* problem_;
};

}  // namespace zuz::gui
