/*
 * Keeps the window's alarm entries in step with the core's raised, cleared and acknowledged
 * events, and closes entries whose channel the core no longer shows. Each raise appends a new
 * entry with the next id and drops the oldest beyond kMaxEntries; a clear or an acknowledgement
 * only changes flags on entries already held.
 */
#include "gui/alarm_list.h"

#include <algorithm>

namespace zuz::gui {

std::string AlarmEntryStateText(const AlarmListEntry& entry) {
    if (entry.ended) return "已结束";
    if (!entry.cleared) return entry.acknowledged ? "报警中,已确认" : "报警中";
    return entry.acknowledged ? "已恢复" : "已恢复,未确认";
}

void AlarmList::OnEvent(unsigned channel, const AlarmEvent& event, const std::string& unit) {
    switch (event.kind) {
        case AlarmEventKind::Raised: {
            AlarmListEntry entry;
            entry.id = nextId_++;
            entry.channel = channel;
            entry.cause = event.cause;
            entry.raisedAtMs = event.atMs;
            entry.value = event.value;
            entry.limit = event.limit;
            entry.unit = unit;
            entries_.push_back(std::move(entry));
            while (entries_.size() > kMaxEntries) entries_.pop_front();
            break;
        }
        case AlarmEventKind::Cleared:
            // The channel's alarm in force is its newest entry not yet cleared.
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->channel == channel && !it->cleared) {
                    it->cleared = true;
                    break;
                }
            }
            break;
        case AlarmEventKind::Acknowledged:
            // One acknowledgement covers everything of the channel that waited for one.
            for (AlarmListEntry& e : entries_)
                if (e.channel == channel) e.acknowledged = true;
            break;
    }
}

bool AlarmList::Reconcile(const std::function<bool(unsigned)>& shown) {
    bool changed = false;
    for (AlarmListEntry& e : entries_) {
        // Entries already closed are skipped, so a finished alarm keeps its state text and is not
        // marked ended.
        if (!e.Open() || shown(e.channel)) continue;
        e.cleared = e.acknowledged = e.ended = true;
        changed = true;
    }
    return changed;
}

std::vector<unsigned> AlarmList::UnacknowledgedChannels() const {
    std::vector<unsigned> channels;
    for (const AlarmListEntry& e : entries_)
        if (!e.acknowledged &&
            std::find(channels.begin(), channels.end(), e.channel) == channels.end())
            channels.push_back(e.channel);
    return channels;
}

}  // namespace zuz::gui
