// --metrics end to end: zuzavadi-log against zuzavadi-sim, its endpoint scraped with a plain HTTP
// GET on loopback. The channel's value served is the one --print printed, the bus's counters
// grow between scrapes, and a port already taken ends the run with status 1. With promtool
// installed, a scrape must also pass `promtool check metrics`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "logger_on_sim.h"
#include "sim_instrument.h"

namespace zuz::test {
namespace {

const Instrument kMeter = {1, "20240001", 0xC1, "2V", 0x03, false, 123456};

// A socket bound to a port of loopback that the system chose; the port in `port`.
int BoundSocket(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// A port of loopback that was free a moment ago.
int FreePort() {
    int port = 0;
    const int fd = BoundSocket(port);
    if (fd >= 0) close(fd);
    return port;
}

// The body of GET /metrics, or nothing when the endpoint does not answer.
std::optional<std::string> Scrape(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        close(fd);
        return std::nullopt;
    }
    std::string response;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
    close(fd);
    const std::size_t body = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.1 200", 0) != 0 && response.rfind("HTTP/1.0 200", 0) != 0)
        return std::nullopt;
    if (body == std::string::npos) return std::nullopt;
    return response.substr(body + 4);
}

// The value of the first sample of `name` whose labels match `labels` (a regex), as text.
std::optional<std::string> Sample(const std::string& scrape, const std::string& name,
                                  const std::string& labels = "[^}]*") {
    const std::regex line("(^|\n)" + name + "\\{" + labels + "\\} ([^\n]+)");
    std::smatch m;
    if (!std::regex_search(scrape, m, line)) return std::nullopt;
    return m[2].str();
}

bool HavePromtool() {
    return std::system("command -v promtool >/dev/null 2>&1") == 0;
}

class MetricsEndToEnd : public LoggerOnSimulator {};

TEST_F(MetricsEndToEnd, TheServedValueIsThePrintedOneAndTheCountersGrow) {
    StartSim({kMeter.Option()}, "5");
    const int port = FreePort();
    ASSERT_NE(port, 0);
    ChildProcess logger;
    StartLogger(logger, {"--channels", "2", "--print", "--metrics",
                         "127.0.0.1:" + std::to_string(port), "--duration", "600"});

    // A reading: time,channel,title,value,unit.
    const std::regex reading(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},1,([^,]+),([^,]*),(.*))");
    const std::string serving =
        "Prometheus指标已开放 http://127.0.0.1:" + std::to_string(port) + "/metrics";
    std::string printed;
    bool said = false;  // before any reading: the endpoint listens before the port opens
    while (printed.empty()) {
        const auto line = logger.ReadLine(60000);
        ASSERT_TRUE(line) << "no reading printed\n" << logger.Stderr();
        said = said || line->ends_with(" -- " + serving);
        std::smatch m;
        if (std::regex_match(*line, m, reading)) printed = m[2];
    }
    ASSERT_EQ(printed, kMeter.Panel().ValueText());
    EXPECT_TRUE(said);

    // The endpoint serves the channel once the reading is in and the bus's figures once pulled.
    const std::string channel =
        "bus=\"" + pty_ + "\",channel=\"1\",serial=\"20240001\",remark=\"\",unit=\"V\"";
    std::string first;
    for (int i = 0; i < 400; ++i) {
        const auto scrape = Scrape(port);
        if (scrape && Sample(*scrape, "zuzavadi_channel_value", channel) &&
            Sample(*scrape, "zuzavadi_bus_requests_total")) {
            first = *scrape;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(first.empty()) << "the endpoint never served the channel\n" << logger.Stderr();
    EXPECT_EQ(std::stod(*Sample(first, "zuzavadi_channel_value", channel)), std::stod(printed));
    EXPECT_EQ(Sample(first, "zuzavadi_channel_stale", channel), "0");
    EXPECT_EQ(Sample(first, "zuzavadi_channel_overload", channel), "0");
    EXPECT_EQ(Sample(first, "zuzavadi_bus_up"), "1");
    const double requests = std::stod(*Sample(first, "zuzavadi_bus_requests_total"));
    const double replies = std::stod(*Sample(first, "zuzavadi_bus_replies_total"));
    EXPECT_GT(requests, 0);

    // The counters grow with the polling: a later pull has more.
    std::string later;
    for (int i = 0; i < 400 && later.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto scrape = Scrape(port);
        if (scrape && Sample(*scrape, "zuzavadi_bus_replies_total") &&
            std::stod(*Sample(*scrape, "zuzavadi_bus_replies_total")) > replies)
            later = *scrape;
    }
    ASSERT_FALSE(later.empty()) << "the replies counted never grew";
    EXPECT_GT(std::stod(*Sample(later, "zuzavadi_bus_requests_total")), requests);
    EXPECT_EQ(std::stod(*Sample(later, "zuzavadi_channel_value", channel)), std::stod(printed));

    if (HavePromtool()) {
        const std::string file = root_ / "scrape.txt";
        WriteFileBytes(file, later);
        EXPECT_EQ(std::system(("promtool check metrics < '" + file + "'").c_str()), 0) << later;
    }

    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;
}

TEST_F(MetricsEndToEnd, APortAlreadyTakenEndsTheRunWithStatusOne) {
    StartSim({kMeter.Option()}, "6");
    int port = 0;
    const int taken = BoundSocket(port);
    ASSERT_GE(taken, 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ChildProcess logger;
    StartLogger(logger, {"--metrics", std::to_string(port), "--duration", "600"});
    EXPECT_EQ(Finish(logger), 1);
    close(taken);
    const std::string said = "Prometheus指标端口无法监听：127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(std::any_of(texts_.begin(), texts_.end(), [&](const std::string& t) {
        return t.rfind(said, 0) == 0;
    })) << logger.Stdout();
}

}  // namespace
}  // namespace zuz::test
