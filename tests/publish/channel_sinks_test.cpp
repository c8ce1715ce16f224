// One scripted bus (an overload, a channel that goes silent, a lost port) seen by three sinks
// of one core: a sink of the test, the CSV recording and the MQTT publisher (to a real broker on
// loopback). What the test's sink heard is exactly what the recording wrote and the publisher
// published.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "crlf_lines.h"
#include "publish/mqtt_publisher.h"
#include "row_fields.h"
#include "scoped_work_dir.h"
#include "test_broker.h"
#include "test_host.h"

namespace zuz::test {
namespace {

const std::string kPrefix = "sinks";

// Keeps every event, and from them the rows a recording should hold and the reading states a
// subscriber should get, by channel.
class ExpectingSink : public IChannelSink {
public:
    explicit ExpectingSink(unsigned channels) : last_(channels) {}

    void OnChannelEvent(const ChannelEvent& event) override {
        kinds.push_back(event.kind);
        Last& last = last_.at(event.channel);
        last.text = event.reading.ValueText();
        if (IsReading(event.kind)) last.stale = false;
        if (event.kind == ChannelEventKind::Stale) last.stale = true;
        // A publisher says "stale" when a channel goes stale, and for one still fresh when
        // the connection ends; each reading with its state.
        if (event.kind == ChannelEventKind::Value) states[event.channel].push_back("ok");
        if (event.kind == ChannelEventKind::Overload) states[event.channel].push_back("overload");
        if (event.kind == ChannelEventKind::Stale ||
            (event.kind == ChannelEventKind::Gap && !event.reading.Stale()))
            states[event.channel].push_back("stale");
    }
    void OnBusEvent(const BusEvent& event) override {
        if (!recording) return;
        if (event.kind == BusEventKind::RotationComplete) {
            std::vector<std::string> row;
            for (const Last& l : last_) row.push_back(l.stale ? "" : l.text);
            rows.push_back(row);
        }
        // The recording marks the loss with a row without values.
        if (event.kind == BusEventKind::PortLost)
            rows.push_back(std::vector<std::string>(last_.size()));
    }

    bool recording = false;
    std::vector<ChannelEventKind> kinds;
    std::vector<std::vector<std::string>> rows;
    std::map<unsigned, std::vector<std::string>> states;

private:
    struct Last {
        std::string text;
        bool stale = false;
    };
    std::vector<Last> last_;
};

std::vector<std::string> States(const std::vector<Received>& messages, unsigned channel) {
    static const std::regex state("\"state\":\"([a-z]+)\"");
    std::vector<std::string> out;
    for (const Received& m :
         OnTopic(messages, publish::ChannelTopic(kPrefix, channel + 1, "reading"))) {
        std::smatch match;
        out.push_back(std::regex_search(m.payload, match, state) ? match[1].str() : m.payload);
    }
    return out;
}

TEST(ChannelSinks, ATestSinkSeesWhatTheRecordingAndThePublisherSee) {
    ScopedWorkDir dir;
    TestBroker broker;
    std::string problem;
    ASSERT_TRUE(broker.Start({}, &problem)) << problem;
    TestSubscriber subscriber;
    ASSERT_TRUE(subscriber.Start(broker.Port(), kPrefix + "/#")) << broker.Log();

    TestHost h;
    publish::PublisherConfig config;
    config.broker = {"127.0.0.1", broker.Port(), false};
    config.topicPrefix = kPrefix;
    publish::MqttPublisher publisher(config);
    ASSERT_TRUE(publisher.Start().ok());
    ExpectingSink sink(3);
    h.core.AddSink(publisher);
    h.core.AddSink(sink);

    // Three instruments; the second reads overload, the third falls silent later.
    h.core.SetBusSettings({3, false});
    h.bus.instruments[3] = {.serial = 0x33, .value = 1234};
    h.bus.instruments[5] = {.serial = 0x55, .value = ChannelReading::kOverload32};
    h.bus.instruments[7] = {.serial = 0x77, .shortReply = true, .value = 77};
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(8 * 50);
    ASSERT_EQ(h.core.Bus().FoundCount(), 3);
    h.core.SetSavePath(dir / "rows.csv");
    h.core.SetSaveInterval(0);  // a row per rotation
    h.core.ToggleRecording(true);
    sink.recording = true;
    h.Run(1000);
    h.bus.instruments.erase(7);
    h.Run(1000);
    ASSERT_TRUE(h.core.Channels()[2].Stale());
    h.openError = 2;  // the port stays away
    h.core.OnPortEvent({.gone = PortGoneReason::HungUp});
    h.Run(1500);
    sink.recording = false;
    h.core.Disconnect();

    // The recording: every row the sink expects, the gap row last.
    std::vector<std::vector<std::string>> written;
    const auto lines = CrLfFileLines(dir / "rows.csv");
    for (const std::string& line : lines)
        if (line.starts_with("20")) written.push_back(ValueFields(line));
    ASSERT_GE(sink.rows.size(), 10u);  // a rotation of three channels takes 150 ms
    EXPECT_EQ(written, sink.rows);

    // The publisher: every channel's reading states in order, the overloads and the stale ones
    // included.
    for (const auto kind : {ChannelEventKind::Overload, ChannelEventKind::Stale,
                            ChannelEventKind::Identity, ChannelEventKind::Value})
        EXPECT_NE(std::find(sink.kinds.begin(), sink.kinds.end(), kind), sink.kinds.end());
    publisher.Stop(5000);
    std::size_t expected = 0;
    for (const auto& [channel, states] : sink.states) expected += states.size();
    EXPECT_TRUE(subscriber.WaitFor(
        [&](const std::vector<Received>& m) {
            std::size_t readings = 0;
            for (unsigned c = 0; c < 3; ++c) readings += States(m, c).size();
            return readings >= expected;
        },
        60000));
    const std::vector<Received> messages = subscriber.Messages();
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(States(messages, c), sink.states[c]) << c;
}

}  // namespace
}  // namespace zuz::test
