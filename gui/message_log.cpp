/*
 * Keeps the run's status lines in a bounded deque whose sequence numbers rise from front to back,
 * so lookups by sequence can use binary search. A row-count line that directly follows another
 * replaces it and takes a new number, so the replaced number disappears from the log.
 */
#include "gui/message_log.h"

#include <algorithm>

namespace zuz::gui {

MessageMark MarkOf(const StatusNote& note) {
    switch (note.subject) {
        case StatusSubject::Alarm:
            return MessageMark::Alarm;
        case StatusSubject::PortLost:
            return MessageMark::PortLost;
        case StatusSubject::PortRestored:
            return MessageMark::PortRestored;
        case StatusSubject::General:
        case StatusSubject::RowsStored:
            break;
    }
    return MessageMark::None;
}

void MessageLog::Add(const StatusReport& report, std::string line) {
    // Only the log's last entry can be folded, and only by a row count that directly follows it.
    if (report.note.subject == StatusSubject::RowsStored && !entries_.empty() &&
        entries_.back().note.subject == StatusSubject::RowsStored)
        entries_.pop_back();
    entries_.push_back({nextSeq_++, report.note, std::move(line)});
    while (entries_.size() > maxEntries_) entries_.pop_front();
}

std::size_t MessageLog::FirstAfter(std::uint64_t seq) const {
    // upper_bound works here because sequence numbers strictly rise along the deque.
    const auto it = std::upper_bound(
        entries_.begin(), entries_.end(), seq,
        [](std::uint64_t s, const MessageLogEntry& entry) { return s < entry.seq; });
    return std::size_t(it - entries_.begin());
}

const MessageLogEntry* MessageLog::Find(std::uint64_t seq) const {
    // Searching above seq - 1 gives the first entry at or above seq; for seq 0 this wraps to the
    // largest value, gives the size, and returns nullptr.
    const std::size_t i = FirstAfter(seq - 1);
    return i < entries_.size() && entries_[i].seq == seq ? &entries_[i] : nullptr;
}

}  // namespace zuz::gui
