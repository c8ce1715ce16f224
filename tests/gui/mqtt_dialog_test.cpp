// The window's MQTT dialog: fields in and out, and OK refused while the fields cannot be used.
#include "gui/mqtt_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui_test_support.h"

namespace zuz::gui {
namespace {

void Type(MqttDialog& dialog, const char* field, const char* text) {
    dialog.findChild<QLineEdit*>(field)->setText(QString::fromUtf8(text));
}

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
        MqttDialog dialog(publish::MqttSettings{});
        Type(dialog, "url", c.url);
        Type(dialog, "ca", c.ca);
        Type(dialog, "topic", c.topic);
        dialog.findChild<QPushButton*>("ok")->click();
        EXPECT_EQ(dialog.findChild<QLabel*>("problem")->text(), QString::fromUtf8(c.problem));
        EXPECT_EQ(dialog.result() == QDialog::Accepted, *c.problem == '\0');
    }
}

}  // namespace
}  // namespace zuz::gui
