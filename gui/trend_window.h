// The trend of a channel: its history over time (QCustomPlot), the time axis in local time and
// the value axis in the channel's unit and title. Every frame is decimated to the plot's pixel
// columns (first/min/max/last per column), so a week costs what the pixels cost.
//
// - Live (the monitor's channels): the view follows the present until the user zooms or pans
//   away; then it stays where they left it, and End brings it back.
// - Mouse: the wheel zooms the time axis around the pointer, dragging pans it.
// - Keys: + and - zoom, Left and Right pan by a quarter of the view, Home shows all the data,
//   End goes back to the latest data (live: follows the present again).
// - min/max/mean/last over the visible span, per channel shown, under the plot.
// - Other channels of the same unit can be overlaid (叠加); the view exports to PNG and its
//   visible data to CSV (GB18030, as the recording: one row per pixel column, each channel's
//   min, max and mean).
// - 打开记录... reads an earlier recording off the GUI thread into a trend window of its own.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/recording_load.h"
#include "gui/trend_source.h"
#include "storage/file_io.h"

class QCustomPlot;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace zuz::gui {

class RecordingLoader;

// Texts of the trend window (menus, buttons, messages): ours, listed in README.
inline constexpr const char* kTrendMenuText = "趋势图...";
inline constexpr const char* kOpenRecordingMenuText = "打开记录...";
inline constexpr const char* kTrendTitle = "趋势";
inline constexpr const char* kOverlayText = "叠加";
inline constexpr const char* kExportImageText = "导出图片...";
inline constexpr const char* kExportDataText = "导出数据...";
inline constexpr const char* kReadingRecordingText = "正在读取记录文件...";
inline constexpr const char* kCancelText = "取消";
inline constexpr const char* kRecordingReadFailedText = "读取记录文件失败: ";  // PATH (REASON)
inline constexpr const char* kRecordingEmptyText = "记录文件中没有数据: ";     // PATH
// Under a recording's trend: what the file held that is not drawn (only the parts that apply).
inline constexpr const char* kLeftOutText = "未画出: ";                 // PARTS, joined by "，"
inline constexpr const char* kLinesSkippedText = "无法识别的行 %1 行";  // no time stamp, too long
inline constexpr const char* kRowsDamagedText = "损坏的行 %1 行";       // a quote left open
inline constexpr const char* kFieldsInvalidText = "无效的数值 %1 个";
inline constexpr const char* kRowsOutsideText = "所示时段以外的行 %1 行";  // beyond the kept month
inline constexpr const char* kLastLineCutText = "末行不完整";

class TrendWindow : public QWidget {
    Q_OBJECT

public:
    // Shows `channel` of `source` (a window of its own, deleted when closed).
    TrendWindow(std::unique_ptr<TrendSource> source, std::size_t channel,
                QWidget* parent = nullptr);
    ~TrendWindow() override;

    const TrendSource& Source() const { return *source_; }
    std::size_t Channel() const { return channel_; }
    void SetChannel(std::size_t channel);
    // Channels drawn besides the main one.
    const std::vector<std::size_t>& Overlays() const { return overlays_; }
    void SetOverlay(std::size_t channel, bool shown);
    // Channels that may be overlaid: the others of the same unit that have data.
    std::vector<std::size_t> OverlayCandidates() const;

    // The visible span, ms since the epoch; following: the live end is kept in view.
    std::int64_t FromMs() const { return fromMs_; }
    std::int64_t ToMs() const { return toMs_; }
    bool Following() const { return following_; }
    void ShowSpan(std::int64_t fromMs, std::int64_t toMs);  // stops following
    void FollowLatest();
    void ShowAll();
    void Zoom(double factor);   // < 1 zooms in, around the middle (or the end while following)
    void Pan(double fraction);  // of the visible span; negative goes back in time

    // Draws again from the source (new live data, a changed span or channel).
    void Redraw();
    // Once a second for a live source: the view moves on with the present while following, and
    // new readings are drawn.
    void OnLiveTick();
    QCustomPlot* Plot() const { return plot_; }
    QString StatsText() const;
    // A line under the figures (a recording's: what was not drawn); empty hides it.
    void SetNote(const QString& text);
    QString Note() const;
    QString ValueAxisLabel() const;

    bool ExportPng(const QString& path);
    FileReplaceResult ExportCsv(const QString& path);
    // The CSV text of the visible span (UTF-8; ExportCsv writes it as GB18030).
    std::string VisibleCsv() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void FillChannelList();
    void RebuildOverlayMenu();
    void OnUserRangeChanged();
    void OnOpenRecording();
    void OnExportImage();
    void OnExportData();
    std::size_t Columns() const;
    void UpdateTitle();

    std::unique_ptr<TrendSource> source_;
    std::size_t channel_;
    std::vector<std::size_t> overlays_;
    std::int64_t fromMs_ = 0, toMs_ = 0;
    bool following_ = false;
    bool settingRange_ = false;  // the plot's range is being set by us, not the user

    QCustomPlot* plot_ = nullptr;
    QComboBox* channelList_ = nullptr;
    QToolButton* overlayButton_ = nullptr;
    QMenu* overlayMenu_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* note_ = nullptr;
    QTimer* liveTimer_ = nullptr;
};

// What a recording held that its trend does not draw, as kLeftOutText says it; empty when nothing.
QString LeftOutNote(const LoadedRecording& recording);

// Reads the recording at `path` off the GUI thread, with a progress dialog over `parent` that
// can cancel it, then shows it in a trend window of its own (a child window of `parent`),
// which `opened` gets. A file that cannot be read is said in a message box that does not wait.
// Returns the loader, whose Finished comes after `opened`.
RecordingLoader* OpenRecordingWindow(QWidget* parent, const QString& path,
                                     std::function<void(TrendWindow*)> opened = {},
                                     std::size_t pieceBytes = std::size_t(1) << 20);

}  // namespace zuz::gui
