// The window's message log: every status line of the run with its time and what the core said it
// is about, newest last, the oldest dropped beyond its bound. The row counter ("已存储N条数据")
// rewrites the status line at every row; a run of those lines, unbroken by any other, is kept as
// its latest line, so that the bound holds hours of the lines that matter and not rows counted.
//
// Plain data; GUI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/status_report.h"

namespace zuz::gui {

// The lines a reader picks out of the log: alarms, the port lost, the port back.
enum class MessageMark { None, Alarm, PortLost, PortRestored };

MessageMark MarkOf(const StatusNote& note);

struct MessageLogEntry {
    std::uint64_t seq = 0;  // unique in the log, rising; a folded row count takes a new one
    StatusNote note;
    std::string line;  // the status line as shown, time prefix included
};

class MessageLog {
public:
    static constexpr std::size_t kMaxEntries = 10000;

    explicit MessageLog(std::size_t maxEntries = kMaxEntries) : maxEntries_(maxEntries) {}

    // `line` is the status line made of `report` (FormatStatusLine).
    void Add(const StatusReport& report, std::string line);

    const std::deque<MessageLogEntry>& Entries() const { return entries_; }
    // The entry with this sequence number, nullptr when it has gone (dropped or folded).
    const MessageLogEntry* Find(std::uint64_t seq) const;
    // The index of the first entry with a sequence number above `seq`.
    std::size_t FirstAfter(std::uint64_t seq) const;

private:
    std::size_t maxEntries_;
    std::deque<MessageLogEntry> entries_;
    std::uint64_t nextSeq_ = 1;
};

}  // namespace zuz::gui
