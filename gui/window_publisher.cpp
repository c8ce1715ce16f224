/*
 * Owns the MQTT publisher for the window. Apply discards any running publisher, then starts a new
 * one only when the settings name a URL; a failed start shows a setup-failed text and leaves none
 * running. A QSocketNotifier on the publisher's NotifyFd calls ShowTexts, which hands each waiting
 * status text to showStatus_.
 */
#include "gui/window_publisher.h"

#include <QSocketNotifier>
#include <chrono>

#include "publish/publish_texts.h"
#include "publish/publisher_from_settings.h"

namespace zuz::gui {

WindowPublisher::WindowPublisher(std::function<void(const std::string&)> showStatus)
    : showStatus_(std::move(showStatus)) {}

WindowPublisher::~WindowPublisher() {
    // The notifier goes before the publisher whose descriptor it watches.
    delete notifier_;
    publisher_.reset();
}

void WindowPublisher::Apply(const publish::MqttSettings& settings) {
    delete notifier_;
    notifier_ = nullptr;
    publisher_.reset();
    settings_ = settings;
    // With no URL, the settings are still kept and nothing runs.
    if (settings.url.empty()) return;
    if (const cmdline::Problem problem = publish::StartPublisher(settings, publisher_)) {
        showStatus_(publish::SetupFailedText(*problem));
        return;
    }
    notifier_ = new QSocketNotifier(publisher_->NotifyFd(), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ShowTexts(); });
}

void WindowPublisher::OnChannelEvent(const ChannelEvent& event) {
    if (publisher_) publisher_->OnChannelEvent(event);
}

void WindowPublisher::ShowTexts() {
    if (!publisher_) return;
    for (const std::string& text : publisher_->TakeStatusTexts()) showStatus_(text);
}

}  // namespace zuz::gui
