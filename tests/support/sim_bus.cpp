#include "sim_bus.h"

#include <limits>

#include "protocol/frame.h"
#include "sim/bus_simulator.h"
#include "sim/instrument.h"

namespace zuz::test {
namespace {

// A line so fast that a reply takes no time on it: replies leave exactly after the delay.
constexpr std::uint32_t kInstantBaud = std::numeric_limits<std::uint32_t>::max();

// The engine's instrument that answers as `in` says: a constant reading, and the overload
// marks (0x80008000, or 0x8000 in the short form) as an overload on every reading, since
// the engine sends them only for one.
sim::InstrumentConfig EngineInstrument(std::uint8_t address, const FakeInstrument& in,
                                       FakeLoop::Ms delayMs) {
    sim::InstrumentConfig c;
    c.address = address;
    c.serial = in.serial;
    c.range = in.range;
    c.flags = in.flags;
    c.form = in.shortReply ? sim::ReplyForm::Short : sim::ReplyForm::Long;
    c.responseDelayUs = delayMs * 1000;
    c.reading.kind = sim::ReadingKind::Constant;
    c.reading.values = {in.value};
    const bool overload = in.shortReply ? static_cast<std::uint16_t>(in.value) == 0x8000
                                        : static_cast<std::uint32_t>(in.value) == 0x80008000u;
    if (overload) c.overload = {1, 1};
    return c;
}

}  // namespace

std::vector<std::uint8_t> ProbeReplyFrame(std::uint8_t address, const FakeInstrument& in) {
    return sim::Instrument(EngineInstrument(address, in, 0), 1).ProbeReply();
}

std::vector<std::uint8_t> ReadReplyFrame(const FakeInstrument& in) {
    // Read replies are credited to the channel last asked, whatever address they carry.
    return sim::Instrument(EngineInstrument(0, in, 0), 1).ReadReply(0);
}

void SimBus::Inject(const std::vector<std::uint8_t>& bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

void SimBus::Deliver(FakeLoop::Ms delay, std::vector<std::uint8_t> bytes) {
    loop_.After(delay, [this, bytes = std::move(bytes)] {
        Inject(bytes);
        if (onArrival) onArrival();
    });
}

long SimBus::Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) {
    std::size_t n = 0;
    while (n < length && !input_.empty()) {
        buffer[n++] = input_.front();
        input_.pop_front();
    }
    *count = n;
    return 0;
}

long SimBus::Write(const std::uint8_t* data, std::size_t length) {
    // Requests are always AA 55 04 cmd addr 80 sum sum.
    if (length != 8 || data[0] != FRAME_HEADER_FIRST || data[1] != FRAME_HEADER_SECOND) return 0;
    const FakeLoop::Ms now = loop_.Elapsed();
    requests.push_back({now, data[3], data[4]});
    if (writeError != 0) return writeError;
    // The simulator's engine answers, with the instruments as the test has them now.
    sim::BusConfig bus;
    bus.baud = kInstantBaud;
    for (const auto& [address, in] : instruments)
        bus.instruments.push_back(EngineInstrument(address, in, replyDelayMs));
    sim::BusSimulator engine(bus);
    const std::int64_t nowUs = now * 1000;
    for (sim::SimOutput& out : engine.OnBytes(data, length, nowUs))
        Deliver((out.atUs - nowUs) / 1000, std::move(out.bytes));
    return 0;
}

}  // namespace zuz::test
