// ZuzavadI: the desktop monitor for a bus of measuring instruments.
#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "core/status_text.h"
#include "gui/monitor_application.h"
#include "gui/qt_translations.h"

namespace {

constexpr const char* kHelp = R"(Usage: zuzavadi [--help | --version]

The desktop window of ZuzavadI: connects to the master controller of a bus of panel meters on a
serial port, finds the instruments (addresses 1 to 100), shows 2 to 20 live panels, records the
readings to a CSV file and keeps a fixed address and a remark per channel in Settings.ini in the
working directory. The number of panels is asked at start; port, speed, recording and settings
are chosen in the window.

Options:
  -h, --help   this text
  --version    print the version
)";

// --help and --version are answered before Qt starts, so they work without a display (man pages
// are made from them at build time).
std::optional<int> AnswerInfoOption(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (zuz::cmdline::AsksForHelp(words)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::printf("zuzavadi %s\n", ZUZ_VERSION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = AnswerInfoOption(argc, argv)) return *status;
    // Also sets the C library's locale from the environment (setlocale), so the system's texts
    // in the status line (strerror) are in the user's language.
    QApplication application(argc, argv);
    // The desktop entry the packages install: Wayland shells take the window's icon and name
    // from it.
    QApplication::setDesktopFileName(QStringLiteral(ZUZ_APP_ID));
    zuz::SystemTextsAsUtf8();
    zuz::gui::InstallQtTranslations(application);
    zuz::gui::ScreenshotRun screenshot;
    if (const zuz::cmdline::Problem problem =
            zuz::gui::ParseScreenshotRun(QApplication::arguments(), screenshot)) {
        const std::string message = zuz::EscapeControls(zuz::cmdline::UsageMessage(
            "zuzavadi", *problem,
            "zuzavadi [--screenshot FILE --channels N --port DEVICE [--after-ms MS] "
            "[--alarm-list FILE] [--trend N]]"));
        std::fprintf(stderr, "%s\n", message.c_str());
        return zuz::cmdline::kExitUsage;
    }
    zuz::gui::MonitorApplication app(screenshot);
    app.InitInstance();
    return 0;
}
