/*
 * Shows the given panels alone on a full-screen window, each drawn by the panel itself at the size
 * and place it has in the owner window, scaled up. On each resize, the panels' client rectangles
 * in the owner are united, and FitToScreen turns that area into one scale and a centring origin.
 * PanelRect maps a panel through that fit. paintEvent clears to black and lets each panel draw
 * into a clipped, translated and scaled painter. A panel's Repainted signal repaints only its own
 * rectangle, and F11 or Escape closes the view.
 */
#include "gui/wall_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "gui/channel_panel.h"

namespace zuz::gui {

// The offset from the area's corner and the margin are scaled, then shifted by origin. A panel at
// the area's top-left corner with scale 2.5 lands at origin + (30, 30).
QRect WallFit::Map(const QRect& inWindow) const {
    const QPointF from = QPointF(inWindow.topLeft() - area.topLeft()) * scale;
    const QPoint topLeft = origin + QPoint(int(std::lround(from.x() + kWallMargin * scale)),
                                           int(std::lround(from.y() + kWallMargin * scale)));
    return QRect(topLeft, QSize(int(std::lround(inWindow.width() * scale)),
                                int(std::lround(inWindow.height() * scale))));
}

// Example: a 600x400 area becomes 624x424 with its margin. On 1920x1080 the scale is min(3.077,
// 2.547) = 2.547, the used size is 1589x1080, and the origin is (165, 0). An empty screen keeps
// scale 1 and origin (0, 0).
WallFit FitToScreen(const QRect& panelsArea, const QSize& screen) {
    WallFit fit;
    fit.area = panelsArea;
    const QSize withMargin = panelsArea.size() + QSize(2 * kWallMargin, 2 * kWallMargin);
    if (withMargin.isEmpty() || screen.isEmpty()) return fit;
    fit.scale = std::min(double(screen.width()) / withMargin.width(),
                         double(screen.height()) / withMargin.height());
    const QSize used(int(std::lround(withMargin.width() * fit.scale)),
                     int(std::lround(withMargin.height() * fit.scale)));
    fit.origin = QPoint((screen.width() - used.width()) / 2, (screen.height() - used.height()) / 2);
    return fit;
}

WallView::WallView(std::vector<ChannelPanel*> panels, QWidget* owner)
    : QWidget(owner, Qt::Window), owner_(owner) {
    setObjectName("wallView");
    setWindowTitle(owner->windowTitle());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::BlankCursor);
    for (ChannelPanel* panel : panels) {
        panels_.emplace_back(panel);
        // Only the panel that changed is drawn again.
        const std::size_t i = panels_.size() - 1;
        // The index stays valid because panels_ never loses entries: a deleted panel only leaves a
        // null QPointer, which PanelRect turns into an empty rectangle.
        connect(panel, &ChannelPanel::Repainted, this, [this, i] {
            if (isVisible()) update(PanelRect(i));
        });
    }
}

QRect WallView::ClientInOwner(const ChannelPanel& panel) const {
    return panel.contentsRect().translated(panel.pos());
}

QRect WallView::PanelRect(std::size_t i) const {
    if (i >= panels_.size() || !panels_[i]) return {};
    return fit_.Map(ClientInOwner(*panels_[i]));
}

void WallView::Open() {
    // The geometry is set first so that showFullScreen fills the owner's screen rather than the
    // one the window would otherwise open on.
    if (const QScreen* screen = owner_->screen()) setGeometry(screen->geometry());
    showFullScreen();
    raise();
    activateWindow();
}

void WallView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QRect area;
    for (const QPointer<ChannelPanel>& panel : panels_)
        if (panel) area = area.united(ClientInOwner(*panel));
    // Until the first resize, fit_ is the default: scale 1 and origin (0, 0).
    fit_ = FitToScreen(area, size());
}

void WallView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        ChannelPanel* panel = panels_[i];
        const QRect target = PanelRect(i);
        // Panels outside the damaged region are not drawn.
        if (!panel || !target.intersects(event->rect())) continue;
        painter.save();
        painter.setClipRect(target);
        painter.translate(target.topLeft());
        // The scale comes after the translate, so the panel's own coordinates start at the
        // target's corner.
        painter.scale(fit_.scale, fit_.scale);
        // The panel's own drawing at its own size: the same texts, places, colours and marks.
        panel->DrawPanel(painter, panel->ClientRect());
        painter.restore();
    }
}

void WallView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11 || event->key() == Qt::Key_Escape) {
        close();
        // Focus goes back to the monitor window.
        owner_->activateWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zuz::gui
