/*
 * Implements the widget test helpers. They provide one QApplication made on first use, a window
 * initialised with a fixed channel count instead of the dialog, menu-entry lookup by text, a
 * clicker for buttons found by name or text, and a bounded event loop. ModalAnswerer polls every 5
 * ms for the active modal widget. Its timer fires inside the modal's nested event loop, so answers
 * run while the code under test is blocked. Each new modal gets the next answer in order, and any
 * modal beyond the answers is rejected or closed.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <cstdlib>

#include "gui/main_window.h"

namespace zuz::gui::test {

void EnsureApplication() {
    if (QApplication::instance()) return;
    // The platform must be chosen before the QApplication is constructed. A platform already set
    // in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because QApplication keeps references to argc and argv, which must stay
    // valid for its whole life.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
}

std::unique_ptr<MonitorWindow> MakeInitialisedWindow(unsigned channels,
                                                     std::vector<std::string> ports) {
    EnsureApplication();
    auto window = std::make_unique<MonitorWindow>();
    // Giving a count here makes OnInitDialog use it without showing the channel-count dialog.
    window->chooseChannelCount = [channels] { return channels; };
    window->listPorts = [ports] { return ports; };
    window->OnInitDialog();
    return window;
}

QAction* MenuEntry(MonitorWindow& window, const QPoint& at, QObject* owner, const QString& text) {
    for (QAction* action : window.ContextMenuActions(at, owner))
        if (action->text() == text) return action;
    return nullptr;
}

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers, std::function<QString()> statusProbe)
    : answers_(std::move(answers)), statusProbe_(std::move(statusProbe)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
}

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // An answered dialog can still be the visible active modal for a few ticks. Without this check
    // it would be recorded and answered twice.
    if (modal == last_) return;  // answered, still on its way out
    last_ = modal;
    SeenModal seen;
    seen.className = QString::fromUtf8(modal->metaObject()->className());
    seen.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
    if (statusProbe_) seen.status = statusProbe_();
    // The number of modals seen so far picks the answer, so the nth modal gets the nth answer.
    const std::size_t index = seen_.size();
    seen_.push_back(seen);
    if (index < answers_.size()) {
        answers_[index](modal);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

void ClickButton(QWidget* dialog, const QString& nameOrText) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->objectName() == nameOrText || b->text() == nameOrText) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << nameOrText.toStdString();
    // After a failed lookup the dialog is rejected anyway, so its modal loop ends instead of
    // waiting forever.
    if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
}

// Returns false once boundMs has passed without done being true. Each pass processes events for at
// most 10 ms.
bool ProcessUntil(const std::function<bool()>& done, int boundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace zuz::gui::test
