// The small dialogs' OK and Cancel: "确定" (object name "ok") and "取消" ("cancel"), wired to
// the dialog's accept and reject, and a red line for the reason OK is refused ("problem").
//
// GUI thread only.
#pragma once

class QDialog;
class QDialogButtonBox;
class QLabel;

namespace zuz::gui {

QDialogButtonBox* OkCancelButtons(QDialog& dialog);
QLabel* ProblemLabel();

}  // namespace zuz::gui
