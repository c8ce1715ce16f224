/*
 * Turns MqttSettings into a started MqttPublisher: it parses the URL into the broker config, takes
 * credentials from the auth file or else the environment, and starts the client, handing back only
 * a publisher that started.
 */
#include "publish/publisher_from_settings.h"

#include <optional>
#include <utility>

#include "publish/publish_texts.h"

namespace zuz::publish {

cmdline::Problem StartPublisher(const MqttSettings& settings,
                                std::unique_ptr<MqttPublisher>& publisher) {
    // Emptied first, so every early return leaves the caller without a publisher.
    publisher.reset();
    PublisherConfig config;
    if (const cmdline::Problem why = ParseBrokerUrl(settings.url, config.broker))
        return UrlWithoutPassword(settings.url) + ": " + *why;
    config.caFile = settings.caFile;
    config.topicPrefix = settings.topicPrefix.empty() ? DefaultTopicPrefix() : settings.topicPrefix;
    config.discovery = settings.discovery;
    std::optional<Credentials> credentials;
    if (settings.authFile.empty()) {
        credentials = CredentialsFromEnvironment();
    } else if (cmdline::Problem why = ReadAuthFile(settings.authFile, credentials.emplace())) {
        return why;
    }
    if (credentials) {
        config.user = credentials->user;
        config.password = credentials->password;
    }
    auto started = std::make_unique<MqttPublisher>(std::move(config));
    if (const PublisherStartResult result = started->Start(); !result.ok())
        return PublisherStartFailureText(settings.caFile, result);
    // Told only after a successful Start, so this warning is the new publisher's first status
    // text.
    if (credentials && credentials->readableByOthers)
        started->Tell(AuthFileReadableText(settings.authFile));
    publisher = std::move(started);
    return std::nullopt;
}

}  // namespace zuz::publish
