// What the simulated line carried: requests, replies, bytes each way, and the time during which
// any byte was on the wire (the union of every byte's time, so a reply that overlaps a request
// is not counted twice).
//
// Times are microseconds on the simulator's scale. Intervals may come in any order (a delayed
// reply leaves after later ones); those far behind the newest are folded into a running total so
// that a long run keeps a bounded list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zuz::sim {

struct LineTotals {
    std::uint64_t requests = 0, replies = 0, bytesIn = 0, bytesOut = 0;
    std::int64_t busyUs = 0;
    std::int64_t firstUs = -1, lastUs = -1;  // the first and last byte on the line (-1: none)
};

class LineLedger {
public:
    void Request() { ++totals_.requests; }
    void Reply() { ++totals_.replies; }
    // Bytes from the monitor (in) or to it (out), on the wire from fromUs to toUs.
    void Carry(bool toMonitor, std::size_t bytes, std::int64_t fromUs, std::int64_t toUs);

    LineTotals Totals() const;

private:
    void Fold(bool all) const;

    mutable LineTotals totals_;
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> open_;
    std::int64_t newestUs_ = 0;
};

// The --stats report: "line: N requests, N replies, N bytes in, N bytes out; data on the line
// X.XXX s of Y.YYY s (Z.Z % busy)" over the time from the first byte to `endUs`.
std::string LineReport(const LineTotals& totals, std::int64_t endUs);

}  // namespace zuz::sim
