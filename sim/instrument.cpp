/*
 * Builds an instrument's probe and read reply frames from its settings. Each read takes the next
 * value from a generator seeded at construction, counts the reply for the Mixed form's turns, and
 * records the raw value sent.
 */
#include "sim/instrument.h"

#include <algorithm>

#include "protocol/reply.h"

namespace zuz::sim {

// config_ is declared before generator_, so the generator is built from the moved-in settings.
Instrument::Instrument(InstrumentConfig config, std::uint64_t seed)
    : config_(std::move(config)), generator_(config_.reading, config_.overload, seed) {}

std::vector<std::uint8_t> Instrument::ProbeReply() const {
    return EncodeReply(
        zuz::ProbeReply{config_.address, config_.range, config_.flags, config_.serial});
}

std::vector<std::uint8_t> Instrument::ReadReply(std::int64_t nowUs) {
    const auto reading = generator_.Next(nowUs);
    // With Mixed, replies 0, 2, 4 go out long and replies 1, 3, 5 short.
    const bool shortForm =
        config_.form == ReplyForm::Short || (config_.form == ReplyForm::Mixed && replies_ % 2 == 1);
    ++replies_;
    if (shortForm) {
        const auto value =
            reading.overload
                ? kOverload16
                : static_cast<std::int16_t>(std::clamp<std::int64_t>(reading.value, -32767, 32767));
        lastSent_ = value;
        return EncodeReply(zuz::ShortReadReply{config_.address, value});
    }
    const auto value = reading.overload ? kOverload32
                                        : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                              reading.value, INT32_MIN, INT32_MAX));
    lastSent_ = value;
    return EncodeReply(zuz::ReadReply{config_.address, config_.range, config_.flags, value});
}

}  // namespace zuz::sim
