/*
 * Builds the shared OK/Cancel button box and the red problem line for small dialogs. Each function
 * returns a new widget with no parent, which the caller must put into a layout or parent.
 */
#include "gui/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace zuz::gui {

QDialogButtonBox* OkCancelButtons(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    // The box's accepted and rejected signals call the dialog's accept and reject, so a dialog
    // that overrides them still runs its own checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QLabel* ProblemLabel() {
    auto* label = new QLabel;
    label->setObjectName("problem");
    // The label starts empty. The caller sets its text when OK is refused.
    label->setStyleSheet("color: #c00000");
    return label;
}

}  // namespace zuz::gui
