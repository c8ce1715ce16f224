// ZuzavadI: the desktop monitor for a bus of measuring instruments.
#include <QApplication>

#include "core/status_text.h"
#include "gui/monitor_application.h"
#include "gui/qt_translations.h"

int main(int argc, char** argv) {
    // Also sets the C library's locale from the environment (setlocale), so the system's texts
    // in the status line (strerror) are in the user's language.
    QApplication application(argc, argv);
    zuz::SystemTextsAsUtf8();
    zuz::gui::InstallQtTranslations(application);
    zuz::gui::ScreenshotRun screenshot;
    zuz::gui::ParseScreenshotRun(QApplication::arguments(), &screenshot);
    zuz::gui::MonitorApplication app(screenshot);
    app.InitInstance();
    return 0;
}
