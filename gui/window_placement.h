// Where our own windows (a trend, the alarm list) open: over the window that opens them and
// wholly on that window's screen, whatever the screen's size. Left to the window manager, a
// 900x520 trend opened from a window low on a 1280x800 screen hung partly below its edge.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace zuz::gui {

// The frame rectangle of a new window whose frame is `frame` in size: centred over `owner` (the
// owner's frame; an empty one: the middle of `available`), then moved, and shrunk where it is
// larger, so that it lies wholly within `available`.
QRect PlaceOver(const QRect& owner, const QSize& frame, const QRect& available);

// Moves `window` (a window of its own, not shown yet, at the size it wants) to open over
// `owner` on the owner's screen, and makes it smaller where that screen is too small for it.
// The frame the window manager adds is taken to be the owner's.
void PlaceOverOwner(QWidget* window, const QWidget* owner);

}  // namespace zuz::gui
