/*
 * Tests the start-up dialog that picks the channel count, and the parsing of screenshot-run
 * arguments. The dialog's ten radio buttons are named 1010 to 1019, one per entry, and OK and
 * Cancel are named "1" and "2". The dialog tests run the dialog modally, either through Run or
 * through the window's OnInitDialog. A ModalAnswerer, whose timer fires inside the dialog's own
 * event loop, clicks or types the case's input while the call is blocked. The argument tests check
 * that accepted runs carry their channel count, that refused ones name the reason, and that
 * refused runs leave the count at 0.
 */
#include "gui/channel_count_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui/channel_panel.h"
#include "gui/main_window.h"
#include "gui/monitor_application.h"
#include "gui_test_support.h"

namespace zuz::gui {
namespace {

using test::ClickButton;
using test::EnsureApplication;
using test::ModalAnswerer;

TEST(StartDialog, EntryToChannelCount) {
    // Entries 0 to 9 map in order onto the ten counts, e.g. entry 4 gives 9. Out-of-range entries
    // such as -1 and 10 fall back to 2, the same count as the first entry.
    const std::pair<int, unsigned> cases[] = {{0, 2},  {1, 4},  {2, 6},  {3, 8},  {4, 9},  {5, 10},
                                              {6, 12}, {7, 15}, {8, 16}, {9, 20}, {-1, 2}, {10, 2}};
    for (auto [entry, count] : cases) EXPECT_EQ(ChannelCountForEntry(entry), count) << entry;
}

TEST(StartDialog, TemplateControls) {
    EnsureApplication();
    MonitorWindow window;
    ChannelCountDialog dialog(&window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    const char* texts[] = {"2 x 通道",  "4 x 通道",  "6 x 通道",  "8 x 通道",  "9 x 通道",
                           "10 x 通道", "12 x 通道", "15 x 通道", "16 x 通道", "20 x 通道"};
    for (int i = 0; i < 10; ++i) {
        // Entry i is found by the object name 1010 + i, so entry 0 is "1010" and entry 9 is
        // "1019". Only entry 0 starts ticked.
        auto* radio = dialog.findChild<QRadioButton*>(QString::number(1010 + i));
        ASSERT_NE(radio, nullptr) << i;
        EXPECT_EQ(radio->text(), QString::fromUtf8(texts[i]));
        EXPECT_EQ(radio->isChecked(), i == 0) << "the first entry is ticked on opening";
    }
    // OK and Cancel are looked up by object name, not by their Chinese texts, which are checked
    // separately below.
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    // Ticking one unticks the others.
    dialog.Radio(9)->click();
    dialog.Radio(3)->click();
    int ticked = 0;
    for (int i = 0; i < 10; ++i) ticked += dialog.Radio(i)->isChecked();
    EXPECT_EQ(ticked, 1);
    EXPECT_TRUE(dialog.Radio(3)->isChecked());
}

// Each way of ending the dialog gives a count: Run returns it, and the window that runs the
// dialog during its initialisation lays its panels out for it.
TEST(StartDialog, HowTheDialogEndsDecidesTheChannelCount) {
    // One way of ending the dialog: an optional entry to tick first, the closing action, and the
    // count that must result.
    struct Case {
        const char* name;
        int tick;  // entry clicked first, -1 for none
        std::function<void(QDialog*)> end;
        unsigned channels;
    };
    // Each helper returns an answer closure that captures its id or key by value, so it stays
    // valid after the helper returns.
    auto click = [](const char* id) {
        return [id](QDialog* d) { ClickButton(d, QString::fromUtf8(id)); };
    };
    auto key = [](Qt::Key k) { return [k](QDialog* d) { QTest::keyClick(d, k); }; };
    // Only OK, Return and keypad Enter take the ticked entry. Cancel, Escape and the close box all
    // give 2, even after 20 was ticked.
    const Case cases[] = {
        {"OK untouched", -1, click("1"), 2},
        {"20 then OK", 9, click("1"), 20},
        {"9 then OK", 4, click("1"), 9},
        {"20 then Enter", 9, key(Qt::Key_Return), 20},
        {"8 then keypad Enter", 3, key(Qt::Key_Enter), 8},
        {"20 then Cancel", 9, click("2"), 2},
        {"20 then Escape", 9, key(Qt::Key_Escape), 2},
        {"20 then close box", 9, [](QDialog* d) { d->close(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnsureApplication();
        // This runs from the answerer's timer while the dialog is modal. The ASSERT inside returns
        // only from this lambda, not from the test.
        auto answer = [&c](QWidget* modal) {
            auto* dialog = qobject_cast<ChannelCountDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (c.tick >= 0) dialog->Radio(c.tick)->click();
            c.end(dialog);
        };
        {
            // This block closes before the window's answerer is made, so this answerer's timer has
            // stopped by then. If both answerers were alive, both would answer the window's
            // dialog.
            ChannelCountDialog dialog;
            ModalAnswerer answerer({answer});
            EXPECT_EQ(dialog.Run(), c.channels);
            EXPECT_EQ(dialog.ChannelCount(), c.channels);
            ASSERT_EQ(answerer.Seen().size(), 1u);
        }
        // Only listPorts is set, so the window's initialisation runs the channel-count dialog. The
        // answerer confirms that it saw exactly one modal.
        MonitorWindow window;
        window.listPorts = [] { return std::vector<std::string>{}; };
        ModalAnswerer answerer({answer});
        window.OnInitDialog();
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(window.ChannelCount(), c.channels);
        // Panels at index count and above are hidden. For example, with 9 channels, panels 0 to 8
        // are shown and the rest are hidden.
        for (unsigned i = 0; i < kMaxChannels; ++i)
            EXPECT_EQ(window.Panel(i)->isHidden(), i >= c.channels) << i;
    }
}

TEST(StartUp, ScreenshotRunArguments) {
    struct Case {
        QStringList args;
        bool accepted;
        unsigned channels;
    };
    // args[0] is the program name, as in a real argv.
    const QString p = QStringLiteral("zuzavadi");
    // The refused cases are: a count that is not in the list (7), a missing port, a port with no
    // value, a count that is not a number, and an unknown option. Each is refused and leaves
    // channels at 0.
    const Case cases[] = {
        {{p}, false, 0},
        {{p, "--screenshot", "a.png", "--channels", "20", "--port", "/dev/pts/3"}, true, 20},
        {{p, "--port", "/dev/pts/3", "--channels", "4", "--screenshot", "a.png", "--after-ms",
          "100"},
         true,
         4},
        {{p, "--screenshot", "a.png", "--channels", "2", "--port", "/dev/pts/3", "--alarm-list",
          "b.png"},
         true,
         2},
        {{p, "--screenshot", "a.png", "--channels", "7", "--port", "/dev/pts/3"}, false, 0},
        {{p, "--screenshot", "a.png", "--channels", "4"}, false, 0},
        {{p, "--screenshot", "a.png", "--channels", "4", "--port"}, false, 0},
        {{p, "--screenshot", "a.png", "--channels", "x", "--port", "/dev/pts/3"}, false, 0},
        {{p, "--bogus", "1", "--screenshot", "a.png", "--channels", "4", "--port", "/dev/pts/3"},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        ScreenshotRun run;
        const cmdline::Problem problem = ParseScreenshotRun(c.args, run);
        // Acceptance needs both no problem and a nonzero count. The bare program name reports no
        // problem, but it is not a screenshot run.
        EXPECT_EQ(!problem && run.channels != 0, c.accepted);
        EXPECT_EQ(run.channels, c.channels);
    }
}

TEST(StartUp, RefusedArgumentsSayWhyAndAnOrdinaryStartSaysNothing) {
    const QString p = QStringLiteral("zuzavadi");
    const std::pair<QStringList, std::string> cases[] = {
        {{p}, ""},
        {{p, "--bogus", "1"}, "unknown option '--bogus'"},
        {{p, "stray"}, "unexpected argument 'stray'"},
        {{p, "--screenshot", "a.png", "--channels", "7", "--port", "/dev/pts/3"},
         "--channels '7' is not a channel count"},
        {{p, "--screenshot", "a.png", "--channels", "4"}, "--port DEVICE is missing"},
        {{p, "--screenshot", "a.png", "--port", "--channels", "4"}, "--port needs a value"},
        {{p, "--port", "/dev/x", "--channels", "4"}, "--screenshot FILE is missing"},
    };
    for (const auto& [args, problem] : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        ScreenshotRun run;
        // value_or("") turns "no problem" into an empty string, so an ordinary start compares
        // equal to "".
        EXPECT_EQ(ParseScreenshotRun(args, run).value_or(""), problem);
        EXPECT_EQ(run.channels, 0u);
    }
}

}  // namespace
}  // namespace zuz::gui

namespace zuz::gui {
namespace {

// Keys as a person presses them: each goes to the widget that has the focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Just after the dialog is activated, no widget may have the focus yet, so the active window
    // takes the key instead.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, key, modifiers);
}

// Returns "(none)" when nothing has the focus, so a failed focus check prints a readable value
// instead of dereferencing null.
std::string FocusName() {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName().toStdString() : "(none)";
}

// The choices are one tab stop that is entered at the ticked choice; arrow keys move the tick
// with the focus; Enter then takes the ticked choice.
TEST(StartDialog, KeyboardMovesTheTickAndEntersTheGroupAtIt) {
    struct Case {
        const char* name;
        std::function<void(ChannelCountDialog*)> keys;
        unsigned channels;
    };
    auto expectFocus = [](const char* id) { EXPECT_EQ(FocusName(), id); };
    const Case cases[] = {
        {"Shift+Tab from OK lands on the ticked 2, three downs tick 8, Enter",
         [&](ChannelCountDialog*) {
             // On opening, the default OK button holds the focus.
             expectFocus("1");
             Press(Qt::Key_Tab, Qt::ShiftModifier);
             // Shift+Tab enters the group at the ticked entry, 1010. Three Downs move to 1011,
             // 1012 and 1013, which is entry 3 and gives 8 channels.
             expectFocus("1010");
             Press(Qt::Key_Down);
             Press(Qt::Key_Down);
             Press(Qt::Key_Down);
             expectFocus("1013");
             Press(Qt::Key_Return);
         },
         8},
        {"Tab twice from OK enters at the ticked 15; the group is one stop",
         [&](ChannelCountDialog* d) {
             // Entry 7 (15 channels, "1017") is ticked first. The Tab order is then OK, Cancel,
             // the group at 1017, and back to OK, so the ten choices are a single stop.
             d->Radio(7)->click();
             d->findChild<QPushButton*>(QStringLiteral("1"))->setFocus();
             Press(Qt::Key_Tab);
             expectFocus("2");
             Press(Qt::Key_Tab);
             expectFocus("1017");
             Press(Qt::Key_Tab);
             expectFocus("1");
             Press(Qt::Key_Tab, Qt::ShiftModifier);
             expectFocus("1017");
             // Up moves from 1017 to 1016, which is entry 6, so Enter gives 12.
             Press(Qt::Key_Up);
             expectFocus("1016");
             Press(Qt::Key_Enter);
         },
         12},
        {"Left from 12 ticks 4, Escape still gives 2",
         [&](ChannelCountDialog* d) {
             d->Radio(6)->setFocus();
             d->Radio(6)->click();
             // Left goes from 1016 to 1011, five entries back, and ticks entry 1 (4 channels).
             // Escape then discards that choice.
             Press(Qt::Key_Left);
             expectFocus("1011");
             EXPECT_TRUE(d->Radio(1)->isChecked());
             Press(Qt::Key_Escape);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnsureApplication();
        MonitorWindow window;
        window.listPorts = [] { return std::vector<std::string>{}; };
        bool ended = false;
        ModalAnswerer answerer({[&](QWidget* modal) {
            auto* dialog = qobject_cast<ChannelCountDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The keys go to the focus widget, which exists only once the dialog is the active
            // window, so the test waits for that first.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            c.keys(dialog);
            // Visibility is read before any reject, so that it shows whether the keys alone ended
            // the dialog.
            ended = !dialog->isVisible();
            // If the keys did not end the dialog, it is rejected so that OnInitDialog returns and
            // the loop goes on to the next case.
            if (!ended) dialog->reject();
        }});
        window.OnInitDialog();
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_TRUE(ended) << "the keys did not end the dialog";
        EXPECT_EQ(window.ChannelCount(), c.channels);
    }
}

}  // namespace
}  // namespace zuz::gui
