// The Prometheus endpoint's view of a bus, on a fake clock and a simulated bus: the sink's
// snapshot of each channel (a value, an overload, a silent instrument), what the host pulls from
// the core (alarms, figures, up, rows), and the families served from it.
#include "core/metrics_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "test_host.h"

namespace zuz::test {
namespace {

// Range 20V in the fine long form shows four decimals: raw 8500000 is 850 V.
constexpr std::uint8_t kRange20V = 0xC2;

// Only the high limit is set; every other field of the limits keeps its default.
AlarmLimits HighAt(double high) {
    AlarmLimits l;
    l.high = high;
    return l;
}

// The value of the metric `name` whose labels hold `label`=`value`; NaN when there is none.
double Served(const std::vector<prometheus::MetricFamily>& families, const std::string& name,
              const std::string& label = "", const std::string& value = "") {
    // The first family with a matching name wins, and within it the first metric whose labels hold
    // the pair; with no label given, that is simply the family's first metric.
    for (const auto& f : families) {
        if (f.name != name) continue;
        for (const auto& m : f.metric) {
            const bool match =
                label.empty() || std::any_of(m.label.begin(), m.label.end(), [&](const auto& l) {
                    return l.name == label && l.value == value;
                });
            // The family's type picks the field: counters give their counter value and every other
            // type its gauge value.
            if (match)
                return f.type == prometheus::MetricType::Counter ? m.counter.value : m.gauge.value;
        }
    }
    // A NaN here cannot be told apart from a NaN the family serves, so the std::isnan checks below
    // accept either.
    return NAN;
}

// Each test starts with instruments at addresses 5 and 6, both found by the scan and then polled,
// landing in channels 0 and 1, which the served labels call "1" and "2".
class MetricsFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.core.AddSink(metrics);
        // At four decimals, raw 1234567 shows as 123.4567 and raw 42 as 0.0042.
        h.bus.instruments[5] = {.serial = 0x20240005, .range = kRange20V, .value = 1234567};
        h.bus.instruments[6] = {.serial = 0x20240006, .range = kRange20V, .value = 42};
        ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
        // 102 periods of 50 ms plus 500 ms: long enough for the scan to finish and polling to
        // begin, as the found count confirms.
        h.Run(102 * 50 + 500);
        ASSERT_EQ(h.core.Bus().FoundCount(), 2);
    }
    // Each call takes a fresh snapshot and returns a reference into it, so a reference held from
    // an earlier call sees the newer data once Channel is called again.
    const publish::ChannelMetrics& Channel(unsigned i) {
        snapshot = metrics.Snapshot();
        return snapshot.channels.at(i);
    }
    std::vector<prometheus::MetricFamily> Families() {
        // The pull copies alarms, figures and the up state from the core into the sink; without
        // it, an alarm would not appear in the families.
        PullMetrics(h.core, metrics);
        return publish::MetricFamilies({metrics.Snapshot()}, h.loop.Now(), started);
    }

    TestHost h;
    // Needs h to be constructed first, which the order of declaration guarantees; moving this
    // field above h would read an unbuilt loop.
    const std::chrono::system_clock::time_point started = h.loop.Now();
    publish::BusMetrics metrics{"/dev/ttyFAKE0"};
    publish::BusMetricsSnapshot snapshot;
};

TEST_F(MetricsFeedTest, AValueIsThePanelsNumberWithItsLabelsAndAge) {
    const ChannelReading& panel = h.core.Channels()[0];
    ASSERT_EQ(panel.ValueText(), "123.4567");
    const publish::ChannelMetrics& c = Channel(0);
    EXPECT_EQ(c.value, 123.4567);
    EXPECT_EQ(c.serial, panel.SerialNoText());
    EXPECT_EQ(c.remark, "");
    EXPECT_EQ(c.unit, "V");
    EXPECT_FALSE(c.overload);
    EXPECT_FALSE(c.stale);

    const auto families = Families();
    EXPECT_EQ(Served(families, "zuzavadi_channel_value", "serial", panel.SerialNoText()), 123.4567);
    EXPECT_EQ(Served(families, "zuzavadi_channel_value", "channel", "2"), 0.0042);
    EXPECT_EQ(Served(families, "zuzavadi_channel_stale", "channel", "1"), 0);
    EXPECT_EQ(Served(families, "zuzavadi_bus_up"), 1);
    // The readings come every rotation: the latest is younger than a second.
    const double age = Served(families, "zuzavadi_channel_age_seconds", "channel", "1");
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 1);
    EXPECT_EQ(Served(families, "zuzavadi_start_time_seconds"),
              std::chrono::duration<double>(started.time_since_epoch()).count());
}

TEST_F(MetricsFeedTest, AnOverloadHasNoValueButItsOwnGauge) {
    // An overload clears the value rather than serving a number; channel 2 keeps reading and its
    // overload gauge stays 0.
    h.bus.instruments[5].value = ChannelReading::kOverload32;
    h.Run(300);
    const publish::ChannelMetrics& c = Channel(0);
    EXPECT_TRUE(c.overload);
    EXPECT_FALSE(c.value.has_value());
    const auto families = Families();
    EXPECT_TRUE(std::isnan(Served(families, "zuzavadi_channel_value", "channel", "1")));
    EXPECT_EQ(Served(families, "zuzavadi_channel_overload", "channel", "1"), 1);
    EXPECT_EQ(Served(families, "zuzavadi_channel_overload", "channel", "2"), 0);

    // Raw 10000 at four decimals is exactly 1.0.
    h.bus.instruments[5].value = 10000;  // 1 V: a number again
    h.Run(300);
    EXPECT_EQ(Channel(0).value, 1.0);
    EXPECT_FALSE(Channel(0).overload);
}

TEST_F(MetricsFeedTest, ASilentInstrumentIsStaleWithoutAValueAndItsAgeGrows) {
    h.bus.instruments.erase(5);
    // Polls in 100 ms steps, at most ten of them, until the channel is found stale.
    for (int i = 0; i < 10 && !h.core.Channels()[0].Stale(); ++i) h.Run(100);
    ASSERT_TRUE(h.core.Channels()[0].Stale());
    EXPECT_TRUE(Channel(0).stale);
    EXPECT_FALSE(Channel(0).value.has_value());
    const double ageThen = Served(Families(), "zuzavadi_channel_age_seconds", "channel", "1");
    h.Run(5000);
    const auto families = Families();
    EXPECT_EQ(Served(families, "zuzavadi_channel_stale", "channel", "1"), 1);
    EXPECT_TRUE(std::isnan(Served(families, "zuzavadi_channel_value", "channel", "1")));
    // Nothing fresh arrives while stale, so the age grows by at least the 5 s just run.
    EXPECT_GE(Served(families, "zuzavadi_channel_age_seconds", "channel", "1"), ageThen + 5);
    EXPECT_EQ(Served(families, "zuzavadi_channel_stale", "channel", "2"), 0);
}

TEST_F(MetricsFeedTest, AnAlarmIsSeenAtThePullAfterItRisesAndAfterItClears) {
    // 0.0042 is above 0.004, so the alarm rises; raw 10 then reads 0.001, below the limit, and it
    // clears.
    h.core.SetAlarmLimits(1, HighAt(0.004));  // channel 2 reads 0.0042 V
    h.Run(300);
    EXPECT_EQ(Served(Families(), "zuzavadi_channel_alarm", "channel", "2"), 1);
    EXPECT_EQ(Served(Families(), "zuzavadi_channel_alarm", "channel", "1"), 0);
    h.bus.instruments[6].value = 10;
    h.Run(300);
    EXPECT_EQ(Served(Families(), "zuzavadi_channel_alarm", "channel", "2"), 0);
}

TEST_F(MetricsFeedTest, TheBusFiguresAreServedAsCountersThatGrowAndTheBusGoesDown) {
    const auto before = Families();
    const double requests = Served(before, "zuzavadi_bus_requests_total");
    EXPECT_GT(requests, 0);
    EXPECT_GT(Served(before, "zuzavadi_bus_replies_total"), 0);
    EXPECT_EQ(Served(before, "zuzavadi_bus_bad_frames_total"), 0);
    EXPECT_GT(Served(before, "zuzavadi_bus_readings_per_second"), 0);
    // The 99th percentile can never be below the median of the same latencies.
    EXPECT_GE(Served(before, "zuzavadi_bus_latency_p99_seconds"),
              Served(before, "zuzavadi_bus_latency_median_seconds"));
    h.Run(1000);
    EXPECT_GT(Served(Families(), "zuzavadi_bus_requests_total"), requests);

    // After a disconnect the bus is served as down and its channels as stale.
    h.core.Disconnect();
    const auto after = Families();
    EXPECT_EQ(Served(after, "zuzavadi_bus_up"), 0);
    EXPECT_EQ(Served(after, "zuzavadi_channel_stale", "channel", "1"), 1);
}

}  // namespace
}  // namespace zuz::test
