#include "sim/line_ledger.h"

#include <algorithm>
#include <cstdio>

namespace zuz::sim {
namespace {

// An interval that ends this long before the newest start cannot overlap anything still to come
// (the longest delay the simulator adds is far shorter).
constexpr std::int64_t kSettledUs = 10'000'000;
constexpr std::size_t kFoldAt = 4096;

}  // namespace

void LineLedger::Carry(bool toMonitor, std::size_t bytes, std::int64_t fromUs, std::int64_t toUs) {
    (toMonitor ? totals_.bytesOut : totals_.bytesIn) += bytes;
    if (toUs <= fromUs) return;
    if (totals_.firstUs < 0 || fromUs < totals_.firstUs) totals_.firstUs = fromUs;
    totals_.lastUs = std::max(totals_.lastUs, toUs);
    newestUs_ = std::max(newestUs_, fromUs);
    open_.emplace_back(fromUs, toUs);
    if (open_.size() >= kFoldAt) Fold(false);
}

// Merges the open intervals; with `all` false those that may still overlap a later one stay open.
void LineLedger::Fold(bool all) const {
    std::sort(open_.begin(), open_.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;
    std::int64_t from = 0, to = -1;
    auto close = [&] {
        if (to < from) return;
        if (all || to < newestUs_ - kSettledUs)
            totals_.busyUs += to - from;
        else
            kept.emplace_back(from, to);
    };
    for (const auto& [a, b] : open_) {
        if (a > to) {
            close();
            from = a;
            to = b;
        } else {
            to = std::max(to, b);
        }
    }
    close();
    open_ = std::move(kept);
}

LineTotals LineLedger::Totals() const {
    Fold(true);
    return totals_;
}

std::string LineReport(const LineTotals& t, std::int64_t endUs) {
    const std::int64_t span = t.firstUs < 0 ? 0 : std::max(endUs, t.lastUs) - t.firstUs;
    const double busy = span > 0 ? 100.0 * static_cast<double>(t.busyUs) / span : 0.0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "line: %llu requests, %llu replies, %llu bytes in, %llu bytes out; data on the "
                  "line %.3f s of %.3f s (%.1f %% busy)",
                  static_cast<unsigned long long>(t.requests),
                  static_cast<unsigned long long>(t.replies),
                  static_cast<unsigned long long>(t.bytesIn),
                  static_cast<unsigned long long>(t.bytesOut), t.busyUs / 1e6, span / 1e6, busy);
    return text;
}

}  // namespace zuz::sim
