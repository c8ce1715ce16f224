// The logger's --print lines as a sink: one line per reading, "time,channel,title,value,unit"
// (local time with milliseconds, the channel 1-based), as the panel shows it. Identities and
// stale channels print nothing.
#pragma once

#include <functional>
#include <string>

#include "reading/channel_sink.h"

namespace zuz::cli {

class ReadingPrinter final : public IChannelSink {
public:
    explicit ReadingPrinter(std::function<void(const std::string&)> writeLine)
        : writeLine_(std::move(writeLine)) {}
    void OnChannelEvent(const ChannelEvent& event) override;

private:
    std::function<void(const std::string&)> writeLine_;
};

}  // namespace zuz::cli
