// ZuzavadI: the desktop monitor for a bus of measuring instruments.
#include <QApplication>
#include <cstdio>
#include <string>

#include "cmdline/command_line.h"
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
    std::string problem;
    if (!zuz::gui::ParseScreenshotRun(QApplication::arguments(), &screenshot, &problem) &&
        !problem.empty()) {
        const std::string message = zuz::EscapeControls(zuz::cmdline::UsageMessage(
            "zuzavadi", problem,
            "zuzavadi [--screenshot FILE --channels N --port DEVICE [--after-ms MS]]"));
        std::fprintf(stderr, "%s\n", message.c_str());
        return zuz::cmdline::kExitUsage;
    }
    zuz::gui::MonitorApplication app(screenshot);
    app.InitInstance();
    return 0;
}
