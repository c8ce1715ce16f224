// The wall-screen view: the panels in use alone, full-screen, drawn by the panels themselves
// scaled up to the screen with the proportions and places they have in the monitor window, so
// the digits read across a room. No controls: F11 or Escape closes it, and the monitor window,
// which the view never touches, is there as it was.
//
// Object name: "wallView". GUI thread only.
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

namespace zuz::gui {

class ChannelPanel;

inline constexpr const char* kWallViewMenuText = "全屏显示";
inline const QKeySequence kWallViewKey{Qt::Key_F11};
// Around the panels, as between them in the window (the grid's spacing), before scaling.
inline constexpr int kWallMargin = 12;

// How the panels' area of the window fits a screen: one scale for both directions, the area
// (with kWallMargin round it) centred.
struct WallFit {
    double scale = 1.0;
    QRect area;     // the panels' bounding rectangle in the window's client coordinates
    QPoint origin;  // where the area's top-left corner lands on the screen, margin included
    // Where a rectangle of the window's client area lands on the screen.
    QRect Map(const QRect& inWindow) const;
};
WallFit FitToScreen(const QRect& panelsArea, const QSize& screen);

class WallView : public QWidget {
    Q_OBJECT

public:
    // `panels` are the panels in use, children of `owner` (the monitor window); the view is a
    // window of its own over the owner's screen.
    WallView(std::vector<ChannelPanel*> panels, QWidget* owner);

    // Full-screen on the owner's screen.
    void Open();

    const WallFit& Fit() const { return fit_; }
    // Where panel `i` (of those given) is drawn: its client area, scaled.
    QRect PanelRect(std::size_t i) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The panel's client area in the owner's client coordinates.
    QRect ClientInOwner(const ChannelPanel& panel) const;

    std::vector<QPointer<ChannelPanel>> panels_;
    QWidget* owner_;
    WallFit fit_;
};

}  // namespace zuz::gui
