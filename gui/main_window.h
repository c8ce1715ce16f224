// The monitor window: hosts one bus session (core/bus_session.h: the MonitorCore, which holds
// every rule of the monitor, with its sinks and timers) and gives it controls, panels, a status
// line, timers, message boxes and the serial port. The window adds no behaviour of its own
// beyond what is on the screen: the buttons, the layout of the panels for the channel count,
// the Fixed address box's message, and the question on close.
//
// Controls carry their numeric identifiers as object names ("1000" port list ... "1027" last
// panel), so code and tests find them by number.
//
// GUI thread only (the serial port's notification arrives here through a queued call).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bus_session.h"
#include "core/monitor_core.h"
#include "core/publisher_feed.h"
#include "gui/alarm_list.h"
#include "gui/dialog_units.h"
#include "gui/message_log.h"
#include "gui/remembered_choices.h"
#include "gui/window_publisher.h"
#include "gui/window_timers.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

namespace zuz::gui {

class AlarmListWindow;
class BusStatisticsWindow;
class MessageLogWindow;
class WallView;
class ChannelPanel;
class WindowSerialPort;
class PortComboBox;
class TrendWindow;

// Control identifiers.
enum ControlId : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_PORT_LIST = 1000,
    IDC_BAUD_LIST = 1001,
    IDC_STATE_ICON = 1002,
    IDC_CONNECT = 1003,
    IDC_SETTINGS = 1004,
    IDC_ABOUT = 1005,
    IDC_SAVE_DATA = 1006,
    IDC_FIXED_ADDRESS = 1007,
    IDC_FIRST_PANEL = 1008,
    IDC_STATUS_BAR = 59393,
    IDC_STATUS_PANE = 133,
};

inline constexpr int kStatusBarBackground = 0xD6E7F7;
inline constexpr const char* kCloseQuestion = "数据采集中,确认退出？";
inline constexpr const char* kCloseCaption = "退出提示";

// Window size and panel cells for a channel count, from the panel's outer size W x H.
struct PanelGrid {
    int columns = 0;
    int rows = 0;
    QSize window;               // outer size, frame and title bar included
    std::vector<QPoint> cells;  // top-left corner of channel i's cell, client coordinates
};
PanelGrid GridFor(unsigned channelCount, QSize panel);

class MonitorWindow : public QDialog, public IMonitorHost {
    Q_OBJECT

public:
    explicit MonitorWindow(QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // Runs the initialisation (icons, channel-count dialog, layout, port list, first panel
    // reset, baud entry, status bar). Call once, before the window is shown.
    void OnInitDialog();

    // Hooks, set before OnInitDialog. Unset, the channel count comes from ChannelCountDialog, the
    // port list from the system's serial ports, and Settings runs SettingsDialog.
    std::function<unsigned()> chooseChannelCount;
    std::function<std::vector<std::string>()> listPorts;
    // Replaces the settings dialog (SettingsDialog) that the Settings button runs modally.
    std::function<void(MonitorWindow&)> runSettingsDialog;
    // The file of the choices kept between runs (gui/remembered_choices.h): the start dialog
    // ticks the channel count last chosen, the port and baud rate of the last connection are
    // selected at start, and each is kept when chosen again. Empty (tests, screenshot runs):
    // nothing is read or kept.
    std::string choicesFile;

    unsigned ChannelCount() const { return core_.ChannelCount(); }
    void SetChannelCount(unsigned count) {
        core_.SetBusSettings({std::uint8_t(count), core_.Bus().FixedAddressMode()});
    }

    MonitorCore& Core() { return core_; }
    ChannelPanel* Panel(unsigned channel) const { return panels_[channel]; }
    // A control by its identifier, nullptr for none.
    QWidget* Control(int id) const;
    QLabel* StatusPane() const { return statusPane_; }
    QStatusBar* StatusBar() const { return statusBar_; }
    WindowTimers& Timers() { return timers_; }
    // W x H: the panel's outer size from its template size.
    QSize PanelSize() const { return panelSize_; }
    // The outer size the layout asked for.
    QSize OuterSize() const { return outerSize_; }
    const DialogUnits& Units() const { return units_; }

    // The status line (UTF-8 text, time prefix added).
    void ShowStatus(const std::string& text) { core_.ShowStatus(text); }
    // Copies the port list's selected text into the core's port name.
    void UpdateData();
    void LayoutPanels();
    void ListSerialPorts();

    // Command handlers.
    void OnConnect();
    void OnSettings();
    void OnAbout();  // nothing: the button has no work of its own
    void OnSaveData();
    void OnFixedAddress();
    // The panels' context menu: "MQTT发布设置..." runs the MQTT dialog; OK stores the settings
    // in MQTT.ini in the working directory and publishes with them from now on.
    void OnMqttSettings();
    WindowPublisher& Publisher() { return *publisher_; }
    // The panels' context menu for the panel of `channel` (0-based): "报警限值..." runs the
    // alarm limits dialog; OK sets the limits in the core, which keeps them in Settings.ini.
    void OnAlarmLimits(unsigned channel);
    // "报警列表", or a double-click on the status line: shows the alarm list window (made on first
    // use, kept while the window lives).
    void OnAlarmList();
    void OnBusStatistics();
    // "消息记录...", or Ctrl+L: shows the message log window (made on first use, kept while the
    // window lives). The log itself keeps every status line from the start.
    void OnMessageLog();
    MessageLogWindow* MessageLogShown() const { return messageLogWindow_; }
    const MessageLog& Messages() const { return messages_; }
    // "全屏显示", or F11: the panels in use full-screen (WallView), until F11 (here or there)
    // or Escape; this window is left as it is.
    void OnWallView();
    WallView* WallViewShown() const { return wallView_; }
    BusStatisticsWindow* BusStatisticsShown() const { return busStatisticsWindow_; }
    // Fast polling or the 50 ms schedule, at once and kept in Polling.ini.
    void ChooseFastPolling(bool fast);
    AlarmListWindow* AlarmListShown() const { return alarmListWindow_; }
    const AlarmList& Alarms() const { return alarms_; }
    // The context menu's entries for a right-click at `at` (client coordinates); tests run
    // them without the menu.
    QList<QAction*> ContextMenuActions(const QPoint& at, QObject* parent);
    // The trend of a channel in use (a double click on its panel, or "趋势图..." in its context
    // menu): a window of its own, one per channel; nullptr for a channel not in use.
    TrendWindow* OpenTrend(unsigned channel);
    // The panel in use under a point of the client area, or -1.
    int PanelAt(const QPoint& at) const;
    // What the serial port said, on this thread.
    void OnPortEvent(const PortEvent& event);
    // A tick of one of the window's timers (TIMER_RECORD, TIMER_SCAN, TIMER_POLL).
    void OnTimer(unsigned id);

    // IMonitorHost
    void StartTimer(unsigned id, unsigned periodMs) override { timers_.Start(id, periodMs); }
    void StopTimer(unsigned id) override { timers_.Stop(id); }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    void ShowStatusLine(const std::string& line) override;
    // The line, and into the message log with what it is about.
    void ShowStatus(const StatusReport& report) override;
    long OpenPort(const std::string& portName) override;
    std::string PortErrorText(long error) const override;
    void SetupPort(unsigned baudRate) override;
    void ClosePort() override;
    void ShowConnectionState(bool connected) override;
    void SetSaveDataBox(bool ticked) override;
    // The lost-connection icon, and the panels in use blank: what they showed is no longer
    // measured. 断开设备 stays, and ends the connection as usual.
    void OnPortLost() override;
    // Into the alarm list, onto the panel's alarm frame and the alarm list window.
    void OnAlarmEvent(unsigned channel, const AlarmEvent& event) override;

public:
    // The close box comes here, and Escape while disconnected: asks while recording, closes the
    // port, ends.
    void reject() override;
    // Enter ends nothing: the window has no default button.
    void accept() override {}

protected:
    // The frame and title bar count in the outer size, but a window manager puts them around
    // the window only after it is shown: the client area is sized again when they are known.
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter presses the push button that has the focus. Escape does nothing while connected:
    // a running monitor ends only through the close box, which asks while recording.
    void keyPressEvent(QKeyEvent* event) override;
    // An X window manager tells the frame through a property of the window, which reaches the
    // widget as no event of its own: after any native event the frame is checked again.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    // A double-click on the status line opens the alarm list (the line says alarms too).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateStatusBar();
    // Client size = outer size less the frame as far as it is known now (none before the
    // first show, none offscreen or without a window manager).
    void FitOuterSize();
    void PlaceStatusBar();
    // The panels' alarm frames, the list and its window as the core's alarms stand now (the
    // core also returns channels to normal without an event: at disconnect, for new limits).
    void ShowAlarms();
    // Keeps these choices in choicesFile, if there is one; a failure is said once.
    void RememberChoices(const RememberedChoices& choices);

    SystemClock clock_;
    StderrFrameTrace frameTrace_;  // with ZUZAVADI_DEBUG set
    BusSession session_;           // the window's one bus: index 0, the working directory's files
    MonitorCore& core_{session_.Core()};
    // Readable when the recording's rows written off this thread have come to the disk (made
    // after the core, gone before it).
    std::unique_ptr<QSocketNotifier> recordingWritten_;
    WindowTimers timers_;
    DialogUnits units_;
    QSize panelSize_;
    QSize outerSize_;
    bool fitQueued_ = false;
    std::array<ChannelPanel*, kMaxChannels> panels_{};
    std::vector<QPointer<TrendWindow>> trends_;
    PortComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    QCheckBox* saveDataBox_ = nullptr;
    QCheckBox* fixedAddressBox_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusPane_ = nullptr;
    std::unique_ptr<WindowSerialPort> serial_;
    std::unique_ptr<WindowPublisher> publisher_;
    // The alarms and the port for the publisher that runs, if any.
    PublisherFeed publisherFeed_{core_,
                                 [this] { return publisher_ ? publisher_->Current() : nullptr; }};
    AlarmList alarms_;
    AlarmListWindow* alarmListWindow_ = nullptr;          // a child window, made on first use
    BusStatisticsWindow* busStatisticsWindow_ = nullptr;  // the same
    MessageLog messages_;
    MessageLogWindow* messageLogWindow_ = nullptr;  // the same
    WallView* wallView_ = nullptr;                  // the same
    bool choicesFailureShown_ = false;
};

}  // namespace zuz::gui
