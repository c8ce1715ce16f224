// An in-process bus for tests: the simulator's engine (sim/bus_simulator.h) on a FakeLoop. It
// answers probe and read requests written to it after a reply delay, with the instruments in
// `instruments` as they stand at each request, and logs every request with its time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "fake_loop.h"
#include "protocol/byte_port.h"

namespace zuz::test {

// One instrument as a test sets it up; it reads `value` every time. An overload mark as the
// value (0x80008000, or 0x8000 in the short form) makes every reading an overload; a value
// beyond the short form's range is sent as its nearest end, as the simulator does.
struct FakeInstrument {
    std::uint32_t serial = 0x12345678;
    std::uint8_t range = 0xC1;
    std::uint8_t flags = 0x03;
    bool shortReply = false;
    std::int32_t value = 0;
};

struct LoggedRequest {
    FakeLoop::Ms time;
    std::uint8_t command;
    std::uint8_t address;
};

// Reply frames as instruments send them.
std::vector<std::uint8_t> ProbeReplyFrame(std::uint8_t address, const FakeInstrument& in);
std::vector<std::uint8_t> ReadReplyFrame(const FakeInstrument& in);

class SimBus : public IBytePort {
public:
    explicit SimBus(FakeLoop& loop) : loop_(loop) {}

    std::map<std::uint8_t, FakeInstrument> instruments;
    FakeLoop::Ms replyDelayMs = 5;
    std::vector<LoggedRequest> requests;
    // What Write returns (the request is logged either way): 0, or a port's error code.
    long writeError = 0;
    // Called when bytes have arrived (the serial notification).
    std::function<void()> onArrival;

    // Puts bytes into the input as if the controller had sent them, at once.
    void Inject(const std::vector<std::uint8_t>& bytes);
    // Delivers bytes after a delay, then notifies.
    void Deliver(FakeLoop::Ms delay, std::vector<std::uint8_t> bytes);
    std::size_t Pending() const { return input_.size(); }

    long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override;
    long Write(const std::uint8_t* data, std::size_t length) override;

private:
    FakeLoop& loop_;
    std::deque<std::uint8_t> input_;
};

}  // namespace zuz::test
