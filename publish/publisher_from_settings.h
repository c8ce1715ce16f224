// A running publisher from the settings that the logger's --mqtt options or the window's MQTT
// dialog give, so that both hosts set it up alike: the broker from the URL, the topic prefix
// (zuzavadi/<hostname> when empty), the user name and password from the auth file or else the
// environment, then the client started.
#pragma once

#include <memory>
#include <string>

#include "publish/mqtt_publisher.h"
#include "publish/mqtt_settings.h"

namespace zuz::publish {

// Nothing, and *problem says why, when the URL is no broker address, the auth file cannot be
// read or the client cannot be set up (an unreadable CA file). A broker that is not there is
// no failure: the publisher keeps trying. An auth file that others may read is used, and the
// publisher's first status text warns of it.
std::unique_ptr<MqttPublisher> StartPublisher(const MqttSettings& settings, std::string* problem);

}  // namespace zuz::publish
