/*
 * Serves every bus's metrics over HTTP through prometheus-cpp's exposer. Start makes the endpoint,
 * its Board and a one-thread exposer, and registers the board once the exposer is made. AddBus
 * hands the host a BusMetrics sink that the board keeps. Each scrape runs Board::Collect on an
 * exposer thread, which copies the snapshots under the board's mutex and makes the families from
 * the copies outside it.
 */
#include "publish/metrics_endpoint.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "prometheus/collectable.h"
#include "prometheus/exposer.h"

namespace zuz::publish {

// The buses as the exposer collects them.
class MetricsEndpoint::Board final : public prometheus::Collectable {
public:
    explicit Board(std::chrono::system_clock::time_point started) : started_(started) {}

    // The sink is made before the lock; buses_ keeps the order of the calls, and scrapes serve
    // buses in that order.
    std::shared_ptr<BusMetrics> Add(const std::string& bus) {
        auto metrics = std::make_shared<BusMetrics>(bus);
        std::lock_guard lock(mutex_);
        buses_.push_back(metrics);
        return metrics;
    }

    // Rendering happens after the lock is let go, so a slow scrape never holds AddBus; each
    // Snapshot also takes that bus's own mutex.
    std::vector<prometheus::MetricFamily> Collect() const override {
        std::vector<BusMetricsSnapshot> snapshots;
        {
            std::lock_guard lock(mutex_);
            for (const auto& bus : buses_) snapshots.push_back(bus->Snapshot());
        }
        return MetricFamilies(snapshots, std::chrono::system_clock::now(), started_);
    }

private:
    const std::chrono::system_clock::time_point started_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<BusMetrics>> buses_;
};

cmdline::Problem MetricsEndpoint::Start(const std::string& bindAddress,
                                        std::chrono::system_clock::time_point started,
                                        std::unique_ptr<MetricsEndpoint>& endpoint) {
    std::unique_ptr<MetricsEndpoint> made(new MetricsEndpoint);
    made->board_ = std::make_shared<Board>(started);
    try {
        // One thread serves a scrape at a time: a scraper asks every few seconds.
        made->exposer_ = std::make_unique<prometheus::Exposer>(bindAddress, 1);
    } catch (const std::exception& e) {
        // Any exception from making the exposer becomes the returned words, and the caller's
        // endpoint is left empty.
        endpoint.reset();
        return std::string(e.what());
    }
    made->exposer_->RegisterCollectable(made->board_);
    endpoint = std::move(made);
    return std::nullopt;
}

MetricsEndpoint::~MetricsEndpoint() {
    exposer_.reset();
}

std::shared_ptr<BusMetrics> MetricsEndpoint::AddBus(const std::string& bus) {
    return board_->Add(bus);
}

int MetricsEndpoint::Port() const {
    const std::vector<int> ports = exposer_->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

}  // namespace zuz::publish
