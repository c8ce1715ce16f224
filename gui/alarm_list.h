// The window's list of alarms: one entry per alarm raised, brought up to date by the core's
// cleared and acknowledged events, newest last, the oldest dropped beyond kMaxEntries. Entries
// the core no longer holds (the connection ended, the limits were taken away) are closed by
// Reconcile, since the core puts such channels back to normal without an event.
//
// Plain data; GUI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>

#include "core/alarm_state.h"

namespace zuz::gui {

struct AlarmListEntry {
    std::uint64_t id = 0;  // unique in the list, rising
    unsigned channel = 0;  // 0-based
    AlarmCause cause = AlarmCause::None;
    std::int64_t raisedAtMs = 0;
    double value = std::numeric_limits<double>::quiet_NaN();  // at the rise
    double limit = std::numeric_limits<double>::quiet_NaN();
    std::string unit;
    bool cleared = false;
    bool acknowledged = false;
    bool ended = false;  // closed without an event (Reconcile)

    // Still asks for attention: in alarm or not yet acknowledged.
    bool Open() const { return !cleared || !acknowledged; }
};

// The state column: "报警中", "报警中,已确认", "已恢复,未确认", "已恢复", "已结束".
std::string AlarmEntryStateText(const AlarmListEntry& entry);

class AlarmList {
public:
    static constexpr std::size_t kMaxEntries = 500;

    void OnEvent(unsigned channel, const AlarmEvent& event, const std::string& unit);
    // Closes the open entries of channels whose alarm is neither active nor waiting for an
    // acknowledgement (`shown` of a channel: AlarmState::Shown). True when any changed.
    bool Reconcile(const std::function<bool(unsigned channel)>& shown);

    const std::deque<AlarmListEntry>& Entries() const { return entries_; }
    // Channels with an entry not yet acknowledged.
    std::vector<unsigned> UnacknowledgedChannels() const;

private:
    std::deque<AlarmListEntry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace zuz::gui
