// How many readings a second the publisher gets acknowledged by a broker: N readings of 20
// channels, with the payloads the logger sends, handed to MqttPublisher as fast as the caller
// can, timed from the first hand-over to the broker's last acknowledgement (QoS 1).
//
//   zuzavadi-mqtt-throughput URL [READINGS]      (bench/mqtt_bench.sh starts a broker for it)
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "publish/mqtt_publisher.h"
#include "publish/publish_texts.h"

int main(int argc, char** argv) {
    using namespace zuz::publish;
    using Clock = std::chrono::steady_clock;
    if (argc < 2) {
        std::fprintf(stderr, "usage: zuzavadi-mqtt-throughput URL [READINGS]\n");
        return 2;
    }
    PublisherConfig config;
    if (const auto problem = ParseBrokerUrl(argv[1], config.broker)) {
        std::fprintf(stderr, "bad URL: %s\n", problem->c_str());
        return 2;
    }
    const long readings = argc > 2 ? std::stol(argv[2]) : 100000;
    config.topicPrefix = "zuzavadi/bench";
    config.bufferLimit = std::size_t(readings) + 1;
    MqttPublisher publisher(config);
    if (const PublisherStartResult started = publisher.Start(); !started.ok()) {
        std::fprintf(stderr, "%s\n", PublisherStartFailureText(config.caFile, started).c_str());
        return 1;
    }
    for (int i = 0; i < 500 && !publisher.Connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!publisher.Connected()) {
        std::fprintf(stderr, "no connection to %s\n", argv[1]);
        return 1;
    }
    while (publisher.Queued() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint64_t before = publisher.Acknowledged();

    const auto start = Clock::now();
    Clock::duration handing{};
    const auto now = std::chrono::system_clock::now();
    for (long i = 0; i < readings; ++i) {
        const unsigned channel = unsigned(i % 20) + 1;
        const auto t0 = Clock::now();
        publisher.PublishReading(channel,
                                 ReadingPayload(channel, "12.3456", "V", now, ReadingState::Ok));
        handing += Clock::now() - t0;
    }
    while (publisher.Acknowledged() - before < std::uint64_t(readings))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld readings acknowledged in %.3f s: %.0f readings/s (goal >= 2000)\n", readings,
                seconds, double(readings) / seconds);
    std::printf("hand-over on the caller's thread: %.2f us per reading (payload made and queued)\n",
                std::chrono::duration<double, std::micro>(handing).count() / double(readings));
    std::printf("dropped: %llu\n", static_cast<unsigned long long>(publisher.Dropped()));
    publisher.Stop();
    return 0;
}
