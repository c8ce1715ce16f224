// The publisher's pure parts (broker address, JSON, payloads, credentials) and its queue when
// no broker is there.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "consumer_unit_cases.h"
#include "publish/broker_url.h"
#include "publish/consumer_units.h"
#include "publish/json_text.h"
#include "publish/mqtt_publisher.h"
#include "publish/mqtt_settings.h"
#include "publish/payloads.h"
#include "publish/publish_texts.h"
#include "publish/retry_delays.h"
#include "reading/range_table.h"
#include "temp_dir.h"

namespace zuz::publish {
namespace {

TEST(BrokerUrl, AcceptedAddresses) {
    struct Case {
        const char* url;
        BrokerAddress want;
    } cases[] = {
        {"mqtt://broker", {"broker", 1883, false}},
        {"mqtt://broker:1884/", {"broker", 1884, false}},
        {"mqtts://10.0.0.5", {"10.0.0.5", 8883, true}},
        {"mqtts://[::1]:9000", {"::1", 9000, true}},
        {"localhost:65535", {"localhost", 65535, false}},
    };
    for (const Case& c : cases) {
        BrokerAddress got;
        // ParseBrokerUrl returns a problem that is empty when the URL is accepted, so false means
        // success. ASSERT stops the case so that an address left unfilled after a refusal is never
        // compared.
        ASSERT_FALSE(ParseBrokerUrl(c.url, got)) << c.url;
        EXPECT_EQ(got, c.want) << c.url;
    }
}

// The refused URLs cover these cases: a foreign scheme, an empty host, a port of 0, a port of
// 65536 or more, a port with non-digits, an empty port, user info, a path beyond the lone '/', an
// unclosed IPv6 bracket and text after the bracket.
TEST(BrokerUrl, RefusedAddresses) {
    for (const char* url :
         {"http://x", "mqtt://", "mqtt://:1883", "mqtt://h:0", "mqtt://h:65536", "mqtt://h:12a",
          "mqtt://h:", "mqtt://u:p@h", "mqtt://h/topic", "mqtt://[::1", "mqtt://[::1]x"}) {
        // A fresh address is used for each URL; only the refusal is checked, not what the address
        // holds afterwards.
        BrokerAddress address;
        EXPECT_TRUE(ParseBrokerUrl(url, address)) << url;
    }
}

// The password is the text between the user's ':' and the last '@', so in "u:p@w@h" the password
// "p@w" turns into "***" and the host stays "h". A ':' after the '@' is a port and is left alone.
// The rule holds with or without a scheme, and empty text comes back empty.
TEST(BrokerUrl, APasswordIsBlankedOutWhereTheAddressIsShown) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"mqtt://u:pw@h", "mqtt://u:***@h"},
        {"mqtts://u:p@w@h:8883/", "mqtts://u:***@h:8883/"},
        {"u:pw@h", "u:***@h"},
        {"mqtt://u@h", "mqtt://u@h"},  // a user name alone is no secret
        {"mqtt://h:1883", "mqtt://h:1883"},
        {"mqtt://h", "mqtt://h"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlWithoutPassword(c.url), c.shown) << c.url;
}

// The waits between attempts to reach the broker: doubled from the first up to the longest,
// and from the first again once a connection was made.
TEST(RetryDelays, DoubleUpToTheLongestAndStartOverAfterAConnection) {
    using std::chrono::milliseconds;
    // Next starts at 1000 and doubles each time: 1000, 2000, 4000, 8000, 16000. The next doubling,
    // 32000, is over 30000, so it is capped, and every later wait stays at 30000.
    RetryDelays delays(milliseconds(1000), milliseconds(30000));
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(long(delays.Next().count()));
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // Reset puts the sequence back at the first wait without making a new object.
    delays.Reset();
    EXPECT_EQ(delays.Next(), milliseconds(1000));
    EXPECT_EQ(delays.Next(), milliseconds(2000));
    // A longest wait below the first is the first.
    RetryDelays flat(milliseconds(50), milliseconds(10));
    EXPECT_EQ(flat.Next(), milliseconds(50));
    EXPECT_EQ(flat.Next(), milliseconds(50));
}

// JsonString adds the surrounding quotes and escapes '"' and '\'. Valid multi-byte UTF-8 passes
// through unchanged: three-byte Chinese characters and the four-byte sequence in the last case.
TEST(Json, StringsAreEscapedAndAlwaysValidUtf8) {
    EXPECT_EQ(JsonString("温度 \"A\"\\1"), "\"温度 \\\"A\\\"\\\\1\"");
    EXPECT_EQ(JsonString("a\nb\tc\x01\x7f"), "\"a\\nb\\tc\\u0001\\u007f\"");
    // A GB18030 byte pair, a cut sequence, an overlong form and a surrogate: U+FFFD each byte.
    EXPECT_EQ(JsonString("\xCE\xC2"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // Each invalid byte becomes one U+FFFD (EF BF BD). So two bad bytes give two replacements, and
    // the three-byte surrogate gives three.
    EXPECT_EQ(JsonString("\xE6\xB8"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
}

// The panel's text becomes a JSON number or nothing. Leading zeros go but one digit is kept before
// the point ("0000" gives "0"). A '+' is dropped. "-0.000" loses its sign but keeps its decimals.
// Refused forms are: a missing digit on either side of the point, two points, an exponent, a lone
// sign and non-digit text.
TEST(Json, NumbersAsThePanelShowsThem) {
    struct Case {
        const char* text;
        const char* want;  // nullptr: not a number
    } cases[] = {
        {"0012.3456", "12.3456"},
        {"-04.5678", "-4.5678"},
        {"00123", "123"},
        {"0000", "0"},
        {"-0.000", "0.000"},
        {"+1.5", "1.5"},
        {"OVLD", nullptr},
        {"----", nullptr},
        {"", nullptr},
        {"1.", nullptr},
        {".5", nullptr},
        {"1.2.3", nullptr},
        {"-", nullptr},
        {"1e5", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = JsonNumberFromValueText(c.text);
        // When a number is expected, value_or gives a readable mismatch instead of reading an
        // empty optional.
        if (c.want == nullptr)
            EXPECT_FALSE(got) << c.text;
        else
            EXPECT_EQ(got.value_or("(none)"), c.want) << c.text;
    }
}

// The fixture sets TZ to the POSIX form "CST-8" for each test, which is eight hours east of UTC.
// This makes the local times in payloads read +08:00 on any machine. tzset makes the C library
// take up each change.
class InZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        if (tz) saved_ = tz;
        // had_ records whether TZ existed at all, so TearDown can unset it instead of leaving it
        // set to some value.
        had_ = tz != nullptr;
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    // TearDown restores the earlier zone so that later tests in the same process see the machine's
    // own setting.
    void TearDown() override {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(InZone, ReadingPayloadCarriesValueUnitLocalTimeWithZoneAndState) {
    // 2026-01-02 03:04:05.007 UTC is 11:04:05.007 at +08:00.
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045007));
    // The milliseconds are printed as three digits (".007"), and the offset carries a colon
    // ("+08:00").
    EXPECT_EQ(IsoTimeWithMs(when), "2026-01-02T11:04:05.007+08:00");
    // The fields come in a fixed order. "value" is the number from JsonNumberFromValueText
    // ("-04.5678" gives -4.5678), while "text" keeps the panel's digits. For an overload, "value"
    // is null but "text" still holds "OVLD".
    EXPECT_EQ(ReadingPayload(3, "-04.5678", "mA", when, ReadingState::Ok),
              R"({"channel":3,"value":-4.5678,"text":"-04.5678","unit":"mA","si_unit":"mA",)"
              R"("time":"2026-01-02T11:04:05.007+08:00","state":"ok"})");
    EXPECT_EQ(ReadingPayload(1, "OVLD", "V", when, ReadingState::Overload),
              R"({"channel":1,"value":null,"text":"OVLD","unit":"V","si_unit":"V",)"
              R"("time":"2026-01-02T11:04:05.007+08:00","state":"overload"})");
    // Stale: the panel still shows its last value greyed, but no consumer may take it as new.
    EXPECT_EQ(ReadingPayload(2, "12.3456", "V", when, ReadingState::Stale),
              R"({"channel":2,"value":null,"text":"","unit":"V","si_unit":"V",)"
              R"("time":"2026-01-02T11:04:05.007+08:00","state":"stale"})");
    // The panel's unit stays in "unit"; the number is not rescaled, only the unit respelt.
    EXPECT_EQ(ReadingPayload(5, "1.2345", "KHz", when, ReadingState::Ok),
              R"({"channel":5,"value":1.2345,"text":"1.2345","unit":"KHz","si_unit":"kHz",)"
              R"("time":"2026-01-02T11:04:05.007+08:00","state":"ok"})");
}

// From the output, the fields of ChannelAlarm are: channel, active, acknowledged, cause, value,
// limit and unit. "active" maps to "active" or "normal". An empty event string is written as JSON
// null, and a NaN value or limit is also written as null.
TEST_F(InZone, AlarmPayloadCarriesStateEventCauseNumbersUnitsAndTime) {
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045007));
    // The limit 850 is written without a decimal point, and "℃" is respelt as "°C" in si_unit
    // only.
    const ChannelAlarm raised{3, true, false, "high", 851.2, 850, "℃"};
    EXPECT_EQ(AlarmPayload(raised, "raised", when),
              R"({"channel":3,"state":"active","acknowledged":false,"event":"raised",)"
              R"("cause":"high","value":851.2,"limit":850,"unit":"℃","si_unit":"°C",)"
              R"("time":"2026-01-02T11:04:05.007+08:00"})");
    // No data: neither value nor limit; a state said without an event has event null.
    const ChannelAlarm noData{5, true, true, "no-data", NAN, NAN, "KΩ"};
    EXPECT_EQ(AlarmPayload(noData, "", when),
              R"({"channel":5,"state":"active","acknowledged":true,"event":null,)"
              R"("cause":"no-data","value":null,"limit":null,"unit":"KΩ","si_unit":"kΩ",)"
              R"("time":"2026-01-02T11:04:05.007+08:00"})");
    const ChannelAlarm normal{1, false, true, "", NAN, NAN, "mV"};
    EXPECT_EQ(AlarmPayload(normal, "", when),
              R"({"channel":1,"state":"normal","acknowledged":true,"event":null,)"
              R"("cause":"","value":null,"limit":null,"unit":"mV","si_unit":"mV",)"
              R"("time":"2026-01-02T11:04:05.007+08:00"})");
    // Numbers as short as they read back exactly, negative ones too.
    const ChannelAlarm low{2, true, false, "low", -0.00125, -0.001, "mA"};
    // Only the substring is searched, because the point is the shortest round-trip form: -0.00125
    // and -0.001 come out with no trailing digits.
    const std::string text = AlarmPayload(low, "raised", when);
    EXPECT_NE(text.find(R"("value":-0.00125,"limit":-0.001,)"), std::string::npos) << text;
}

// Two checks run in opposite directions. Every listed panel unit maps to its SI spelling and
// device class. Every unit in the range table must also appear in kConsumerUnitCases, so a new
// range cannot go unmapped.
TEST(ConsumerUnits, EveryRangeUnitHasItsSiSpellingAndDeviceClass) {
    const auto& cases = kConsumerUnitCases;
    for (const ConsumerUnitCase& c : cases) {
        const ConsumerUnit got = ConsumerUnitOf(c.panel);
        EXPECT_EQ(got.si, c.si) << c.panel;
        EXPECT_EQ(got.deviceClass, c.deviceClass) << c.panel;
    }
    // A unit the range table gains must be given its consumer unit there too.
    for (const RangeRow& row : AllRanges()) {
        const bool listed = std::any_of(std::begin(cases), std::end(cases),
                                        [&](const auto& c) { return c.panel == row.unit; });
        // On failure, the message gives the range code in hex so the table row can be found.
        EXPECT_TRUE(listed) << "range 0x" << std::hex << int(row.code) << " unit " << row.unit;
    }
    // The panel's unit before any range, and a unit of no table, pass as they are.
    EXPECT_EQ(ConsumerUnitOf(ChannelReading().UnitText()).si, "V");
    EXPECT_EQ(ConsumerUnitOf("ppm").si, "ppm");
    EXPECT_EQ(ConsumerUnitOf("ppm").deviceClass, "");
    EXPECT_EQ(ConsumerUnitOf("").si, "");
}

TEST(Payloads, OverloadReadingIsSaidSo) {
    // Once flags and range are set, the overload marker value gives Overload. Any other value,
    // here 123456, gives Ok.
    ChannelReading c;
    c.SetFlags(0x03);
    c.SetRange(0xC2);
    c.SetValue32(ChannelReading::kOverload32);
    EXPECT_EQ(StateOf(c), ReadingState::Overload);
    c.SetValue32(123456);
    EXPECT_EQ(StateOf(c), ReadingState::Ok);
}

TEST(Payloads, DescriptionAndDiscoveryQuoteTheRemark) {
    // The remark's quotes are escaped in the description, and si_unit follows the unit as
    // ConsumerUnitOf maps it.
    const ChannelDescription d{4, 12, "0012AB34", "炉\"1\"", "20V", "DC", "V"};
    EXPECT_EQ(DescriptionPayload(d),
              R"({"channel":4,"address":12,"serial":"0012AB34","remark":"炉\"1\"",)"
              R"("range":"20V","type":"DC","unit":"V","si_unit":"V"})");
    // Both '/' and '-' in the prefix become '_'. The node id and the channel then form the object
    // id in the discovery topic.
    const std::string node = DiscoveryNodeId("zuzavadi/cab-1");
    EXPECT_EQ(node, "zuzavadi_cab_1");
    EXPECT_EQ(DiscoveryTopic(node, 4), "homeassistant/sensor/zuzavadi_cab_1_4/config");
    // The state and availability topics use the raw prefix, not the node id. The entity name joins
    // channel, type, range and remark with spaces.
    const std::string config = DiscoveryPayload("zuzavadi/cab-1", node, "", d);
    EXPECT_NE(config.find(R"("state_topic":"zuzavadi/cab-1/4/reading")"), std::string::npos);
    EXPECT_NE(config.find(R"("unit_of_measurement":"V","device_class":"voltage",)"
                          R"("state_class":"measurement")"),
              std::string::npos);
    EXPECT_NE(config.find(R"("availability_topic":"zuzavadi/cab-1/status")"), std::string::npos);
    EXPECT_NE(config.find(R"("name":"4 DC 20V 炉\"1\"")"), std::string::npos);
}

TEST(Payloads, DiscoveryNamesTheBusAndLeavesOutAClassHomeAssistantHasNot) {
    // "KΩ" maps to "kΩ", which has no device class here, so the "device_class" key is left out
    // entirely rather than written as empty.
    const ChannelDescription ohms{2, 3, "0012AB35", "", "200KΩ", "DC", "KΩ"};
    const std::string node = DiscoveryNodeId("plant/cab-1");
    const std::string config = DiscoveryPayload("plant/cab-1", node, "/dev/ttyUSB0", ohms);
    EXPECT_NE(config.find(R"("unit_of_measurement":"kΩ","state_class":"measurement")"),
              std::string::npos)
        << config;
    EXPECT_EQ(config.find("device_class"), std::string::npos) << config;
    // The device is the bus: its name says the port, its identifier does not, so that another
    // port renames the device rather than making a second one.
    EXPECT_NE(config.find(R"("device":{"identifiers":["plant_cab_1"],)"
                          R"x("name":"plant/cab-1 (ttyUSB0)")x"),
              std::string::npos)
        << config;
    // DiscoveryDeviceName strips "/dev/serial/by-id/" and "/dev/serial/by-path/". Otherwise it
    // strips only "/dev/", which is why "pts/4" keeps its subdirectory. A name without /dev/ is
    // kept whole, and an empty port gives the bare prefix with no parentheses.
    EXPECT_EQ(DiscoveryDeviceName("plant/cab-1", "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"),
              "plant/cab-1 (usb-FTDI_A50285BI-if00-port0)");
    EXPECT_EQ(
        DiscoveryDeviceName("plant/cab-1", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"),
        "plant/cab-1 (pci-0000:00:14.0-usb-0:2:1.0)");
    EXPECT_EQ(DiscoveryDeviceName("plant/cab-1", "/dev/pts/4"), "plant/cab-1 (pts/4)");
    EXPECT_EQ(DiscoveryDeviceName("plant/cab-1", "ttyS0"), "plant/cab-1 (ttyS0)");
    EXPECT_EQ(DiscoveryDeviceName("plant/cab-1", ""), "plant/cab-1");
}

TEST(Credentials, FromAFileOfTwoLines) {
    test::TempDir dir;
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before it is read.
    std::ofstream(dir / "auth") << "cabinet\r\npass word\r\n";
    Credentials c;
    // The first line is the user and the second the password. CR LF endings are stripped, and
    // spaces inside a line are kept. The returned problem is empty on success.
    const cmdline::Problem problem = ReadAuthFile(dir / "auth", c);
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(c.user, "cabinet");
    EXPECT_EQ(c.password, "pass word");
    std::ofstream(dir / "empty") << "\nx\n";
    // A file whose first line is empty is refused even though it has a second line.
    EXPECT_TRUE(ReadAuthFile(dir / "empty", c));
    const cmdline::Problem missing = ReadAuthFile(dir / "missing", c);
    ASSERT_TRUE(missing);
    // The problem text names the file path, which here ends in "missing".
    EXPECT_NE(missing->find("missing"), std::string::npos);
}

TEST(MqttSettingsFile, TextAndBack) {
    const MqttSettings s{"mqtts://h:1", "/ca.crt", "/auth", "plant/cab 1", true};
    // The settings survive writing and reading back, including a space in the topic and the true
    // flag.
    EXPECT_EQ(MqttSettingsFromText(MqttSettingsText(s)), s);
    // Written by hand: CR LF, keys missing or unknown, a line without '='.
    EXPECT_EQ(MqttSettingsFromText("[MQTT]\r\nUrl=mqtt://b\r\nTopic=a/b\r\nOther=1\r\njunk\r\n"),
              (MqttSettings{"mqtt://b", "", "", "a/b", false}));
    EXPECT_EQ(MqttSettingsFromText(""), MqttSettings{});
}

// Nothing listens on the port: readings wait in the queue, the oldest go when it is full, and
// the first drop is said at once, through the notify descriptor.
TEST(Publisher, UnreachableBroker_QueueIsBoundedAndDropsAreCounted) {
    PublisherConfig config;
    // Nothing listens on port 1 of loopback, so every reading stays queued. Start still succeeds,
    // because an unreachable broker does not fail it.
    config.broker = {"127.0.0.1", 1, false};
    config.topicPrefix = "t";
    config.bufferLimit = 5;
    MqttPublisher publisher(config);
    ASSERT_TRUE(publisher.Start().ok());
    // Eight readings against a limit of five leave five queued and three dropped.
    for (int i = 0; i < 8; ++i) publisher.PublishReading(1, "{}");
    EXPECT_EQ(publisher.Queued(), 5u);
    EXPECT_EQ(publisher.Dropped(), 3u);
    pollfd ready{publisher.NotifyFd(), POLLIN, 0};
    // With a zero timeout, poll returns 1 only if the notify descriptor is already readable. This
    // shows the drop was reported without waiting.
    ASSERT_EQ(poll(&ready, 1, 0), 1);
    const auto texts = publisher.TakeStatusTexts();
    // The first drop is reported at once as DroppedText(1), even though three drops have happened
    // by now.
    EXPECT_NE(std::find(texts.begin(), texts.end(), DroppedText(1)), texts.end());
    publisher.Stop(0);
}

TEST(Publisher, UnreadableCaFileIsRefusedAtStart) {
    PublisherConfig config;
    config.broker = {"localhost", 8883, true};
    config.caFile = "/nonexistent/ca.crt";
    config.topicPrefix = "t";
    MqttPublisher publisher(config);
    // With TLS and an unreadable CA file, Start fails. The failure text built from its result
    // names the CA path.
    const PublisherStartResult started = publisher.Start();
    EXPECT_FALSE(started.ok());
    const std::string problem = PublisherStartFailureText(config.caFile, started);
    EXPECT_NE(problem.find("/nonexistent/ca.crt"), std::string::npos);
}

// The start's failures are a code and a number, said in the words the start used before: the
// CA file's as ReadWholeFile's, the system's and the library's reasons as their own.
TEST(Publisher, AStartThatFailsIsSaidFromItsCodeAndNumber) {
    using enum PublisherStartFailure;
    struct Case {
        PublisherStartResult result;
        std::string caFile, text;
    };
    // These cases cover each failure code. An empty result gives empty text. CA file failures are
    // prefixed with the path or mention it. NoClient gives only strerror, and LibraryRefused gives
    // mosquitto_strerror. TlsRefused is prefixed with the CA path, or with "CA" when no file is
    // given. 4194304 is 4 × 1024 × 1024.
    const Case cases[] = {
        {{}, "ca.crt", ""},
        {{CaFileCannotOpen, ENOENT},
         "ca.crt",
         "cannot open ca.crt: " + std::string(std::strerror(ENOENT))},
        {{CaFileNotARegularFile}, "/dev/zero", "/dev/zero: not a regular file"},
        {{CaFileTooLarge}, "ca.crt", "ca.crt: larger than 4194304 bytes"},
        {{CaFileCannotRead, EIO},
         "ca.crt",
         "cannot read ca.crt: " + std::string(std::strerror(EIO))},
        {{NoClient, ENOMEM}, "", std::strerror(ENOMEM)},
        {{LibraryRefused, MOSQ_ERR_INVAL}, "", mosquitto_strerror(MOSQ_ERR_INVAL)},
        {{TlsRefused, MOSQ_ERR_INVAL},
         "ca.crt",
         "ca.crt: " + std::string(mosquitto_strerror(MOSQ_ERR_INVAL))},
        {{TlsRefused, MOSQ_ERR_INVAL},
         "",
         "CA: " + std::string(mosquitto_strerror(MOSQ_ERR_INVAL))},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the expected text to any failure message, so a failing case can be
        // told apart from the others.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PublisherStartFailureText(c.caFile, c.result), c.text);
    }
}

}  // namespace
}  // namespace zuz::publish
