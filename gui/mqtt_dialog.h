// The window's MQTT settings: broker address, CA file, the file with user name and password,
// topic prefix and Home Assistant discovery, as the logger's --mqtt options set them. Reached
// from the panels' context menu ("MQTT发布设置..."); the window keeps them in MQTT.ini beside
// Settings.ini (a file of ours: Settings.ini's keys are left alone).
//
// Object names: "url", "ca", "auth", "topic", "discovery", "ok", "cancel".
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <cstddef>

#include "publish/mqtt_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zuz::gui {

inline constexpr const char* kMqttDialogTitle = "MQTT发布设置";
inline constexpr const char* kMqttMenuText = "MQTT发布设置...";
// The window's settings file, in the working directory beside Settings.ini.
inline constexpr const char* kMqttSettingsFile = "MQTT.ini";
// Larger is no file of ours: it is not read.
inline constexpr std::size_t kMqttSettingsMaxBytes = 64 * 1024;

class MqttDialog : public QDialog {
    Q_OBJECT

public:
    MqttDialog(const publish::MqttSettings& settings, QWidget* parent = nullptr);
    // What the fields hold now (the URL as typed; an empty URL: no publishing).
    publish::MqttSettings Settings() const;
    // Why the fields cannot be used, or an empty text when they can.
    QString Problem() const;

    void accept() override;

private:
    QLineEdit* url_;
    QLineEdit* ca_;
    QLineEdit* auth_;
    QLineEdit* topic_;
    QCheckBox* discovery_;
    QLabel* problem_;
};

}  // namespace zuz::gui
