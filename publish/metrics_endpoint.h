// The Prometheus endpoint (--metrics): GET /metrics on the bind address, served by
// prometheus-cpp's exposer (its HTTP server and text format) from its own threads. Each scrape
// copies every bus's snapshot (publish/bus_metrics.h) and makes the families from the copies;
// it never touches a core.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cmdline/command_line.h"
#include "publish/bus_metrics.h"

namespace prometheus {
class Exposer;
}

namespace zuz::publish {

class MetricsEndpoint {
public:
    // Listening on `bindAddress` (publish/metrics_address.h) into `endpoint`, or the HTTP
    // server's words on why not (the port taken, the address not this machine's) and `endpoint`
    // is empty; the host says them in MetricsCannotListenText. `started`: the process's start.
    static cmdline::Problem Start(const std::string& bindAddress,
                                  std::chrono::system_clock::time_point started,
                                  std::unique_ptr<MetricsEndpoint>& endpoint);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // A bus's sink, served from now on after the buses added before it.
    std::shared_ptr<BusMetrics> AddBus(const std::string& bus);
    // The port listened on.
    int Port() const;

    class Board;

private:
    MetricsEndpoint() = default;

    std::shared_ptr<Board> board_;
    std::unique_ptr<prometheus::Exposer> exposer_;  // stopped first: no scrape outlives the board
};

}  // namespace zuz::publish
