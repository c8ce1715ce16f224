// --summary: a sign of life for a logger that prints no line per row. The logger hands it every
// status report and adds it as a sink of its session; every SECONDS it takes what happened
// since the last summary and prints it as one line.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/status_report.h"
#include "protocol/bus_cycle.h"
#include "reading/channel_sink.h"

namespace zuz::cli {

struct SummaryFigures {
    long long milliseconds = 0;           // the span since the last summary (or the start)
    long long seconds = 0;                // the same, rounded to whole seconds
    std::uint64_t rows = 0;               // rows stored in the span
    std::uint64_t readings = 0;           // readings taken in the span, overloads included
    std::vector<unsigned> staleChannels;  // 1-based: the channels without a fresh value now
    std::uint64_t errors = 0;             // warnings and errors said in the span, alarms aside
    double ReadingsPerSecond() const;
};

// "运行摘要(近3600秒): 已存储 120 条数据, 每秒 18.5 个读数, 无响应通道: 3,5, 错误 2 次".
std::string SummaryText(const SummaryFigures& figures);

class RunSummary final : public IChannelSink {
public:
    explicit RunSummary(std::chrono::system_clock::time_point start) : last_(start) {}

    void OnChannelEvent(const ChannelEvent& event) override;
    void OnBusEvent(const BusEvent& event) override;
    // Every status report of the run.
    void Count(const StatusReport& report);
    // What happened since the last call (or the start) until `now`; `rowsStored` is the
    // recording's count now (it starts at 0 with each recording).
    SummaryFigures Take(std::chrono::system_clock::time_point now, std::uint32_t rowsStored);

private:
    std::chrono::system_clock::time_point last_;
    std::uint64_t readings_ = 0;
    std::uint64_t errors_ = 0;
    std::uint32_t rowsAtLast_ = 0;
    std::bitset<kMaxChannels> stale_;
};

}  // namespace zuz::cli
