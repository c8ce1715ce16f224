#include "x_display.h"

#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <cstdlib>
#include <sstream>

#include "gui_test_support.h"

namespace zuz::gui::test {
namespace {

// Generous bounds for a loaded machine; they only keep a broken server from hanging the test.
constexpr int kStartBoundMs = 20000;
constexpr int kStopBoundMs = 5000;

void Stop(zuz::test::ChildProcess& child) {
    child.Signal(SIGTERM);
    if (!child.Wait(kStopBoundMs)) child.Signal(SIGKILL);  // the destructor reaps it
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

XDisplay::~XDisplay() {
    if (windowManagerRuns_) Stop(windowManager_);
    // SIGTERM lets the server remove its socket and lock file.
    if (serverRuns_) Stop(server_);
}

bool XDisplay::Start(std::string* why, const std::string& screen) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    // -displayfd: the server picks a free display number and writes it to standard output
    // once it accepts connections.
    if (!server_.Start({xvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"})) {
        *why = "Xvfb could not be started";
        return false;
    }
    serverRuns_ = true;
    const auto number = server_.ReadLine(kStartBoundMs);
    if (!number || number->empty()) {
        *why = "Xvfb gave no display number: " + server_.Stderr();
        return false;
    }
    name_ = ":" + *number;
    setenv("DISPLAY", name_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool XDisplay::StartWindowManager(std::string* why) {
    const std::string openbox = FindProgram("openbox");
    if (openbox.empty()) {
        *why = "openbox is not installed (Debian package openbox)";
        return false;
    }
    // openbox runs the start-up command once it manages the screen.
    if (!windowManager_.Start({openbox, "--sm-disable", "--startup", "echo managing"},
                              {{"DISPLAY", name_}})) {
        *why = "openbox could not be started";
        return false;
    }
    windowManagerRuns_ = true;
    // It also prints notes of its own (such as a missing menu file) before that.
    std::string said;
    while (const auto line = windowManager_.ReadLine(kStartBoundMs)) {
        if (*line == "managing") return true;
        said += *line + "\n";
    }
    *why = "openbox did not start: " + said + windowManager_.Stderr();
    return false;
}

bool WindowManagerCaughtUp(QWidget& window) {
    const QString xprop = QString::fromStdString(FindProgram("xprop"));
    if (xprop.isEmpty()) return false;
    static int round = 0;
    const QString mark = QStringLiteral(" #%1").arg(++round);
    window.setWindowTitle(window.windowTitle() + mark);
    const QStringList arguments{QStringLiteral("-id"), QString::number(window.winId()),
                                QStringLiteral("_NET_WM_VISIBLE_NAME")};
    const bool seen = ProcessUntil(
        [&] {
            QGuiApplication::sync();
            QProcess reader;
            reader.start(xprop, arguments);
            return reader.waitForFinished() &&
                   reader.readAllStandardOutput().contains((mark + QLatin1Char('"')).toUtf8());
        },
        10000);
    QGuiApplication::sync();
    return seen;
}

}  // namespace zuz::gui::test
