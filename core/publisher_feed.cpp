#include "core/publisher_feed.h"

#include <chrono>

#include "core/alarm_log.h"
#include "core/monitor_core.h"

namespace zuz {
namespace {

bool WaitsForAcknowledgement(const AlarmState& state) {
    const AlarmStatus status = state.Status();
    return status == AlarmStatus::ActiveUnacknowledged ||
           status == AlarmStatus::ClearedUnacknowledged;
}

}  // namespace

publish::ChannelAlarm PublishedAlarmNow(unsigned channel, const AlarmState& state,
                                        const std::string& unit) {
    publish::ChannelAlarm alarm;
    alarm.channel = channel;
    alarm.active = state.Active();
    alarm.acknowledged = !WaitsForAcknowledgement(state);
    if (state.Shown()) alarm.cause = AlarmCauseWord(state.Cause());
    alarm.unit = unit;
    return alarm;
}

publish::ChannelAlarm PublishedAlarmAfter(unsigned channel, const AlarmState& state,
                                          const AlarmEvent& event, const std::string& unit) {
    publish::ChannelAlarm alarm;
    alarm.channel = channel;
    // Said by the event itself, so that each of several events of one reading (cleared above,
    // raised below) says the state it left, whatever came after it.
    switch (event.kind) {
        case AlarmEventKind::Raised:
            alarm.active = true;
            alarm.acknowledged = false;
            break;
        case AlarmEventKind::Cleared:
            alarm.active = false;
            alarm.acknowledged = !WaitsForAcknowledgement(state);
            break;
        case AlarmEventKind::Acknowledged:
            alarm.active = state.Active();
            alarm.acknowledged = true;
            break;
    }
    alarm.cause = AlarmCauseWord(event.cause);
    alarm.value = event.value;
    alarm.limit = event.limit;
    alarm.unit = unit;
    return alarm;
}

void PublisherFeed::OnChannelEvent(const ChannelEvent& event) {
    publish::IBusPublisher* publisher = publisher_();
    if (publisher == nullptr) return;
    publisher->NameBus(core_.PortName());
    // A stale channel's "no data" comes as an alarm event; a reading or an identity says the
    // state as it is, which goes out only when it is not what was said last.
    if (event.kind == ChannelEventKind::Stale || event.kind == ChannelEventKind::Gap) return;
    if (event.channel >= kMaxChannels) return;
    units_[event.channel] = event.reading.UnitText();
    publisher->NoteAlarmState(
        PublishedAlarmNow(event.channel + 1, core_.Alarm(event.channel), units_[event.channel]),
        event.time);
}

void PublisherFeed::OnBusEvent(const BusEvent& event) {
    publish::IBusPublisher* publisher = publisher_();
    // The end of a connection ends every watch without an event: the retained states say so.
    if (publisher == nullptr || event.kind != BusEventKind::Disconnected) return;
    for (unsigned i = 0; i < event.channelsInUse && i < kMaxChannels; ++i)
        publisher->NoteAlarmState(PublishedAlarmNow(i + 1, core_.Alarm(i), units_[i]), event.time);
}

void PublisherFeed::OnAlarmEvent(unsigned channel, const AlarmEvent& event) {
    publish::IBusPublisher* publisher = publisher_();
    if (publisher == nullptr || channel >= kMaxChannels) return;
    publisher->PublishAlarmEvent(
        PublishedAlarmAfter(channel + 1, core_.Alarm(channel), event,
                            core_.Channels()[channel].UnitText()),
        AlarmEventWord(event.kind),
        std::chrono::system_clock::time_point(std::chrono::milliseconds(event.atMs)));
}

}  // namespace zuz
