/*
 * Builds a form of four text fields from a channel's alarm limits, checks them when OK is pressed
 * and turns them back into limits. Problem() reads every field through Read, where a blank counts
 * as not set and anything else must be a number. accept() puts the reason in the problem label and
 * closes only when there is none. Limits() reads the same fields again, so its result only holds
 * after a check that passed.
 */
#include "gui/alarm_limits_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "gui/dialog_buttons.h"
#include "gui/qt_text.h"
#include "storage/alarm_limit_keys.h"

namespace zuz::gui {
namespace {

QString NumberText(std::optional<double> value) {
    return value ? Q(AlarmNumberText(*value)) : QString();
}

// An empty field is "not set"; anything else must be a number.
struct Field {
    bool valid = true;
    std::optional<double> value;
};
// The text is trimmed first, so a field of spaces reads as valid and unset; a text that
// AlarmNumberFromText cannot parse gives valid false.
Field Read(const QLineEdit* edit) {
    const std::string text = edit->text().trimmed().toStdString();
    if (text.empty()) return {};
    const std::optional<double> value = AlarmNumberFromText(text);
    return {value.has_value(), value};
}

}  // namespace

AlarmLimitsDialog::AlarmLimitsDialog(unsigned channel, const std::string& unit,
                                     const AlarmLimits& limits, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("通道%1 报警限值").arg(channel));
    const QString inUnit = unit.empty() ? QString() : QStringLiteral(" (%1)").arg(Q(unit));
    auto line = [](const char* name, const QString& text) {
        auto* edit = new QLineEdit(text);
        edit->setObjectName(name);
        return edit;
    };
    low_ = line("low", NumberText(limits.low));
    high_ = line("high", NumberText(limits.high));
    // A hysteresis or delay of zero is shown as an empty field, which reads back as zero.
    hysteresis_ = line("hysteresis",
                       limits.hysteresis > 0 ? Q(AlarmNumberText(limits.hysteresis)) : QString());
    // The delay is held in milliseconds but edited in seconds: 1500 ms shows as the text for 1.5.
    delay_ = line("delay",
                  limits.onDelayMs > 0 ? Q(AlarmNumberText(limits.onDelayMs / 1000.0)) : QString());
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("下限") + inUnit, low_);
    form->addRow(QString::fromUtf8("上限") + inUnit, high_);
    form->addRow(QString::fromUtf8("回差") + inUnit, hysteresis_);
    form->addRow(QString::fromUtf8("延时 (秒)"), delay_);
    problem_ = ProblemLabel();
    QDialogButtonBox* buttons = OkCancelButtons(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QString::fromUtf8("上下限留空则不报警")));
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

QString AlarmLimitsDialog::Problem() const {
    const Field low = Read(low_), high = Read(high_), hyst = Read(hysteresis_),
                delay = Read(delay_);
    if (!low.valid) return QString::fromUtf8("下限不是有效数字");
    if (!high.valid) return QString::fromUtf8("上限不是有效数字");
    // Equal limits are refused as well; the check runs only when both limits are set, so one-sided
    // limits pass.
    if (low.value && high.value && *low.value >= *high.value)
        return QString::fromUtf8("下限须小于上限");
    if (!hyst.valid || hyst.value.value_or(0) < 0)
        return QString::fromUtf8("回差须为不小于0的数字");
    if (!delay.valid || delay.value.value_or(0) < 0 ||
        delay.value.value_or(0) > kAlarmDelayMaxSeconds)
        return QString::fromUtf8("延时须为0到86400秒");
    return {};
}

AlarmLimits AlarmLimitsDialog::Limits() const {
    AlarmLimits limits;
    limits.low = Read(low_).value;
    limits.high = Read(high_).value;
    limits.hysteresis = std::max(0.0, Read(hysteresis_).value.value_or(0));
    // Seconds go back to whole milliseconds, rounded: 2.5 becomes 2500.
    limits.onDelayMs = std::llround(std::max(0.0, Read(delay_).value.value_or(0)) * 1000.0);
    return limits;
}

void AlarmLimitsDialog::accept() {
    const QString problem = Problem();
    problem_->setText(problem);
    if (problem.isEmpty()) QDialog::accept();
}

}  // namespace zuz::gui
