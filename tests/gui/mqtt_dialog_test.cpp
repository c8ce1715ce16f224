// The window's MQTT dialog: fields in and out, and OK refused while the fields cannot be used.
#include "gui/mqtt_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "gui_test_support.h"

namespace zuz::gui {
namespace {

// Sets the text of the dialog's line edit that has the given object name.
void Type(MqttDialog& dialog, const char* field, const char* text) {
    dialog.findChild<QLineEdit*>(field)->setText(QString::fromUtf8(text));
}

// The dialog is built from the settings, and Settings() gives back equal ones. Topic text is
// trimmed, so "  plant/c2 " is read as "plant/c2".
TEST(MqttDialog, ShowsAndReturnsTheSettings) {
    test::EnsureApplication();
    const publish::MqttSettings s{"mqtts://h:8884", "/ca.crt", "/auth", "plant/c1", true};
    MqttDialog dialog(s);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("MQTT发布设置"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>("url")->text(), "mqtts://h:8884");
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("discovery")->isChecked());
    EXPECT_EQ(dialog.Settings(), s);
    Type(dialog, "topic", "  plant/c2 ");
    EXPECT_EQ(dialog.Settings().topicPrefix, "plant/c2");
}

TEST(MqttDialog, OkRefusedWhileTheFieldsCannotBeUsed) {
    test::EnsureApplication();
    struct Case {
        const char* url;
        const char* ca;
        const char* topic;
        const char* problem;  // "" when OK is taken
    } cases[] = {
        {"", "", "", ""},
        {"mqtt://broker", "", "", ""},
        {"http://broker", "", "", "服务器地址无效"},
        {"mqtt://broker", "ca.crt", "", "CA证书只用于mqtts://地址"},
        {"mqtt://broker", "", "a/#", "主题前缀无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new dialog for each case, so no earlier result or problem text carries over.
        MqttDialog dialog(publish::MqttSettings{});
        Type(dialog, "url", c.url);
        Type(dialog, "ca", c.ca);
        Type(dialog, "topic", c.topic);
        dialog.findChild<QPushButton*>("ok")->click();
        EXPECT_EQ(dialog.findChild<QLabel*>("problem")->text(), QString::fromUtf8(c.problem));
        // The dialog is accepted exactly when the expected problem text is empty.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, *c.problem == '\0');
    }
}

// MQTT.ini cannot be replaced (a folder has its name): the status line says so, and the
// settings are in use all the same.
TEST(MqttDialog, SettingsThatCannotBeStoredAreSaid) {
    test::EnsureApplication();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The settings file is named relative to the current directory, so the test moves into the
    // temporary folder and goes back at the end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    // A folder with the settings file's name makes the store fail.
    ASSERT_TRUE(QDir().mkdir(kMqttSettingsFile));
    {
        // The window lives in its own block so it is destroyed before the working directory is
        // restored.
        MonitorWindow w;
        // Fixed answers for the channel count and the port list let OnInitDialog run without
        // asking the user or looking for real ports.
        w.chooseChannelCount = [] { return 2u; };
        w.listPorts = [] { return std::vector<std::string>{}; };
        w.OnInitDialog();
        EXPECT_FALSE(w.Publisher().Running());
        // Answers the modal MQTT dialog by typing a topic and clicking OK.
        test::ModalAnswerer answerer({[](QWidget* dialog) {
            Type(*static_cast<MqttDialog*>(dialog), "topic", "plant/c1");
            test::ClickButton(dialog, "ok");
        }});
        w.OnMqttSettings();
        EXPECT_TRUE(w.StatusPane()->text().endsWith(
            QString::fromUtf8("MQTT设置保存失败：MQTT.ini: not a regular file")))
            << w.StatusPane()->text().toStdString();
        // The store failed, yet the publisher already uses the new topic prefix.
        EXPECT_EQ(w.Publisher().Settings().topicPrefix, "plant/c1");  // in use all the same
    }
    QDir::setCurrent(previous);
}

}  // namespace
}  // namespace zuz::gui
