// The panel of one channel: dark background, title line, unit, value in large bold figures and
// the blinking activity marker. It only draws the texts of its ChannelReading; it formats
// nothing. Every paint goes through an off-screen picture (OffscreenCanvas) that reaches the screen
// in one draw, and the background is never erased first, so frequent repaints do not flicker.
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QRect>

#include "reading/channel_reading.h"

namespace zuz::gui {

// Colours of the panel (red, green, blue).
inline const QColor kPanelBackground{42, 42, 42};
inline const QColor kPanelTitleColour{0, 190, 190};
inline const QColor kPanelUnitColour{0, 190, 190};
inline const QColor kPanelValueColour{190, 190, 190};
// A stale value (its instrument has stopped answering, or the port is lost): the same text,
// dimmed towards the background, so an old reading is not taken for a live one.
inline const QColor kPanelStaleValueColour{100, 100, 100};
inline const QColor kPanelMarkerColour{0, 190, 190};
// A channel in alarm: a frame of this colour round the edge of the client area, where the panel
// draws nothing but its background, so the texts stay exactly where and as they are.
inline const QColor kPanelAlarmColour{230, 30, 30};
inline constexpr int kPanelAlarmFrameWidth = 3;

// The face names the panel fonts ask for, then installed faces that fontconfig cannot alias to
// them: a Latin face first (WenQuanYi Micro Hei claims "℃" but draws it empty), then the CJK
// face for Chinese remarks.
inline constexpr const char* kPanelFace = "微软雅黑";
inline constexpr const char* kPanelValueFace =
    " 微软雅黑";  // the value font's name has a leading blank
inline constexpr const char* kPanelFallbackFace = "宋体";
inline constexpr const char* kInstalledLatinFace = "DejaVu Sans";
inline constexpr const char* kInstalledCjkFace = "WenQuanYi Micro Hei";

// A point font as the panel makes it: the character height of `tenths` tenths of a point at the
// screen's logical resolution, rounded to whole pixels.
QFont MakePointFont(int tenths);
// The value font: bold, with a cell height (ascent + descent) of `cellHeight` pixels.
QFont MakeCellHeightFont(int cellHeight);

// An off-screen picture of `rect` (in the target's coordinates). Drawing into Painter() at the
// target's coordinates lands in the picture; the destructor puts it on the target in one draw.
class OffscreenCanvas {
public:
    OffscreenCanvas(QPainter& target, const QRect& rect);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    QPainter& Painter() { return painter_; }

private:
    QPixmap m_bitmap;
    QPainter* m_pDC;  // not owned
    QRect m_rect;
    QPainter painter_;
};

class ChannelPanel : public QFrame, public IPanelView {
    Q_OBJECT

public:
    // `reading` must outlive the panel or be detached first (AttachView(nullptr)).
    explicit ChannelPanel(const ChannelReading& reading, QWidget* parent = nullptr);
    ~ChannelPanel() override;

    const ChannelReading& Reading() const { return reading_; }

    // IPanelView: the reading changed; repaint the whole panel and refresh the accessible texts.
    void Repaint() override;

    // The alarm frame: shown while the channel's alarm is active or waits for its
    // acknowledgement (the window follows the core's alarm events).
    void SetAlarmShown(bool shown);
    bool AlarmShown() const { return alarmShown_; }

    // The five rectangles for a client area of `client` (left and top 0).
    void CalcLayout(const QRect& client);
    // Draws the whole panel into `dc`, in client coordinates of `client`.
    void DrawPanel(QPainter& dc, const QRect& client);
    // What the mark at `at` (widget coordinates) means, as its tooltip says it; empty where
    // there is nothing to explain. The red frame of an alarm is explained anywhere on the panel
    // but the other marks.
    QString ToolTipAt(const QPoint& at);

    // One paint: layout, drawing into an OffscreenCanvas, one blit onto `target` (widget
    // coordinates).
    void OnPaint(QPainter& target);

    // Client area: the inside of the sunken border, with left and top 0.
    QRect ClientRect() const { return QRect(QPoint(0, 0), contentsRect().size()); }

    const QRect& ClientRectLaidOut() const { return m_rcClient; }
    const QRect& TitleRect() const { return m_rcTitle; }
    const QRect& UnitRect() const { return m_rcUnit; }
    const QRect& ValueRect() const { return m_rcValue; }
    const QRect& MarkerRect() const { return m_rcMarker; }
    const QFont& TitleFont() const { return m_fontTitle; }
    const QFont& UnitFont() const { return m_fontUnit; }
    const QFont& MarkerFont() const { return m_fontMarker; }
    const QFont& ValueFont() const { return m_fontValue; }

signals:
    // A double click on the panel (the window opens the channel's trend).
    void DoubleClicked();
    // The panel asked for a repaint: its reading or its alarm frame changed (the wall-screen
    // view draws it too).
    void Repainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Tooltips: ToolTipAt.
    bool event(QEvent* event) override;

private:
    void UpdateAccessibleTexts();

    const ChannelReading& reading_;
    bool alarmShown_ = false;
    QRect m_rcClient;
    QRect m_rcTitle;
    QRect m_rcUnit;
    QRect m_rcValue;
    QRect m_rcMarker;
    QFont m_fontTitle;
    QFont m_fontUnit;
    QFont m_fontMarker;
    QFont m_fontValue;
};

}  // namespace zuz::gui
