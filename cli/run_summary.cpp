/*
 * Gathers the figures for the periodic summary line. Channel and bus events keep a reading count
 * and a bitset of stale channels, and Count tallies status reports. Take snapshots everything
 * since the previous Take and resets the counters. SummaryText then renders those figures as one
 * line.
 */
#include "cli/run_summary.h"

#include <cstdio>

namespace zuz::cli {

double SummaryFigures::ReadingsPerSecond() const {
    // A zero-length span gives 0 rather than dividing by zero; for example, 37 readings over 2000
    // ms give 18.5.
    return milliseconds > 0 ? double(readings) * 1000.0 / double(milliseconds) : 0.0;
}

std::string SummaryText(const SummaryFigures& figures) {
    std::string stale;
    // Joins the 1-based stale channel numbers with commas, so channels 3 and 5 give "3,5".
    for (unsigned channel : figures.staleChannels)
        stale += (stale.empty() ? "" : ",") + std::to_string(channel);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", figures.ReadingsPerSecond());
    return "运行摘要(近" + std::to_string(figures.seconds) + "秒): 已存储 " +
           std::to_string(figures.rows) + " 条数据, 每秒 " + rate +
           " 个读数, 无响应通道: " + (stale.empty() ? "无" : stale) + ", 错误 " +
           std::to_string(figures.errors) + " 次";
}

void RunSummary::OnChannelEvent(const ChannelEvent& event) {
    // Out-of-range channels are ignored, which keeps the bitset index valid.
    if (event.channel >= kMaxChannels) return;
    switch (event.kind) {
        case ChannelEventKind::Value:
        case ChannelEventKind::Overload:
            ++readings_;
            stale_.reset(event.channel);
            return;
        case ChannelEventKind::Stale:
            stale_.set(event.channel);
            return;
        case ChannelEventKind::Gap:
            // The connection has ended: the channel is no longer watched.
            stale_.reset(event.channel);
            return;
        case ChannelEventKind::Identity:
            return;
    }
}

void RunSummary::OnBusEvent(const BusEvent& event) {
    // Channels beyond those found (a new scan after a restored port found fewer) are not watched.
    for (unsigned i = event.channelsInUse; i < kMaxChannels; ++i) stale_.reset(i);
}

void RunSummary::Count(const StatusReport& report) {
    // Alarm notes are warnings but not errors of the run, so they are left out of the count.
    if (report.note.level != StatusLevel::Info && report.note.subject != StatusSubject::Alarm)
        ++errors_;
}

SummaryFigures RunSummary::Take(std::chrono::system_clock::time_point now,
                                std::uint32_t rowsStored) {
    SummaryFigures figures;
    figures.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
    figures.seconds = (figures.milliseconds + 500) / 1000;
    // A new recording counts from 0 again.
    figures.rows = rowsStored >= rowsAtLast_ ? rowsStored - rowsAtLast_ : rowsStored;
    figures.readings = readings_;
    figures.errors = errors_;
    for (unsigned i = 0; i < kMaxChannels; ++i)
        if (stale_.test(i)) figures.staleChannels.push_back(i + 1);
    last_ = now;
    readings_ = 0;
    errors_ = 0;
    rowsAtLast_ = rowsStored;
    return figures;
}

}  // namespace zuz::cli
