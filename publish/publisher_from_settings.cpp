#include "publish/publisher_from_settings.h"

#include <optional>
#include <variant>

#include "publish/publish_texts.h"

namespace zuz::publish {

std::unique_ptr<MqttPublisher> StartPublisher(const MqttSettings& settings, std::string* problem) {
    const auto address = ParseBrokerUrl(settings.url);
    if (const auto* why = std::get_if<std::string>(&address)) {
        *problem = UrlWithoutPassword(settings.url) + ": " + *why;
        return nullptr;
    }
    PublisherConfig config;
    config.broker = std::get<BrokerAddress>(address);
    config.caFile = settings.caFile;
    config.topicPrefix = settings.topicPrefix.empty() ? DefaultTopicPrefix() : settings.topicPrefix;
    config.discovery = settings.discovery;
    const std::optional<Credentials> credentials = settings.authFile.empty()
                                                       ? CredentialsFromEnvironment()
                                                       : ReadAuthFile(settings.authFile, problem);
    if (!settings.authFile.empty() && !credentials) return nullptr;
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
