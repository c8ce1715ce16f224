#include "gui/window_publisher.h"

#include <QSocketNotifier>
#include <chrono>
#include <variant>

#include "publish/publish_texts.h"

namespace zuz::gui {

WindowPublisher::WindowPublisher(std::function<void(const std::string&)> showStatus)
    : showStatus_(std::move(showStatus)) {}

WindowPublisher::~WindowPublisher() {
    delete notifier_;
    publisher_.reset();
}

void WindowPublisher::Apply(const publish::MqttSettings& settings) {
    delete notifier_;
    notifier_ = nullptr;
    publisher_.reset();
    settings_ = settings;
    if (settings.url.empty()) return;
    const auto address = publish::ParseBrokerUrl(settings.url);
    if (!std::holds_alternative<publish::BrokerAddress>(address)) {
        showStatus_(publish::SetupFailedText(settings.url + ": " + std::get<std::string>(address)));
        return;
    }
    publish::PublisherConfig config;
    config.broker = std::get<publish::BrokerAddress>(address);
    config.caFile = settings.caFile;
    config.topicPrefix =
        settings.topicPrefix.empty() ? publish::DefaultTopicPrefix() : settings.topicPrefix;
    config.discovery = settings.discovery;
    std::optional<publish::Credentials> credentials;
    std::string problem;
    if (!settings.authFile.empty()) {
        credentials = publish::ReadAuthFile(settings.authFile, &problem);
        if (!credentials) {
            showStatus_(publish::SetupFailedText(problem));
            return;
        }
    } else {
        credentials = publish::CredentialsFromEnvironment();
    }
    if (credentials) {
        config.user = credentials->user;
        config.password = credentials->password;
    }
    publisher_ = std::make_unique<publish::MqttPublisher>(std::move(config));
    if (!publisher_->Start(&problem)) {
        showStatus_(publish::SetupFailedText(problem));
        publisher_.reset();
        return;
    }
    notifier_ = new QSocketNotifier(publisher_->NotifyFd(), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ShowTexts(); });
}

void WindowPublisher::OnChannelUpdated(unsigned channel, unsigned address, const ChannelReading& c,
                                       bool isReading) {
    if (publisher_)
        publisher_->OnChannelUpdated(channel, address, c, isReading,
                                     std::chrono::system_clock::now());
}

void WindowPublisher::OnChannelStale(unsigned channel, const ChannelReading& c) {
    if (publisher_) publisher_->OnChannelStale(channel, c, std::chrono::system_clock::now());
}

void WindowPublisher::ShowTexts() {
    if (!publisher_) return;
    for (const std::string& text : publisher_->TakeStatusTexts()) showStatus_(text);
}

}  // namespace zuz::gui
