/*
 * Draws the window's icons at run time on transparent square pixmaps. Every coordinate and pen
 * width is a fraction of the side length s, so each icon scales to any size. AppIcon collects the
 * application picture at four sizes into one QIcon.
 */
#include "gui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace zuz::gui {
namespace {

// Starts every icon from a fully transparent square, so only the strokes drawn afterwards show.
QPixmap Blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A dark panel with a cyan reading and the marker star: the monitor in miniature.
QPixmap AppPixmap(int size) {
    // The rounded panel is inset by s/16, the same as its pen width, so the stroke stays inside
    // the pixmap. At size 32 the rectangle runs from 2 to 30 and its 2-pixel pen reaches 1 and 31.
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0, 120, 120), s / 16));
    p.setBrush(QColor(42, 42, 42));
    p.drawRoundedRect(QRectF(s / 16, s / 16, s * 14 / 16, s * 14 / 16), s / 8, s / 8);
    QPainterPath wave;
    wave.moveTo(s * 0.18, s * 0.62);
    wave.cubicTo(s * 0.35, s * 0.10, s * 0.50, s * 0.95, s * 0.82, s * 0.38);
    p.setPen(QPen(QColor(0, 190, 190), s / 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    // Four pixmaps are added so QIcon can pick the closest size instead of scaling a single one.
    for (int size : {16, 32, 48, 64}) icon.addPixmap(AppPixmap(size));
    return icon;
}

QPixmap DisconnectedIcon(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The pen is s/6 wide with round caps. At the default size of 32 that is about 5.3 pixels.
    p.setPen(QPen(QColor(210, 30, 30), s / 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.78));
    p.drawLine(QPointF(s * 0.78, s * 0.22), QPointF(s * 0.22, s * 0.78));
    return pixmap;
}

QPixmap LostIcon(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor red(210, 30, 30);
    p.setPen(QPen(red, s / 12));
    p.setBrush(Qt::NoBrush);
    // The ring is drawn with no brush, so the inside stays transparent except for the cross.
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setPen(QPen(red, s / 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
    p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    return pixmap;
}

QPixmap AlarmMarkIcon(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    p.setPen(QPen(Qt::white, s / 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.5, s * 0.22), QPointF(s * 0.5, s * 0.56));
    // The round cap and the s/7 pen turn the single point into the dot of the exclamation mark.
    p.drawPoint(QPointF(s * 0.5, s * 0.76));
    return pixmap;
}

QPixmap ConnectedIcon(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Round joins keep the corner of the tick smooth at its bend at (0.42, 0.76).
    p.setPen(QPen(QColor(30, 160, 40), s / 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(s * 0.18, s * 0.52);
    tick.lineTo(s * 0.42, s * 0.76);
    tick.lineTo(s * 0.84, s * 0.24);
    p.drawPath(tick);
    return pixmap;
}

}  // namespace zuz::gui
