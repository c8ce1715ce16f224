// A running publisher from the settings that the logger's --mqtt options or the window's MQTT
// dialog give, so that both hosts set it up alike: the broker from the URL, the topic prefix
// (zuzavadi/<hostname> when empty), the user name and password from the auth file or else the
// environment, then the client started.
#pragma once

#include <memory>
#include <string>

#include "cmdline/command_line.h"
#include "publish/mqtt_publisher.h"
#include "publish/mqtt_settings.h"

namespace zuz::publish {

// The running publisher into `publisher`, or the few words on why there is none (and
// `publisher` is empty): the URL is no broker address, the auth file cannot be read or the
// client cannot be set up (an unreadable CA file). The host says them in SetupFailedText. A
// broker that is not there is no failure: the publisher keeps trying. An auth file that others
// may read is used, and the publisher's first status text warns of it.
cmdline::Problem StartPublisher(const MqttSettings& settings,
                                std::unique_ptr<MqttPublisher>& publisher);

}  // namespace zuz::publish
