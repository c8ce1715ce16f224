// What consumers such as Home Assistant get through a real mosquitto on loopback: a discovery
// config for a channel of every unit of the range table, with the unit in SI and its device
// class, readings with both units, the device named by the bus, and each channel's alarm state
// (retained, said again after the broker lost it) with one message per alarm event. Waits here
// only keep a broken run from hanging; nothing asserts on how long anything took.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "consumer_unit_cases.h"
#include "publish/mqtt_publisher.h"
#include "reading/channel_reading.h"
#include "reading/range_table.h"
#include "test_broker.h"

namespace zuz::publish {
namespace {

using zuz::test::FirstPayload;
using zuz::test::OnTopic;
using zuz::test::Received;
using zuz::test::TestBroker;
using zuz::test::TestSubscriber;

const std::string kPrefix = "zuzavadi/consumers";
const std::string kNode = "zuzavadi_consumers";
constexpr int kWaitMs = 60000;

// The raw JSON value of the first `key` in a payload ("\"kHz\"", "851.2", "null"), or nothing.
std::optional<std::string> Field(const std::string& payload, const std::string& key) {
    const std::regex pattern("\"" + key + R"(":("(?:[^"\\]|\\.)*"|[^,}\]]*))");
    std::smatch m;
    if (!std::regex_search(payload, m, pattern)) return std::nullopt;
    return m[1].str();
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

class ConsumerBroker : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(broker_.Start({}, &problem)) << problem;
        ASSERT_TRUE(subscriber_.Start(broker_.Port(), "#")) << broker_.Log();
        PublisherConfig config;
        config.broker = {"127.0.0.1", broker_.Port(), false};
        config.topicPrefix = kPrefix;
        config.discovery = true;
        publisher_ = std::make_unique<MqttPublisher>(std::move(config));
        ASSERT_TRUE(publisher_->Start().ok());
        // Connected and announced: what the tests publish from now on goes out once.
        ASSERT_EQ(FirstPayload(AwaitOn(kPrefix + "/status", 1), kPrefix + "/status"), "online")
            << broker_.Log();
    }
    void TearDown() override {
        if (publisher_) publisher_->Stop();
    }

    // Waits until `topic` has had `count` messages; the messages so far.
    std::vector<Received> AwaitOn(const std::string& topic, std::size_t count) {
        subscriber_.WaitFor(
            [&](const std::vector<Received>& m) { return OnTopic(m, topic).size() >= count; },
            kWaitMs);
        return subscriber_.Messages();
    }

    TestBroker broker_;
    TestSubscriber subscriber_;
    std::unique_ptr<MqttPublisher> publisher_;
    const std::chrono::system_clock::time_point when_ = std::chrono::system_clock::now();
};

// One channel per unit of the range table, each described and read once: every discovery
// config has the SI unit and, where Home Assistant has one, the device class, and every reading
// the panel's unit beside the SI one.
TEST_F(ConsumerBroker, DiscoveryAndReadingsGiveEveryRangeUnitInSiWithItsDeviceClass) {
    std::vector<std::string> units;  // channel i (0-based) shows units[i]
    for (const RangeRow& row : AllRanges()) {
        if (std::find(units.begin(), units.end(), row.unit) != units.end()) continue;
        ChannelReading c;
        c.SetFlags(0x03);
        c.SetRange(row.code);
        c.SetValue32(123456);
        ASSERT_EQ(c.UnitText(), row.unit);
        const auto channel = static_cast<unsigned>(units.size());
        units.emplace_back(row.unit);
        publisher_->Describe(DescribeChannel(channel + 1, channel + 1, c));
        publisher_->PublishReading(channel + 1, ReadingPayload(channel + 1, c.ValueText(),
                                                               c.UnitText(), when_, StateOf(c)));
    }
    const std::string last = std::to_string(units.size());
    AwaitOn(kPrefix + "/" + last + "/reading", 1);
    const auto all = AwaitOn("homeassistant/sensor/" + kNode + "_" + last + "/config", 1);

    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::string channel = std::to_string(i + 1);
        const auto* want =
            std::find_if(std::begin(kConsumerUnitCases), std::end(kConsumerUnitCases),
                         [&](const auto& c) { return c.panel == units[i]; });
        ASSERT_NE(want, std::end(kConsumerUnitCases)) << units[i];
        SCOPED_TRACE("channel " + channel + ", unit " + units[i]);

        const std::string config =
            FirstPayload(all, "homeassistant/sensor/" + kNode + "_" + channel + "/config");
        EXPECT_EQ(Field(config, "unit_of_measurement"), Quoted(want->si)) << config;
        if (want->deviceClass.empty())
            EXPECT_EQ(Field(config, "device_class"), std::nullopt) << config;
        else
            EXPECT_EQ(Field(config, "device_class"), Quoted(want->deviceClass)) << config;
        EXPECT_EQ(Field(config, "state_class"), "\"measurement\"") << config;

        const std::string reading = FirstPayload(all, kPrefix + "/" + channel + "/reading");
        EXPECT_EQ(Field(reading, "unit"), Quoted(units[i])) << reading;
        EXPECT_EQ(Field(reading, "si_unit"), Quoted(want->si)) << reading;
        const std::string description = FirstPayload(all, kPrefix + "/" + channel + "/description");
        EXPECT_EQ(Field(description, "unit"), Quoted(units[i])) << description;
        EXPECT_EQ(Field(description, "si_unit"), Quoted(want->si)) << description;
    }
}

// The device is named by the prefix and the port, and renamed (the same identifier) when the
// port changes.
TEST_F(ConsumerBroker, TheDiscoveryDeviceIsNamedByTheBus) {
    const std::string topic = "homeassistant/sensor/" + kNode + "_1/config";
    publisher_->NameBus("/dev/ttyUSB0");
    ChannelReading c;
    c.SetRange(0xC2);
    publisher_->Describe(DescribeChannel(1, 1, c));
    AwaitOn(topic, 1);
    publisher_->NameBus("/dev/ttyUSB0");  // the same: nothing again
    publisher_->NameBus("/dev/serial/by-id/usb-cab-1");
    const auto configs = OnTopic(AwaitOn(topic, 2), topic);
    ASSERT_EQ(configs.size(), 2u);
    const std::regex device(R"re("device":\{"identifiers":\["([^"]*)"\],"name":"([^"]*)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(configs[0].payload, m, device)) << configs[0].payload;
    EXPECT_EQ(m[1].str(), kNode);
    EXPECT_EQ(m[2].str(), kPrefix + " (ttyUSB0)");
    ASSERT_TRUE(std::regex_search(configs[1].payload, m, device)) << configs[1].payload;
    EXPECT_EQ(m[1].str(), kNode);
    EXPECT_EQ(m[2].str(), kPrefix + " (usb-cab-1)");
}

// A channel's alarm: its state at the first reading, an event for each change and none for a
// state that stays, a watch that ends without an event said as a state; a consumer that comes
// later finds the last state retained and no event.
TEST_F(ConsumerBroker, AlarmStateIsRetainedAndEveryEventSentOnce) {
    const std::string stateTopic = kPrefix + "/3/alarm";
    const std::string eventTopic = kPrefix + "/3/alarm/event";
    const ChannelAlarm normal{3, false, true, "", NAN, NAN, "℃"};
    const ChannelAlarm raised{3, true, false, "high", 851.2, 850, "℃"};
    ChannelAlarm acknowledged = raised;
    acknowledged.acknowledged = true;
    const ChannelAlarm cleared{3, false, true, "high", 845, 850, "℃"};

    publisher_->NoteAlarmState(normal, when_);  // the first reading of the run
    publisher_->NoteAlarmState(normal, when_);
    publisher_->PublishAlarmEvent(raised, "raised", when_);
    publisher_->NoteAlarmState(raised, when_);  // a reading while in alarm
    publisher_->PublishAlarmEvent(acknowledged, "acknowledged", when_);
    publisher_->PublishAlarmEvent(cleared, "cleared", when_);
    publisher_->NoteAlarmState(cleared, when_);
    publisher_->PublishAlarmEvent(raised, "raised", when_);
    publisher_->NoteAlarmState(normal, when_);  // the watch ended without an event
    publisher_->PublishReading(3, "{\"after\":1}");
    const auto all = AwaitOn(kPrefix + "/3/reading", 1);

    std::vector<std::string> states, events;
    for (const Received& r : OnTopic(all, stateTopic))
        states.push_back(Field(r.payload, "state").value_or("?") + " " +
                         Field(r.payload, "acknowledged").value_or("?") + " " +
                         Field(r.payload, "event").value_or("?"));
    for (const Received& r : OnTopic(all, eventTopic)) events.push_back(r.payload);
    EXPECT_EQ(states, (std::vector<std::string>{
                          R"("normal" true null)", R"("active" false "raised")",
                          R"("active" true "acknowledged")", R"("normal" true "cleared")",
                          R"("active" false "raised")", R"("normal" true null)"}));
    // Each event's message is the state it left, and carries the event's numbers.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(Field(events[0], "event"), "\"raised\"");
    EXPECT_EQ(Field(events[0], "value"), "851.2");
    EXPECT_EQ(Field(events[0], "limit"), "850");
    EXPECT_EQ(Field(events[0], "si_unit"), "\"°C\"");
    EXPECT_EQ(Field(events[2], "event"), "\"cleared\"");
    EXPECT_EQ(Field(events[2], "value"), "845");
    EXPECT_NE(Field(events[0], "time").value_or(""), "");

    TestSubscriber late;
    ASSERT_TRUE(late.Start(broker_.Port(), kPrefix + "/3/#")) << broker_.Log();
    ASSERT_TRUE(late.WaitFor(
        [&](const std::vector<Received>& m) { return !OnTopic(m, stateTopic).empty(); }, kWaitMs));
    const auto retained = late.Messages();
    const auto lastState = OnTopic(retained, stateTopic);
    ASSERT_EQ(lastState.size(), 1u);
    EXPECT_TRUE(lastState[0].retained);
    EXPECT_EQ(Field(lastState[0].payload, "state"), "\"normal\"");
    EXPECT_EQ(Field(lastState[0].payload, "event"), "null");
    EXPECT_TRUE(OnTopic(retained, eventTopic).empty());
}

// A broker that lost its retained messages (restarted without persistence) gets each channel's
// alarm state again when the publisher reconnects, as it gets the descriptions.
TEST_F(ConsumerBroker, AlarmStatesAreSaidAgainAfterTheBrokerLostThem) {
    const std::string stateTopic = kPrefix + "/2/alarm";
    const ChannelAlarm raised{2, true, false, "no-data", NAN, NAN, "mA"};
    publisher_->PublishAlarmEvent(raised, "raised", when_);
    AwaitOn(stateTopic, 1);

    broker_.Stop();
    std::string problem;
    ASSERT_TRUE(broker_.Restart(&problem)) << problem;
    TestSubscriber late;
    ASSERT_TRUE(late.Start(broker_.Port(), kPrefix + "/2/#")) << broker_.Log();
    ASSERT_TRUE(late.WaitFor(
        [&](const std::vector<Received>& m) { return !OnTopic(m, stateTopic).empty(); }, kWaitMs))
        << broker_.Log();
    const std::string again = FirstPayload(late.Messages(), stateTopic);
    EXPECT_EQ(Field(again, "state"), "\"active\"") << again;
    EXPECT_EQ(Field(again, "cause"), "\"no-data\"") << again;
    EXPECT_EQ(Field(again, "value"), "null") << again;
}

}  // namespace
}  // namespace zuz::publish
