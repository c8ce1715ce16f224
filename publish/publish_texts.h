// The publisher's status texts (README "Messages of our own"). UTF-8; the host puts them on its
// status line with the time in front.
#pragma once

#include <cstdint>
#include <string>

#include "publish/mqtt_publisher.h"

namespace zuz::publish {

std::string ConnectedText(const std::string& host, int port);
// Whether a status text of the publisher is ConnectedText's, the one that is no trouble.
bool IsConnectedText(const std::string& text);
std::string ConnectionLostText();
// The broker answered the connection with a refusal (CONNACK code).
std::string RefusedText(int code);
// The connection could not be made: the library's or the system's reason.
std::string CannotConnectText(const std::string& reason);
std::string DroppedText(std::uint64_t dropped);
std::string SetupFailedText(const std::string& reason);
// Why MqttPublisher::Start failed, in the words SetupFailedText takes: the CA file's failure
// as ReadWholeFile's (naming `caFile`), the system's or the library's reason, a TLS refusal
// after the CA file's name (or "CA" for the system's CA folder).
std::string PublisherStartFailureText(const std::string& caFile,
                                      const PublisherStartResult& result);
// The auth file may be read by users other than its owner (group or others).
std::string AuthFileReadableText(const std::string& path);
// The window could not store its MQTT settings (MQTT.ini); they are in use until it ends.
std::string SettingsNotSavedText(const std::string& reason);
// The Prometheus endpoint (--metrics) listens on `bindAddress`, or cannot and why.
std::string MetricsServingText(const std::string& bindAddress);
std::string MetricsCannotListenText(const std::string& bindAddress, const std::string& reason);

}  // namespace zuz::publish
