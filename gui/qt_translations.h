// Qt's own texts (the file dialog, the standard buttons of message boxes) in the user's
// language, from the translations Qt ships (Debian package qt6-translations-l10n).
//
// GUI thread only; a QCoreApplication must exist.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace zuz::gui {

// Loads Qt's translation for `locale` from Qt's translations folder and installs it in `app`
// (which owns it). False when there is none for that language (English needs none).
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

}  // namespace zuz::gui
