#include "publish/publisher_from_settings.h"

#include <optional>

#include "publish/publish_texts.h"

namespace zuz::publish {

std::unique_ptr<MqttPublisher> StartPublisher(const MqttSettings& settings, std::string* problem) {
    PublisherConfig config;
    if (const cmdline::Problem why = ParseBrokerUrl(settings.url, config.broker)) {
        *problem = UrlWithoutPassword(settings.url) + ": " + *why;
        return nullptr;
    }
    config.caFile = settings.caFile;
    config.topicPrefix = settings.topicPrefix.empty() ? DefaultTopicPrefix() : settings.topicPrefix;
    config.discovery = settings.discovery;
    std::optional<Credentials> credentials;
    if (settings.authFile.empty()) {
        credentials = CredentialsFromEnvironment();
    } else if (cmdline::Problem why = ReadAuthFile(settings.authFile, credentials.emplace())) {
        *problem = std::move(*why);
        return nullptr;
    }
    if (credentials) {
        config.user = credentials->user;
        config.password = credentials->password;
    }
    auto publisher = std::make_unique<MqttPublisher>(std::move(config));
    if (!publisher->Start(problem)) return nullptr;
    if (credentials && credentials->readableByOthers)
        publisher->Tell(AuthFileReadableText(settings.authFile));
    return publisher;
}

}  // namespace zuz::publish
