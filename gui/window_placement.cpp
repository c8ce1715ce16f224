#include "gui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zuz::gui {

namespace {

// The frame a window manager puts round a window that can be resized may be larger than the
// owner's (a handle along its bottom): once the window is shown and framed, a window whose real
// frame reaches beyond the screen is moved back onto it. Its first showing only: afterwards the
// user decides where it is.
class FrameOnScreenKeeper final : public QObject {
public:
    explicit FrameOnScreenKeeper(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            // The frame arrives from the window manager some time after the window is mapped.
            for (int ms : {0, 50, 150, 400, 1000, 3000})
                QTimer::singleShot(ms, this, [this] { MoveOntoScreen(); });
        }
        return false;
    }

private:
    void MoveOntoScreen() {
        QWindow* handle = window_->windowHandle();
        if (!handle || !window_->isVisible() || !handle->screen()) return;
        const QRect frame = handle->frameGeometry();
        const QRect available = handle->screen()->availableGeometry();
        if (available.contains(frame)) return;
        const QRect onScreen = PlaceOver(frame, frame.size(), available);
        if (onScreen.topLeft() != frame.topLeft()) window_->move(onScreen.topLeft());
    }

    QWidget* window_;
};

}  // namespace

QRect PlaceOver(const QRect& owner, const QSize& frame, const QRect& available) {
    const QSize size = frame.boundedTo(available.size());
    const QRect over = owner.isEmpty() ? available : owner;
    const int x = std::clamp(over.x() + (over.width() - size.width()) / 2, available.left(),
                             available.right() + 1 - size.width());
    const int y = std::clamp(over.y() + (over.height() - size.height()) / 2, available.top(),
                             available.bottom() + 1 - size.height());
    return QRect(QPoint(x, y), size);
}

void PlaceOverOwner(QWidget* window, const QWidget* owner) {
    QScreen* screen = nullptr;
    QRect ownerFrame;
    QMargins frame;  // what the window manager adds round a window's client area
    if (owner && owner->isVisible()) {
        ownerFrame = owner->frameGeometry();
        const QRect client = owner->geometry();
        frame =
            QMargins(client.left() - ownerFrame.left(), client.top() - ownerFrame.top(),
                     ownerFrame.right() - client.right(), ownerFrame.bottom() - client.bottom());
        screen = QGuiApplication::screenAt(ownerFrame.center());
        if (!screen) screen = owner->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Taken to be the owner's frame: the window manager is the same.
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect place = PlaceOver(ownerFrame, window->size() + extra, screen->availableGeometry());
    window->resize(place.size() - extra);
    window->move(place.topLeft());  // a window's position is its frame's
    new FrameOnScreenKeeper(window);
}

}  // namespace zuz::gui
