// The window's icons, drawn at run time: the application icon, a red cross for "disconnected",
// a green tick for "connected", and the red cross in a ring for "connection lost" (still
// connected, nothing comes in until the user disconnects); and the red exclamation mark of an
// alarm, which marks alarm lines in the message log.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zuz::gui {

QIcon AppIcon();
QPixmap DisconnectedIcon(int size = 32);
QPixmap ConnectedIcon(int size = 32);
QPixmap LostIcon(int size = 32);
QPixmap AlarmMarkIcon(int size = 16);

}  // namespace zuz::gui
