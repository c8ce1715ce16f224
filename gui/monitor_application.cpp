/*
 * Parses the screenshot options and runs the monitor window modally until it closes. In an
 * ordinary start the window uses the remembered-choices file. A screenshot run replaces the
 * channel-count choice and the port list with the parsed values and connects on the first
 * event-loop turn. After afterMs it grabs either the monitor window (and optionally the alarm
 * list) or one trend window into PNG files, then rejects the window so exec returns.
 */
#include "gui/monitor_application.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "cmdline/command_line.h"
#include "gui/alarm_list_window.h"
#include "gui/main_window.h"
#include "gui/remembered_choices.h"
#include "gui/trend_window.h"

namespace zuz::gui {

cmdline::Problem ParseScreenshotRun(const QStringList& arguments, ScreenshotRun& run) {
    using cmdline::Problem;
    // Only the program name was given, so this is no screenshot run and run is left unchanged.
    if (arguments.size() <= 1) return std::nullopt;  // an ordinary start

    using cmdline::Quoted;
    // Parsing into a local copy keeps run unchanged when any problem is returned.
    ScreenshotRun parsed;
    const std::vector<cmdline::Option> table = {
        {"--screenshot", 0, true, false,
         [&](const std::string& v) {
             parsed.file = QString::fromStdString(v);
             return Problem();
         }},
        {"--channels", 0, true, false,
         [&](const std::string& v) -> Problem {
             bool ok = false;
             parsed.channels = QString::fromStdString(v).toUInt(&ok);
             if (!ok || !IsValidChannelCount(parsed.channels))
                 return "--channels " + Quoted(v) + " is not a channel count";
             return std::nullopt;
         }},
        {"--port", 0, true, false,
         [&](const std::string& v) {
             parsed.port = QString::fromStdString(v);
             return Problem();
         }},
        {"--after-ms", 0, true, false,
         [&](const std::string& v) -> Problem {
             bool ok = false;
             parsed.afterMs = QString::fromStdString(v).toInt(&ok);
             if (!ok) return "--after-ms " + Quoted(v) + " is not a number of milliseconds";
             return std::nullopt;
         }},
        {"--alarm-list", 0, true, false,
         [&](const std::string& v) {
             parsed.alarmListFile = QString::fromStdString(v);
             return Problem();
         }},
        {"--trend", 0, true, false,
         [&](const std::string& v) -> Problem {
             bool ok = false;
             parsed.trendChannel = QString::fromStdString(v).toUInt(&ok);
             // Valid channels are 1 to kMaxChannels; 0 would mean no trend. The channel is not
             // checked against --channels here, so OpenTrend returning null is handled later.
             if (!ok || parsed.trendChannel == 0 || parsed.trendChannel > kMaxChannels)
                 return "--trend " + Quoted(v) + " is not a channel";
             return std::nullopt;
         }},
    };
    std::vector<std::string> words;
    for (qsizetype i = 1; i < arguments.size(); ++i) words.push_back(arguments[i].toStdString());
    if (const Problem why = cmdline::ParseCommandLine(table, words)) return why;
    if (parsed.file.isEmpty()) return "--screenshot FILE is missing";
    if (parsed.port.isEmpty()) return "--port DEVICE is missing";
    // channels stays 0 only when --channels was never given, since a given value of 0 fails its
    // own check above.
    if (parsed.channels == 0) return "--channels N is missing";
    run = parsed;
    return std::nullopt;
}

MonitorApplication::MonitorApplication() = default;

bool MonitorApplication::InitInstance() {
    // The settings key the monitor has always declared; nothing is stored under it.
    QApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));

    // The timers use window as their context object, so they cannot fire after it is destroyed.
    MonitorWindow window;
    // A screenshot run neither takes the user's choices nor changes them.
    if (screenshot_.channels == 0) window.choicesFile = RememberedChoicesPath();
    if (screenshot_.channels != 0) {
        const ScreenshotRun shot = screenshot_;
        window.chooseChannelCount = [shot] { return shot.channels; };
        window.listPorts = [shot] { return std::vector<std::string>{shot.port.toStdString()}; };
        // A zero timer fires once exec's event loop runs, which is after OnInitDialog.
        QTimer::singleShot(0, &window, [&window] { window.OnConnect(); });
        // Both timers start before exec, so afterMs counts from start-up, not from the connection.
        QTimer::singleShot(shot.afterMs, &window, [&window, shot] {
            if (shot.trendChannel == 0) {
                window.grab().save(shot.file, "PNG");
                if (!shot.alarmListFile.isEmpty()) {
                    window.OnAlarmList();
                    QWidget* list = window.AlarmListShown();
                    QApplication::processEvents();  // laid out before the grab
                    list->grab().save(shot.alarmListFile, "PNG");
                }
                window.reject();
                return;
            }
            // trendChannel counts from 1, while panels are indexed from 0.
            TrendWindow* trend = window.OpenTrend(shot.trendChannel - 1);
            if (!trend) {
                window.reject();
                return;
            }
            trend->ShowAll();
            // Drawn once the window has its size on the screen.
            QTimer::singleShot(500, &window, [&window, trend, shot] {
                trend->Redraw();
                // rpImmediateRefresh repaints at once, so the grab below sees the new plot.
                trend->Plot()->replot(QCustomPlot::rpImmediateRefresh);
                trend->grab().save(shot.file, "PNG");
                window.reject();
            });
        });
    }
    window.OnInitDialog();
    window.exec();
    // Returning false ends the program once the window has closed.
    return false;
}

}  // namespace zuz::gui
