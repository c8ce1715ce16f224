// The heart's hot paths: bytes through the frame receiver, and readings into texts.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "protocol/bus_cycle.h"
#include "protocol/reply.h"
#include "reading/channel_reading.h"

namespace {

using namespace zuz;

// Timer requests are ignored, so the bus cycle runs without real timers, and channels are handed
// out straight from the array by index.
class BenchHost : public IBusCycleHost {
public:
    ChannelReading& Channel(unsigned i) override { return channels[i]; }
    void StartTimer(unsigned, unsigned) override {}
    void StopTimer(unsigned) override {}
    std::array<ChannelReading, kMaxChannels> channels;
};

// A realistic stream: long and short reading replies in turn, with the odd noise byte.
std::vector<std::uint8_t> ReplyStream() {
    std::vector<std::uint8_t> stream;
    // 1000 rounds give 2000 replies; the noise byte follows rounds 0, 10, …, 990, which makes 100
    // extra bytes.
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t v = 100000u + unsigned(i) * 37u;
        const auto a = EncodeReply(ReadReply{0, 0xC2, 0x03, std::int32_t(v)});
        const auto b = EncodeReply(ShortReadReply{0, std::int16_t(v)});
        stream.insert(stream.end(), a.begin(), a.end());
        stream.insert(stream.end(), b.begin(), b.end());
        if (i % 10 == 0) stream.push_back(0x13);
    }
    return stream;
}

void BM_FrameReceiverDispatch(benchmark::State& state) {
    BenchHost host;
    BusCycle bus(host);
    BusAddressTable table{};
    // Channel i gets address i + 1, so every channel has a distinct nonzero address.
    for (unsigned i = 0; i < kMaxChannels; ++i) table[i] = std::uint8_t(i + 1);
    bus.SetSettings({20, true});
    bus.SetAddressTable(table);
    bus.BeginFinding();
    for (int tick = 0; tick < 3; ++tick) bus.ScanStep();  // replies land on channel 2
    const auto stream = ReplyStream();
    for (auto _ : state) {
        for (std::uint8_t b : stream) bus.FeedByte(b);
        // Stops the compiler from treating the receiver's writes as unused.
        benchmark::ClobberMemory();
    }
    // Reports throughput in bytes per second of the whole stream.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
}
BENCHMARK(BM_FrameReceiverDispatch);

void BM_ValueFormatting(benchmark::State& state) {
    ChannelReading reading;
    reading.SetFlags(static_cast<std::uint8_t>(state.range(0)));
    reading.SetRange(0xC2);
    std::int32_t raw = -50000;
    for (auto _ : state) {
        reading.SetValue32(raw);
        // The raw value climbs by 7 until it passes 200000 and then wraps, so 200001 becomes
        // −50000.
        raw = raw > 200000 ? -50000 : raw + 7;
        // Keeps the formatted text from being optimised away.
        benchmark::DoNotOptimize(reading.ValueText().data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
// The two arguments run the same values through flags 0x03 and 0x00.
BENCHMARK(BM_ValueFormatting)->Arg(0x03)->Arg(0x00);

}  // namespace
