// One channel's alarm: on-delay, hysteresis, acknowledgement before and after clearing,
// overload and no data, as a table of input sequences with the state and events after each.
#include "core/alarm_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zuz::test {
namespace {

// Start time in milliseconds for every case; each step's offset in seconds is added as
// milliseconds, so the step at 4.9 s is sent at kT0 + 4900.
constexpr std::int64_t kT0 = 1'780'000'020'000;

// Chooses which AlarmState call a step makes; only Value passes Step::value, so the other kinds
// carry 0 there.
enum class In { Value, Overload, Stale, Ack };

// One input and what must hold right after it: the status, and the events rendered as Describe
// renders them.
struct Step {
    double second;
    In in;
    double value;
    AlarmStatus status;
    std::string events;  // "+High" raised, "-High" cleared, "ack High", space separated
};

struct Case {
    std::string name;
    AlarmLimits limits;
    std::vector<Step> steps;
};

// Names a cause for the event strings; "?" appears only for a value outside the listed causes, so
// a stray cause still shows up in a failed comparison.
const char* CauseName(AlarmCause c) {
    switch (c) {
        case AlarmCause::None:
            return "None";
        case AlarmCause::Low:
            return "Low";
        case AlarmCause::High:
            return "High";
        case AlarmCause::Overload:
            return "Overload";
        case AlarmCause::NoData:
            return "NoData";
    }
    return "?";
}

// Joins the events in the order returned, e.g. a Cleared High then a Raised NoData gives "-High
// +NoData"; no events give "", which is what steps without events expect.
std::string Describe(const AlarmEvents& events) {
    std::string s;
    for (const AlarmEvent& e : events) {
        if (!s.empty()) s += ' ';
        s += e.kind == AlarmEventKind::Raised    ? "+"
             : e.kind == AlarmEventKind::Cleared ? "-"
                                                 : "ack ";
        s += CauseName(e.cause);
    }
    return s;
}

// Sets no low limit; the on-delay in seconds becomes milliseconds truncated toward zero, so 5
// gives 5000.
AlarmLimits High(double high, double hysteresis = 0, double delaySeconds = 0) {
    AlarmLimits l;
    l.high = high;
    l.hysteresis = hysteresis;
    l.onDelayMs = static_cast<std::int64_t>(delaySeconds * 1000);
    return l;
}

// Same as High plus a low limit, so both sides of the band are watched.
AlarmLimits Band(double low, double high, double hysteresis = 0, double delaySeconds = 0) {
    AlarmLimits l = High(high, hysteresis, delaySeconds);
    l.low = low;
    return l;
}

using S = AlarmStatus;

// Each case gets a fresh AlarmState and its steps run in order, so each row depends on the rows
// before it.
TEST(AlarmState, Cases) {
    const S normal = S::Normal, pending = S::Pending, unacked = S::ActiveUnacknowledged,
            acked = S::ActiveAcknowledged, cleared = S::ClearedUnacknowledged;
    // In the hysteresis case the high limit 850 less hysteresis 5 gives 845: 845.5 keeps the alarm
    // active and 845 clears it, so the clearing bound counts as inside.
    const Case cases[] = {
        {"rises once the value has stayed outside for the on-delay",
         High(850, 0, 5),
         {{0, In::Value, 851, pending, ""},
          {3, In::Value, 860, pending, ""},
          {4.9, In::Value, 855, pending, ""},
          {5, In::Value, 855, unacked, "+High"},
          {6, In::Value, 870, unacked, ""}}},
        {"a shorter excursion does not rise, and the on-delay starts again",
         High(850, 0, 5),
         {{0, In::Value, 851, pending, ""},
          {4, In::Value, 849, normal, ""},
          {5, In::Value, 851, pending, ""},
          {9, In::Value, 852, pending, ""},
          {10, In::Value, 853, unacked, "+High"}}},
        {"the limit itself is inside",
         Band(10, 850),
         {{0, In::Value, 850, normal, ""}, {1, In::Value, 10, normal, ""}}},
        {"clears only past the hysteresis, then waits for the acknowledgement",
         High(850, 5),
         {{0, In::Value, 851, unacked, "+High"},
          {1, In::Value, 848, unacked, ""},
          {2, In::Value, 845.5, unacked, ""},
          {3, In::Value, 845, cleared, "-High"},
          {4, In::Value, 849, cleared, ""},
          {5, In::Ack, 0, normal, "ack High"},
          {6, In::Ack, 0, normal, ""}}},
        {"acknowledged before it clears: normal at the clearing",
         Band(10, 850, 2),
         {{0, In::Value, 9, unacked, "+Low"},
          {1, In::Ack, 0, acked, "ack Low"},
          {2, In::Value, 11, acked, ""},
          {3, In::Value, 12, normal, "-Low"}}},
        {"a new excursion while cleared but unacknowledged rises again",
         High(850, 0, 2),
         {{0, In::Value, 900, pending, ""},
          {2, In::Value, 900, unacked, "+High"},
          {3, In::Value, 800, cleared, "-High"},
          {4, In::Value, 900, cleared, ""},
          {6, In::Value, 900, unacked, "+High"}}},
        {"overload is out of band, with the on-delay",
         Band(0, 850, 0, 2),
         {{0, In::Overload, 0, pending, ""},
          {1, In::Value, 800, normal, ""},
          {2, In::Overload, 0, pending, ""},
          {3, In::Value, 900, pending, ""},
          {4, In::Overload, 0, unacked, "+Overload"},
          {5, In::Value, 860, unacked, ""},
          {6, In::Value, 800, cleared, "-High"}}},
        {"a stale channel raises no data at once; data back clears it",
         High(850, 0, 10),
         {{0, In::Value, 800, normal, ""},
          {1, In::Stale, 0, unacked, "+NoData"},
          {2, In::Stale, 0, unacked, ""},
          {3, In::Value, 800, cleared, "-NoData"},
          {4, In::Ack, 0, normal, "ack NoData"}}},
        {"no data replaces a value alarm, and the value alarm comes back after it",
         High(850),
         {{0, In::Value, 900, unacked, "+High"},
          {1, In::Ack, 0, acked, "ack High"},
          {2, In::Stale, 0, unacked, "-High +NoData"},
          {3, In::Value, 900, unacked, "-NoData +High"},
          {4, In::Overload, 0, unacked, ""},
          {5, In::Stale, 0, unacked, "-Overload +NoData"},
          {6, In::Overload, 0, unacked, "-NoData +Overload"}}},
        {"a hysteresis wider than the band clears in the middle",
         Band(0, 10, 100),
         {{0, In::Value, 11, unacked, "+High"},
          {1, In::Value, 5.5, unacked, ""},
          {2, In::Value, 5, cleared, "-High"}}},
        {"a channel without limits is not watched",
         AlarmLimits{},
         {{0, In::Overload, 0, normal, ""},
          {1, In::Stale, 0, normal, ""},
          {2, In::Value, 1e9, normal, ""},
          {3, In::Ack, 0, normal, ""}}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case name; the step's second is added to each expectation's
        // message below.
        SCOPED_TRACE(c.name);
        AlarmState alarm(c.limits);
        for (const Step& step : c.steps) {
            // The offset is cast to whole milliseconds before being added to kT0.
            const auto at = kT0 + static_cast<std::int64_t>(step.second * 1000);
            AlarmEvents events;
            switch (step.in) {
                case In::Value:
                    events = alarm.OnValue(at, step.value);
                    break;
                case In::Overload:
                    events = alarm.OnOverload(at);
                    break;
                case In::Stale:
                    events = alarm.OnStale(at);
                    break;
                case In::Ack:
                    events = alarm.Acknowledge(at);
                    break;
            }
            EXPECT_EQ(Describe(events), step.events) << "at " << step.second << " s";
            // The statuses are compared as ints, so a mismatch prints plain numbers.
            EXPECT_EQ(int(alarm.Status()), int(step.status)) << "at " << step.second << " s";
            // Shown is expected only for the three states after a raise: unacknowledged,
            // acknowledged and cleared-unacknowledged. Normal and Pending are not shown.
            EXPECT_EQ(alarm.Shown(), step.status != S::Normal && step.status != S::Pending);
        }
    }
}

// With a 3 s on-delay, 851 at kT0 only starts the delay; the raise at +3000 carries the value read
// then, 852.5, and the limit crossed.
TEST(AlarmState, EventsCarryTimeValueAndLimit) {
    AlarmState alarm(Band(-20, 850, 5, 3));
    EXPECT_TRUE(alarm.OnValue(kT0, 851).empty());
    // Cause already reports High while the alarm is still pending.
    EXPECT_EQ(alarm.Cause(), AlarmCause::High);  // pending
    const AlarmEvents raised = alarm.OnValue(kT0 + 3000, 852.5);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].atMs, kT0 + 3000);
    EXPECT_EQ(raised[0].value, 852.5);
    EXPECT_EQ(raised[0].limit, 850);

    // 844 is below 850 − 5 = 845, so it clears; the clearing event reports the high limit, not the
    // hysteresis bound.
    const AlarmEvents cleared = alarm.OnValue(kT0 + 9000, 844);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].kind, AlarmEventKind::Cleared);
    EXPECT_EQ(cleared[0].atMs, kT0 + 9000);
    EXPECT_EQ(cleared[0].value, 844);
    EXPECT_EQ(cleared[0].limit, 850);
    EXPECT_EQ(alarm.Cause(), AlarmCause::High);  // still shown until acknowledged

    const AlarmEvents ack = alarm.Acknowledge(kT0 + 12000);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].atMs, kT0 + 12000);
    // The acknowledgement repeats the last value the alarm saw, 844, although none came with the
    // call.
    EXPECT_EQ(ack[0].value, 844);
    EXPECT_EQ(ack[0].limit, 850);
    EXPECT_EQ(alarm.Cause(), AlarmCause::None);

    // A no-data event has no reading or limit to report, so both fields are NaN.
    AlarmState stale(High(1));
    const AlarmEvents noData = stale.OnStale(kT0);
    ASSERT_EQ(noData.size(), 1u);
    EXPECT_TRUE(std::isnan(noData[0].value));
    EXPECT_TRUE(std::isnan(noData[0].limit));
}

// SetLimits takes no time, so the delay restarts from the next reading: +5000 only starts it again
// and +10000 is a full 5 s later.
TEST(AlarmState, NewLimitsRestartTheOnDelayAndRemovingThemEndsTheWatch) {
    AlarmState alarm(High(850, 0, 5));
    alarm.OnValue(kT0, 900);
    alarm.SetLimits(High(850, 0, 5));
    EXPECT_TRUE(alarm.OnValue(kT0 + 5000, 900).empty()) << "the on-delay starts again";
    EXPECT_EQ(alarm.OnValue(kT0 + 10000, 900).size(), 1u);
    // Empty limits leave nothing watched: the status returns to Normal, and an acknowledgement
    // afterwards returns no events.
    alarm.SetLimits(AlarmLimits{});
    EXPECT_EQ(alarm.Status(), AlarmStatus::Normal);
    EXPECT_TRUE(alarm.Acknowledge(kT0 + 11000).empty());
}

}  // namespace
}  // namespace zuz::test
