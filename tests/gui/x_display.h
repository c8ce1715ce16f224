// A private X server for widget tests where window frames matter: Xvfb on a display number of
// its own, and on request the openbox window manager on it, which decorates windows with a
// title bar and a border as a desktop would. Both are stopped (by their process ids) when the
// object goes.
//
// Start it before the QApplication exists: it sets DISPLAY and QT_QPA_PLATFORM=xcb for this
// process.
#pragma once

#include <string>

#include "child_process.h"

class QWidget;

namespace zuz::gui::test {

class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts Xvfb with one screen of `screen` (WIDTHxHEIGHTxDEPTH); false with the reason in
    // *why when it cannot (not installed, did not start).
    bool Start(std::string* why, const std::string& screen = "1280x1024x24");
    // Starts openbox and waits until it manages the screen; false with the reason in *why.
    bool StartWindowManager(std::string* why);

    const std::string& Name() const { return name_; }

private:
    zuz::test::ChildProcess server_;
    zuz::test::ChildProcess windowManager_;
    bool serverRuns_ = false;
    bool windowManagerRuns_ = false;
    std::string name_;
};

// The full path of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// Waits until the window manager has handled everything `window` asked of it so far, and the
// window every event that came of it: what a test waits for before it checks that nothing
// changes a window's place or size any more. The window manager handles a client's requests in
// order and answers a new title by setting _NET_WM_VISIBLE_NAME on the window: once xprop reads
// the new title there, whatever it was to do before is done, and QGuiApplication::sync() then
// brings what came of it to the window. The title gets a number at the end for this. False
// when the title never showed (no window manager, or xprop missing).
bool WindowManagerCaughtUp(QWidget& window);

}  // namespace zuz::gui::test
