#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "gui/alarm_limits_dialog.h"
#include "gui/alarm_list_window.h"
#include "gui/bus_statistics_window.h"
#include "gui/channel_count_dialog.h"
#include "gui/channel_panel.h"
#include "gui/icons.h"
#include "gui/mark_texts.h"
#include "gui/message_log_window.h"
#include "gui/mqtt_dialog.h"
#include "gui/polling_choice.h"
#include "gui/port_combo_box.h"
#include "gui/qt_text.h"
#include "gui/remembered_choices.h"
#include "gui/settings_dialog.h"
#include "gui/trend_window.h"
#include "gui/wall_view.h"
#include "gui/window_placement.h"
#include "gui/window_serial_port.h"
#include "publish/publish_texts.h"
#include "storage/file_io.h"
#include "storage/storage_texts.h"

namespace zuz::gui {

namespace {

struct GridRow {
    unsigned channels;
    int columns, rows;
    int heightPanels, heightExtra;  // window height = heightPanels * H + heightExtra
};

// Window width is always columns * W + 12 * (columns + 2). The three-row windows are 5H + 60
// high, not 5H + 48: kept as the monitor has always been laid out.
constexpr GridRow kGrid[] = {
    {2, 2, 1, 3, 24},  {4, 2, 2, 4, 36},  {6, 3, 2, 4, 36},  {8, 3, 3, 5, 60},  {9, 3, 3, 5, 60},
    {10, 2, 5, 7, 72}, {12, 3, 4, 6, 60}, {15, 3, 5, 7, 72}, {16, 4, 4, 6, 60}, {20, 4, 5, 7, 72},
};

constexpr int kStatePixmapSize = 32;

// The baud list holds kBaudRates in order; with no entry selected the port runs at 9600.
unsigned BaudRateForEntry(int entry) {
    if (entry < 0 || entry >= int(std::size(kBaudRates))) return 9600;
    return kBaudRates[entry];
}

}  // namespace

PanelGrid GridFor(unsigned channelCount, QSize panel) {
    const GridRow* row = &kGrid[0];
    for (const GridRow& r : kGrid)
        if (r.channels == channelCount) row = &r;
    const int w = panel.width();
    const int h = panel.height();
    PanelGrid grid;
    grid.columns = row->columns;
    grid.rows = row->rows;
    grid.window =
        QSize(row->columns * w + 12 * (row->columns + 2), row->heightPanels * h + row->heightExtra);
    auto cell = [&](int c, int r) { return QPoint(12 + c * (w + 12), 3 * h / 2 + r * (h + 12)); };
    for (unsigned i = 0; i < row->channels; ++i) {
        int c = int(i) % row->columns;
        int r = int(i) / row->columns;
        // Eight channels: the last one skips the middle cell of the bottom row.
        if (row->channels == 8 && i == 7) c = 2;
        grid.cells.push_back(cell(c, r));
    }
    return grid;
}

MonitorWindow::MonitorWindow(QWidget* parent)
    : QDialog(parent),
      session_(*this, clock_),
      timers_(this, [this](unsigned id) { OnTimer(id); }) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("ZuzavadI4.0"));
    // Title bar with system menu and minimise box; no maximise box; fixed frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogFont(9));
    units_ = UnitsOf(font());
    serial_ = std::make_unique<WindowSerialPort>(*this);
    core_.SetPort(&serial_->Port());
    if (FrameTraceWanted(std::getenv(kFrameTraceVariable))) core_.SetFrameTrace(&frameTrace_);
    // A slow disk must not hold up the timers: rows are written and synced on a thread of
    // their own, and counted here once they are on the disk.
    if (const int fd = core_.StartRecordingThread(); fd >= 0) {
        recordingWritten_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(recordingWritten_.get(), &QSocketNotifier::activated, this,
                [this] { core_.OnRecordingWritten(); });
    }
    CreateControls();
}

MonitorWindow::~MonitorWindow() {
    timers_.StopAll();
    ClosePort();
    core_.RemoveSink(publisherFeed_);
    if (publisher_) core_.RemoveSink(*publisher_);
    // The panels outlive the core (Qt deletes children after the members): detach them first.
    for (const ChannelReading& reading : core_.Channels()) reading.AttachView(nullptr);
}

QWidget* MonitorWindow::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void MonitorWindow::CreateControls() {
    const DialogUnits& u = units_;
    setFixedSize(u.X(419), u.Y(208));

    // Panels first: panel 1008 is bound first, its template size gives W and H.
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        auto* panel = new ChannelPanel(core_.Channels()[i], this);
        panel->setObjectName(QString::number(IDC_FIRST_PANEL + int(i)));
        panel->setGeometry(u.Rect(0, 0, 120, 45));
        panels_[i] = panel;
        connect(panel, &ChannelPanel::DoubleClicked, this, [this, i] { OpenTrend(i); });
    }
    panelSize_ = panels_[0]->frameGeometry().size();

    auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
        w->setObjectName(QString::number(id));
        w->setGeometry(u.Rect(x, y, cx, cy));
    };

    portList_ = new PortComboBox(this);
    place(portList_, IDC_PORT_LIST, 11, 18, 48, 14);
    portList_->setAccessibleName(QStringLiteral("串口"));
    baudList_ = new QComboBox(this);
    place(baudList_, IDC_BAUD_LIST, 67, 18, 48, 14);
    baudList_->setAccessibleName(QStringLiteral("波特率"));
    for (unsigned rate : kBaudRates) baudList_->addItem(QString::number(rate));

    stateIcon_ = new QLabel(this);
    place(stateIcon_, IDC_STATE_ICON, 17, 42, 20, 20);
    stateIcon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto button = [&](int id, const char* text, int x, int y, int cx, int cy) {
        auto* b = new QPushButton(Q(text), this);
        place(b, id, x, y, cx, cy);
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setAccessibleName(Q(text));
        return b;
    };
    connectButton_ = button(IDC_CONNECT, "连接设备", 48, 44, 67, 14);
    settingsButton_ = button(IDC_SETTINGS, "设置", 138, 18, 50, 14);
    aboutButton_ = button(IDC_ABOUT, "关于", 138, 44, 50, 14);

    auto checkBox = [&](int id, const char* text, int x, int y) {
        auto* b = new QCheckBox(Q(text), this);
        place(b, id, x, y, 46, 10);
        b->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
        b->setAccessibleName(Q(text));
        return b;
    };
    saveDataBox_ = checkBox(IDC_SAVE_DATA, "保存数据", 198, 20);
    fixedAddressBox_ = checkBox(IDC_FIXED_ADDRESS, "固定地址", 198, 46);

    // Controls report clicks, as buttons do; programmatic changes of a box report nothing.
    connect(connectButton_, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(settingsButton_, &QPushButton::clicked, this, [this] { OnSettings(); });
    connect(aboutButton_, &QPushButton::clicked, this, [this] { OnAbout(); });
    connect(saveDataBox_, &QCheckBox::clicked, this, [this] { OnSaveData(); });
    connect(fixedAddressBox_, &QCheckBox::clicked, this, [this] { OnFixedAddress(); });
    // Keys of our own beside the monitor's controls, which take none.
    connect(new QShortcut(kMessageLogKey, this), &QShortcut::activated, this,
            [this] { OnMessageLog(); });
    connect(new QShortcut(kWallViewKey, this), &QShortcut::activated, this,
            [this] { OnWallView(); });

    ShowConnectionState(false);
}

void MonitorWindow::OnInitDialog() {
    UpdateData();
    setWindowIcon(AppIcon());
    const RememberedChoices remembered =
        choicesFile.empty() ? RememberedChoices{} : ReadRememberedChoices(choicesFile);
    if (chooseChannelCount) {
        SetChannelCount(chooseChannelCount());
    } else {
        ChannelCountDialog dialog(this);
        dialog.TickCount(remembered.channels);
        SetChannelCount(dialog.Run());
        // A cancelled dialog chose nothing to keep.
        if (dialog.result() == QDialog::Accepted)
            RememberChoices({.channels = ChannelCount(), .port = {}, .baudRate = 0});
    }
    if (!IsValidChannelCount(ChannelCount())) SetChannelCount(2);
    LayoutPanels();
    ListSerialPorts();
    if (const int entry = portList_->findText(Q(remembered.port));
        !remembered.port.empty() && entry >= 0)
        portList_->setCurrentIndex(entry);
    core_.ResetChannels(1);
    const unsigned baudRate = remembered.baudRate != 0 ? remembered.baudRate : kDefaultBaudRate;
    baudList_->setCurrentIndex(baudList_->findText(QString::number(baudRate)));
    CreateStatusBar();
    // Limits set in an earlier run (the alarm dialog keeps them in Settings.ini) hold from the
    // start, in scan mode too; the fixed-address load at connect takes them again.
    core_.LoadAlarmLimits();
    // The pace chosen in an earlier run (Polling.ini; none: the 50 ms schedule).
    core_.SetPollPace({.fast = FastPollingChosen(kPollingSettingsFile)});
    // Right-click anywhere on the panels (they pass the request on to the window).
    publisher_ = std::make_unique<WindowPublisher>([this](const std::string& t) { ShowStatus(t); });
    session_.AddSink(publisherFeed_);
    session_.AddSink(*publisher_);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addActions(ContextMenuActions(at, &menu));
        menu.exec(mapToGlobal(at));
    });
    // No MQTT.ini (the usual case) or one that cannot be read: nothing is published.
    std::string text;
    if (ReadWholeFile(kMqttSettingsFile, kMqttSettingsMaxBytes, text).ok())
        publisher_->Apply(publish::MqttSettingsFromText(text));
}

QList<QAction*> MonitorWindow::ContextMenuActions(const QPoint& at, QObject* parent) {
    QList<QAction*> actions;
    auto add = [&](const char* text, std::function<void()> run) {
        auto* action = new QAction(QString::fromUtf8(text), parent);
        connect(action, &QAction::triggered, this, std::move(run));
        actions.push_back(action);
        return action;
    };
    const int channel = PanelAt(at);
    // The trend is a panel's own too; an earlier recording opens from anywhere.
    add(kTrendMenuText, [this, channel] {
        if (channel >= 0) OpenTrend(unsigned(channel));
    })->setEnabled(channel >= 0);
    add(kOpenRecordingMenuText, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QString::fromUtf8(kOpenRecordingMenuText), QString(), "CSV (*.csv)");
        if (!path.isEmpty()) OpenRecordingWindow(this, path);
    });
    auto* separator = new QAction(parent);
    separator->setSeparator(true);
    actions.push_back(separator);
    add(kMqttMenuText, [this] { OnMqttSettings(); });
    // The limits are a panel's own: off the panels there is no channel to set them for.
    add(kAlarmLimitsMenuText, [this, channel] {
        if (channel >= 0) OnAlarmLimits(unsigned(channel));
    })->setEnabled(channel >= 0);
    add(kAlarmListMenuText, [this] { OnAlarmList(); });
    auto* pollingSeparator = new QAction(parent);
    pollingSeparator->setSeparator(true);
    actions.push_back(pollingSeparator);
    QAction* fast = add(kFastPollingMenuText, [] {});
    fast->setCheckable(true);
    fast->setChecked(core_.Pace().fast);
    connect(fast, &QAction::toggled, this, [this](bool on) { ChooseFastPolling(on); });
    add(kBusStatisticsMenuText, [this] { OnBusStatistics(); });
    add(kMessageLogMenuText, [this] { OnMessageLog(); })->setShortcut(kMessageLogKey);
    add(kWallViewMenuText, [this] { OnWallView(); })->setShortcut(kWallViewKey);
    return actions;
}

int MonitorWindow::PanelAt(const QPoint& at) const {
    for (unsigned i = 0; i < ChannelCount() && i < kMaxChannels; ++i)
        if (!panels_[i]->isHidden() && panels_[i]->geometry().contains(at)) return int(i);
    return -1;
}

void MonitorWindow::OnAlarmLimits(unsigned channel) {
    const ChannelReading& reading = core_.Channels()[channel];
    AlarmLimitsDialog dialog(channel + 1, reading.UnitText(), core_.Alarm(channel).Limits(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    core_.StoreAlarmLimits(channel, dialog.Limits());
    ShowAlarms();
}

void MonitorWindow::OnAlarmList() {
    if (!alarmListWindow_) {
        alarmListWindow_ = new AlarmListWindow(
            alarms_,
            [this](unsigned channel) {
                core_.AcknowledgeAlarm(channel);
                ShowAlarms();
            },
            this);
        PlaceOverOwner(alarmListWindow_, this);
    }
    alarmListWindow_->Refresh();
    alarmListWindow_->show();
    alarmListWindow_->raise();
    alarmListWindow_->activateWindow();
}

void MonitorWindow::OnAlarmEvent(unsigned channel, const AlarmEvent& event) {
    alarms_.OnEvent(channel, event, core_.Channels()[channel].UnitText());
    ShowAlarms();
    publisherFeed_.OnAlarmEvent(channel, event);
}

void MonitorWindow::ShowAlarms() {
    for (unsigned i = 0; i < kMaxChannels; ++i) panels_[i]->SetAlarmShown(core_.Alarm(i).Shown());
    alarms_.Reconcile([this](unsigned channel) { return core_.Alarm(channel).Shown(); });
    if (alarmListWindow_) alarmListWindow_->Refresh();
}

TrendWindow* MonitorWindow::OpenTrend(unsigned channel) {
    if (channel >= ChannelCount()) return nullptr;
    // One live trend per channel: a second request brings it to the front.
    for (const QPointer<TrendWindow>& w : trends_) {
        if (w && w->Channel() == channel && w->Source().IsLive()) {
            w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    }
    std::erase_if(trends_, [](const QPointer<TrendWindow>& w) { return w.isNull(); });
    auto source = std::make_unique<LiveTrendSource>(
        core_, [this] { return std::size_t(ChannelCount()); },
        [] { return QDateTime::currentMSecsSinceEpoch(); });
    auto* window = new TrendWindow(std::move(source), channel, this);
    trends_.emplace_back(window);
    PlaceOverOwner(window, this);
    window->show();
    return window;
}

void MonitorWindow::OnBusStatistics() {
    if (!busStatisticsWindow_) {
        busStatisticsWindow_ =
            new BusStatisticsWindow([this] { return session_.Statistics(); }, this);
        PlaceOverOwner(busStatisticsWindow_, this);
    }
    busStatisticsWindow_->show();
    busStatisticsWindow_->raise();
    busStatisticsWindow_->activateWindow();
}

void MonitorWindow::OnMessageLog() {
    if (!messageLogWindow_) {
        messageLogWindow_ = new MessageLogWindow(messages_, this);
        PlaceOverOwner(messageLogWindow_, this);
    }
    messageLogWindow_->show();
    messageLogWindow_->raise();
    messageLogWindow_->activateWindow();
}

void MonitorWindow::OnWallView() {
    // F11 goes back too, whichever window has it.
    if (wallView_ && wallView_->isVisible()) {
        wallView_->close();
        return;
    }
    if (!wallView_) {
        std::vector<ChannelPanel*> inUse(panels_.begin(), panels_.begin() + ChannelCount());
        wallView_ = new WallView(std::move(inUse), this);
    }
    wallView_->Open();
}

void MonitorWindow::ChooseFastPolling(bool fast) {
    core_.SetPollPace({.fast = fast});
    if (const FileReplaceResult stored = StoreFastPolling(kPollingSettingsFile, fast); !stored.ok())
        ShowStatus(PollingNotSavedText(kPollingSettingsFile, stored));
}

void MonitorWindow::OnMqttSettings() {
    if (!publisher_) return;
    MqttDialog dialog(publisher_->Settings(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const publish::MqttSettings settings = dialog.Settings();
    if (const FileReplaceResult stored =
            ReplaceFile(kMqttSettingsFile, publish::MqttSettingsText(settings));
        !stored.ok())
        ShowStatus(
            publish::SettingsNotSavedText(FileReplaceFailureText(kMqttSettingsFile, stored)));
    publisher_->Apply(settings);
}

void MonitorWindow::LayoutPanels() {
    const PanelGrid grid = GridFor(ChannelCount(), panelSize_);
    outerSize_ = grid.window;
    FitOuterSize();
    for (unsigned i = 1; i < kMaxChannels; ++i) panels_[i]->hide();
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        panels_[i]->setGeometry(QRect(grid.cells[i], panelSize_));
        panels_[i]->show();
    }
}

void MonitorWindow::FitOuterSize() {
    if (outerSize_.isEmpty()) return;  // not laid out yet
    // The platform window's margins, asked afresh: the widget keeps the first margins it saw,
    // and while a window manager takes the window over they can be nonsense for a moment
    // (smaller than none, or larger than the window). Keep the size until they make sense.
    const QWindow* handle = windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (frame.width() < 0 || frame.height() < 0 || frame.width() >= outerSize_.width() ||
        frame.height() >= outerSize_.height())
        return;
    const QSize client = outerSize_ - frame;
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

void MonitorWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitOuterSize();
}

void MonitorWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // A window manager that frames the window moves the client area into the frame.
    FitOuterSize();
}

bool MonitorWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Checked once Qt has handled the event (and learnt the frame from it); one check per turn
    // of the event loop, however many events arrive.
    if (!fitQueued_) {
        fitQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitQueued_ = false;
                FitOuterSize();
            },
            Qt::QueuedConnection);
    }
    return QDialog::nativeEvent(eventType, message, result);
}

bool MonitorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusPane_ && event->type() == QEvent::MouseButtonDblClick) {
        OnAlarmList();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MonitorWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A focused push button leaves Enter to its dialog unless it is a default button,
            // and this window has none.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget());
                button && button->isEnabled()) {
                button->click();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (core_.Connected()) return;
            break;
        default:
            break;
    }
    QDialog::keyPressEvent(event);
}

void MonitorWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceStatusBar();
}

void MonitorWindow::PlaceStatusBar() {
    if (!statusBar_) return;
    // The pane is as wide as the window allows: the outer width, less a frame if there is one.
    statusPane_->setMinimumWidth(std::min(outerSize_.width(), width()));
    const int h = statusBar_->sizeHint().height();
    statusBar_->setGeometry(0, height() - h, width(), h);
}

void MonitorWindow::CreateStatusBar() {
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QString::number(IDC_STATUS_BAR));
    statusBar_->setSizeGripEnabled(false);
    statusPane_ = new QLabel(statusBar_);
    statusPane_->setObjectName(QString::number(IDC_STATUS_PANE));
    statusPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPane_->installEventFilter(this);
    statusBar_->addWidget(statusPane_, 1);
    QPalette palette = statusBar_->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(QRgb(kStatusBarBackground)));
    statusBar_->setPalette(palette);
    statusBar_->setAutoFillBackground(true);
    PlaceStatusBar();
    statusBar_->show();
}

void MonitorWindow::UpdateData() {
    core_.SetPortName(portList_->currentIndex() >= 0 ? portList_->currentText().toStdString()
                                                     : std::string());
}

void MonitorWindow::ListSerialPorts() {
    portList_->clear();
    std::vector<std::string> names;
    if (listPorts) {
        names = listPorts();
    } else {
        names = SystemSerialPorts();
    }
    for (const std::string& name : names) portList_->addItem(Q(name));
    if (portList_->count() > 0) portList_->setCurrentIndex(0);
}

void MonitorWindow::OnConnect() {
    UpdateData();
    const bool wasConnected = core_.Connected();
    const unsigned baudRate = BaudRateForEntry(baudList_->currentIndex());
    core_.ToggleConnection(baudRate);
    if (!wasConnected && core_.Connected())
        RememberChoices({.channels = 0, .port = core_.PortName(), .baudRate = baudRate});
}

void MonitorWindow::RememberChoices(const RememberedChoices& choices) {
    if (choicesFile.empty()) return;
    if (const FileReplaceResult stored = StoreRememberedChoices(choicesFile, choices);
        stored.ok()) {
        choicesFailureShown_ = false;
    } else if (!choicesFailureShown_) {
        choicesFailureShown_ = true;
        ShowStatus(ChoicesNotSavedText(choicesFile, stored));
    }
}

void MonitorWindow::OnSettings() {
    if (runSettingsDialog) {
        runSettingsDialog(*this);
    } else {
        RunConfigDialog(this, core_);
    }
}

// The About button is there and does nothing: the monitor has no about box (the version is
// what `zuzavadi --version` prints).
void MonitorWindow::OnAbout() {}

void MonitorWindow::OnSaveData() {
    UpdateData();
    core_.ToggleRecording(saveDataBox_->isChecked());
}

void MonitorWindow::OnFixedAddress() {
    const bool ticked = fixedAddressBox_->isChecked();
    // A missing settings file has been reported (status line, message box) by the time this
    // returns; the box then goes back to unticked.
    const bool mode = core_.SetFixedAddressBox(ticked);
    if (ticked && !mode) fixedAddressBox_->setChecked(false);
}

void MonitorWindow::OnPortEvent(const PortEvent& event) {
    core_.OnPortEvent(event);
}

void MonitorWindow::OnTimer(unsigned id) {
    // A late-running window finds a tick and the notification of bytes that came before it due
    // together, and Qt runs the tick first; the bus cycle reads those bytes before the tick's
    // request goes out, so they still go to the channel they answered.
    session_.OnTimer(id);
}

void MonitorWindow::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    if (icon == MessageIcon::Warning) qicon = QMessageBox::Warning;
    if (icon == MessageIcon::Information) qicon = QMessageBox::Information;
    QMessageBox box(qicon, Q(caption), Q(text), QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void MonitorWindow::ShowStatus(const StatusReport& report) {
    std::string line = FormatStatusLine(report.time, report.text);
    ShowStatusLine(line);
    messages_.Add(report, std::move(line));
    if (messageLogWindow_) messageLogWindow_->OnLinesAdded();
}

void MonitorWindow::ShowStatusLine(const std::string& line) {
    if (!statusPane_) return;  // no status bar: the line goes nowhere
    const QString text = Q(line);
    statusPane_->setText(text);
    statusPane_->setAccessibleName(text);
    // A line longer than the pane (a long port name) can still be read whole.
    statusPane_->setToolTip(text);
    statusPane_->update();  // drawn with the next paint, not at once at every status line
}

long MonitorWindow::OpenPort(const std::string& portName) {
    return serial_->Open(portName);
}

std::string MonitorWindow::PortErrorText(long error) const {
    return serial_->ErrorText(error);
}

void MonitorWindow::SetupPort(unsigned baudRate) {
    serial_->Setup(baudRate);
}

void MonitorWindow::ClosePort() {
    if (serial_) serial_->Close();
}

void MonitorWindow::ShowConnectionState(bool connected) {
    stateIcon_->setPixmap(connected ? ConnectedIcon(kStatePixmapSize)
                                    : DisconnectedIcon(kStatePixmapSize));
    stateIcon_->setAccessibleName(connected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    stateIcon_->setToolTip(Q(connected ? kConnectedTip : kDisconnectedTip));
    const QString text = connected ? QStringLiteral("断开设备") : QStringLiteral("连接设备");
    connectButton_->setText(text);
    connectButton_->setAccessibleName(text);
    settingsButton_->setEnabled(!connected);
    fixedAddressBox_->setEnabled(!connected);
    // A disconnect returns every alarm to normal without events.
    ShowAlarms();
}

void MonitorWindow::SetSaveDataBox(bool ticked) {
    saveDataBox_->setChecked(ticked);
}

void MonitorWindow::OnPortLost() {
    // The panels keep their readings, which the core has made stale (grey): what the window
    // shows and records of a channel after a loss is decided there, for the logger alike.
    stateIcon_->setPixmap(LostIcon(kStatePixmapSize));
    stateIcon_->setAccessibleName(QStringLiteral("连接丢失"));
    stateIcon_->setToolTip(Q(kLostTip));
}

void MonitorWindow::reject() {
    if (saveDataBox_->isChecked()) {
        QMessageBox box(QMessageBox::NoIcon, Q(kCloseCaption), Q(kCloseQuestion),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        if (box.exec() != QMessageBox::Ok) return;  // the window stays, the recording goes on
    }
    if (core_.Connected()) ClosePort();
    timers_.StopAll();
    QDialog::reject();
}

}  // namespace zuz::gui
