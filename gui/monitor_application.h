// Start-up: runs the monitor window modally and ends when it closes.
//
// GUI thread only; a QApplication must exist.
#pragma once

#include <QString>
#include <string>

#include "cmdline/command_line.h"

namespace zuz::gui {

// Only for producing screenshots from the real program: skip the channel-count dialog, list one
// port, connect at once, grab the window after a while into a PNG file and close.
struct ScreenshotRun {
    unsigned channels = 0;  // 0: no screenshot run
    QString port;
    QString file;
    int afterMs = 3000;
    // With a name: the alarm list window too, grabbed at the same moment into this file.
    QString alarmListFile;
    // With --trend N: grab the trend window of channel N (1 = the first panel), showing all its
    // data, instead of the monitor window.
    unsigned trendChannel = 0;
};

// Parses "--screenshot FILE --channels N --port PATH [--after-ms MS] [--alarm-list FILE]
// [--trend N]" in the programs' one command-line style into `run`. Nothing when the arguments
// are accepted or ask for no screenshot run (an ordinary start: `run` untouched), else the few
// words on what is wrong (and `run` untouched).
cmdline::Problem ParseScreenshotRun(const QStringList& arguments, ScreenshotRun& run);

class MonitorApplication {
public:
    MonitorApplication();
    explicit MonitorApplication(ScreenshotRun screenshot) : screenshot_(std::move(screenshot)) {}

    // Runs the window until it closes; returns false, so that the program then ends.
    bool InitInstance();

private:
    ScreenshotRun screenshot_;
};

}  // namespace zuz::gui
