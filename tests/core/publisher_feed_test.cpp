// How a channel's alarm state and events are told to MQTT consumers: which state each event
// leaves, and the state as it is between events (a pending excursion is no alarm yet).
#include "core/publisher_feed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zuz {
namespace {

AlarmLimits HighAt(double high, std::int64_t onDelayMs = 0) {
    AlarmLimits limits;
    limits.high = high;
    limits.onDelayMs = onDelayMs;
    return limits;
}

// The one event a step gave, as published: state, acknowledgement, cause, value, limit.
struct Published {
    bool active, acknowledged;
    std::string cause;
    double value, limit;
};

void ExpectAlarm(const publish::ChannelAlarm& got, const Published& want) {
    EXPECT_EQ(got.channel, 3u);
    EXPECT_EQ(got.active, want.active);
    EXPECT_EQ(got.acknowledged, want.acknowledged);
    EXPECT_EQ(got.cause, want.cause);
    if (std::isnan(want.value))
        EXPECT_TRUE(std::isnan(got.value)) << got.value;
    else
        EXPECT_EQ(got.value, want.value);
    if (std::isnan(want.limit))
        EXPECT_TRUE(std::isnan(got.limit)) << got.limit;
    else
        EXPECT_EQ(got.limit, want.limit);
    EXPECT_EQ(got.unit, "℃");
}

publish::ChannelAlarm After(const AlarmState& state, const AlarmEvents& events) {
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? publish::ChannelAlarm{} : PublishedAlarmAfter(3, state, events[0], "℃");
}

TEST(PublishedAlarm, EachEventSaysTheStateItLeaves) {
    AlarmState state(HighAt(850));
    ExpectAlarm(After(state, state.OnValue(1000, 851.5)), {true, false, "high", 851.5, 850});
    ExpectAlarm(PublishedAlarmNow(3, state, "℃"), {true, false, "high", NAN, NAN});
    // An acknowledgement carries the last value.
    ExpectAlarm(After(state, state.Acknowledge(2000)), {true, true, "high", 851.5, 850});
    ExpectAlarm(After(state, state.OnValue(3000, 840)), {false, true, "high", 840, 850});
    ExpectAlarm(PublishedAlarmNow(3, state, "℃"), {false, true, "", NAN, NAN});

    // Cleared before anyone acknowledged it: normal, but still waiting.
    ExpectAlarm(After(state, state.OnValue(4000, 900)), {true, false, "high", 900, 850});
    ExpectAlarm(After(state, state.OnValue(5000, 800)), {false, false, "high", 800, 850});
    ExpectAlarm(PublishedAlarmNow(3, state, "℃"), {false, false, "high", NAN, NAN});
    ExpectAlarm(After(state, state.Acknowledge(6000)), {false, true, "high", 800, 850});

    // No data: neither value nor limit.
    ExpectAlarm(After(state, state.OnStale(7000)), {true, false, "no-data", NAN, NAN});
}

TEST(PublishedAlarm, AnExcursionWithinItsOnDelayIsNoAlarmYet) {
    AlarmState state(HighAt(850, 10000));
    EXPECT_TRUE(state.OnValue(1000, 900).empty());
    ASSERT_TRUE(state.Pending());
    ExpectAlarm(PublishedAlarmNow(3, state, "℃"), {false, true, "", NAN, NAN});
}

}  // namespace
}  // namespace zuz
