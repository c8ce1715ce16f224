// The window's MQTT publisher: the settings from MQTT.ini, the publisher while they name a
// broker, and its status texts brought to the window's status line on the GUI thread (a
// QSocketNotifier on the publisher's eventfd). A sink of the window's core: readings reach the
// publisher that runs, if any.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "publish/mqtt_publisher.h"
#include "publish/mqtt_settings.h"
#include "reading/channel_sink.h"

class QSocketNotifier;

namespace zuz::gui {

class WindowPublisher : public QObject, public IChannelSink {
    Q_OBJECT

public:
    // `showStatus` puts a text on the status line.
    explicit WindowPublisher(std::function<void(const std::string&)> showStatus);
    ~WindowPublisher() override;

    const publish::MqttSettings& Settings() const { return settings_; }
    // Stops what runs, takes the settings, and starts publishing when they name a broker.
    void Apply(const publish::MqttSettings& settings);
    bool Running() const { return publisher_ != nullptr; }
    // The publisher that runs, or nullptr.
    publish::MqttPublisher* Current() const { return publisher_.get(); }

    void OnChannelEvent(const ChannelEvent& event) override;

private:
    void ShowTexts();

    std::function<void(const std::string&)> showStatus_;
    publish::MqttSettings settings_;
    std::unique_ptr<publish::MqttPublisher> publisher_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zuz::gui
