// The cabinet file: what a good one becomes, and each refusal names the file, the line at
// fault and why, before anything starts.
#include "cli/cabinet_file.h"

#include <gtest/gtest.h>

#include "publish/mqtt_settings.h"
#include "storage/settings_file.h"

namespace zuz::cli {
namespace {

// Parses the text as if it came from a file named "cabinet.toml". On a refusal it records a
// non-fatal failure carrying the message and returns an empty Cabinet. The callers' ASSERT_EQ on
// the bus count then stops the test before any index into buses.
Cabinet Parsed(const std::string& text) {
    Cabinet cabinet;
    // The Problem is empty when the text is accepted and holds the full message otherwise, so the
    // if both tests it and reads it.
    if (const cmdline::Problem refusal = ParseCabinet(text, "cabinet.toml", cabinet)) {
        ADD_FAILURE() << "refused: " << *refusal;
        return {};
    }
    return cabinet;
}

// With no [process] folder, each bus's folder is its own name, relative to the working directory.
// The record file, Settings.ini and alarms.csv are placed inside it, so "boiler.csv" becomes
// "boiler/boiler.csv". The trailing # remarks in the TOML are ignored.
TEST(CabinetFileTest, TheShapeScriptsRelyOnGivesOneBusEach) {
    const Cabinet cabinet = Parsed(R"([bus.boiler]
port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0"
channels = 8
record = "boiler.csv"   # or "auto"
interval = 1            # save interval in seconds, as --interval

[bus.kiln]
port = "/dev/ttyUSB1"
channels = 20
)");
    // ASSERT rather than EXPECT, because both indexes below would be out of range on a short list.
    ASSERT_EQ(cabinet.buses.size(), 2u);
    const CabinetBus& boiler = cabinet.buses[0];
    EXPECT_EQ(boiler.name, "boiler");
    EXPECT_EQ(boiler.options.port,
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0");
    EXPECT_EQ(boiler.options.channelCount, 8u);
    // The interval key lands in saveInterval unchanged: 1 stays 1.
    EXPECT_EQ(boiler.options.saveInterval, 1u);
    EXPECT_EQ(boiler.folder, "boiler");
    EXPECT_EQ(boiler.options.recordPath, "boiler/boiler.csv");
    EXPECT_EQ(boiler.paths.settingsFile, "boiler/Settings.ini");
    EXPECT_EQ(boiler.paths.alarmLog, "boiler/alarms.csv");
    EXPECT_EQ(boiler.paths.recordingFolder, "boiler");
    const CabinetBus& kiln = cabinet.buses[1];
    EXPECT_EQ(kiln.name, "kiln");
    EXPECT_EQ(kiln.options.channelCount, 20u);
    // With no record key at all, recordPath is left unset, unlike record = "auto" in the next
    // test, which sets it to an empty string.
    EXPECT_FALSE(kiln.options.recordPath);
}

// One bus sets every bus key and the other overrides the inherited ones, so each key's target
// field and each derived path is checked against the [process] and [mqtt] values.
TEST(CabinetFileTest, EveryOptionHasItsPlace) {
    const Cabinet cabinet = Parsed(R"(
[process]
folder = "/srv/cabinet"
duration = 2.5
format = "json"
on-alarm = ["/usr/local/bin/notify", "--to", "ops"]
metrics = "9464"

[mqtt]
url = "mqtt://broker.local"
discovery = true
topic = "plant/hall2"

[bus.a]
port = "/dev/ttyUSB0"
baud = 9600
channels = 4
fixed = true
settings = "/etc/zuzavadi/a.ini"
record = "auto"
rotate = "daily"
print = true
debug = true
summary = 3600
reconnect = true
give-up-after = 90
alarm = ["1:0:100", "4::850:2:1.5"]

[bus.b]
port = "/dev/ttyUSB1"
folder = "elsewhere"
reconnect = false
mqtt-topic = "plant/b"
)");
    ASSERT_EQ(cabinet.buses.size(), 2u);
    EXPECT_EQ(cabinet.folder, "/srv/cabinet");
    // duration is in seconds and may have decimals: 2.5 becomes 2500 ms.
    EXPECT_EQ(cabinet.process.durationMs, 2500);
    EXPECT_EQ(cabinet.process.format, LogFormat::Json);
    EXPECT_EQ(cabinet.process.mqtt.url, "mqtt://broker.local");
    EXPECT_TRUE(cabinet.process.mqtt.discovery);
    EXPECT_EQ(cabinet.process.mqtt.topicPrefix, "plant/hall2");
    EXPECT_EQ(cabinet.process.onAlarm,
              (std::vector<std::string>{"/usr/local/bin/notify", "--to", "ops"}));
    EXPECT_EQ(cabinet.process.metrics, "127.0.0.1:9464");

    const LoggerOptions& a = cabinet.buses[0].options;
    EXPECT_EQ(a.baudRate, 9600u);
    EXPECT_EQ(a.channelCount, 4u);
    EXPECT_TRUE(a.fixedAddresses);
    // record = "auto" yields a present but empty path, which stands apart from the unset path of a
    // bus without record.
    EXPECT_EQ(a.recordPath, "");
    EXPECT_EQ(a.rotate, RecordingPeriod::Day);
    EXPECT_TRUE(a.printReadings);
    EXPECT_TRUE(a.debugFrames);
    EXPECT_EQ(a.summarySeconds, 3600u);
    // give-up-after is in seconds: 90 becomes 90000 ms.
    EXPECT_EQ(a.giveUpAfterMs, 90000);
    ASSERT_EQ(a.alarms.size(), 2u);
    EXPECT_EQ(a.alarms[1].channel, 4u);
    // The fifth field of "4::850:2:1.5" is in seconds and becomes the on-delay: 1.5 gives 1500 ms.
    EXPECT_EQ(a.alarms[1].limits.onDelayMs, 1500);
    // The bus takes the format from [process], though it sets none of its own.
    EXPECT_EQ(a.format, LogFormat::Json);
    // The derived topic is the [mqtt] topic, a slash, then the bus name: "plant/hall2" and "a"
    // give "plant/hall2/a".
    EXPECT_EQ(a.mqtt.topicPrefix, "plant/hall2/a");
    EXPECT_EQ(cabinet.buses[0].folder, "/srv/cabinet/a");
    // An explicit settings path is kept as written rather than joined under the bus folder, while
    // the recording folder still follows the bus folder.
    EXPECT_EQ(cabinet.buses[0].paths.settingsFile, "/etc/zuzavadi/a.ini");
    EXPECT_EQ(cabinet.buses[0].paths.recordingFolder, "/srv/cabinet/a");

    const CabinetBus& b = cabinet.buses[1];
    // A relative bus folder is joined under the [process] folder: "elsewhere" becomes
    // "/srv/cabinet/elsewhere".
    EXPECT_EQ(b.folder, "/srv/cabinet/elsewhere");
    EXPECT_FALSE(b.options.reconnect);
    // mqtt-topic replaces the derived prefix as a whole; the bus name is not appended.
    EXPECT_EQ(b.options.mqtt.topicPrefix, "plant/b");
}

// With a broker url but no topic, the host's default prefix stands in for the [mqtt] topic, so the
// bus gets that prefix followed by "/x".
TEST(CabinetFileTest, ABusTopicDefaultsToTheHostsPrefixAndItsName) {
    const Cabinet cabinet = Parsed("[mqtt]\nurl = \"mqtt://127.0.0.1\"\n[bus.x]\nport = \"/p\"\n");
    ASSERT_EQ(cabinet.buses.size(), 1u);
    EXPECT_EQ(cabinet.buses[0].options.mqtt.topicPrefix, publish::DefaultTopicPrefix() + "/x");
}

// Inline addresses switch the bus to fixed addresses without a fixed key, and they fill
// givenSettings instead of naming a settings file.
TEST(CabinetFileTest, InlineAddressesAndRemarksStandInForTheSettingsFile) {
    const Cabinet cabinet = Parsed(R"([bus.kiln]
port = "/dev/ttyUSB1"
channels = 4
addresses = [5, 7, 0]
remarks = ["inlet", "出口"]

[bus.dryer]
port = "/dev/ttyUSB2"
fixed = true
)");
    ASSERT_EQ(cabinet.buses.size(), 2u);
    const CabinetBus& kiln = cabinet.buses[0];
    EXPECT_TRUE(kiln.options.fixedAddresses);
    // Asserted first, because the comparisons below dereference givenSettings.
    ASSERT_TRUE(kiln.givenSettings);
    SettingsFields expected;
    expected.address[0] = "5";
    expected.address[1] = "7";
    expected.address[2] = "0";
    expected.remark[0] = "inlet";
    expected.remark[1] = "出口";
    // The whole arrays are compared, so entries past those given must stay at SettingsFields'
    // defaults. An address of 0 is kept as the text "0", and remarks keep their non-ASCII text.
    EXPECT_EQ(kiln.givenSettings->address, expected.address);
    EXPECT_EQ(kiln.givenSettings->remark, expected.remark);
    // The dryer's come from its Settings.ini, as before.
    EXPECT_TRUE(cabinet.buses[1].options.fixedAddresses);
    EXPECT_FALSE(cabinet.buses[1].givenSettings);
    EXPECT_EQ(cabinet.buses[1].paths.settingsFile, "dryer/Settings.ini");
}

// name becomes the suffix of the generated test name, text is the whole cabinet file, and message
// is the exact refusal expected.
struct Refusal {
    const char* name;
    std::string text;
    std::string message;
};

std::string Buses(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text +=
            "[bus.b" + std::to_string(i) + "]\nport = \"/dev/ttyUSB" + std::to_string(i) + "\"\n";
    return text;
}

class CabinetRefusalTest : public testing::TestWithParam<Refusal> {};

// The refusal must match in full, "cabinet.toml:LINE: reason", so both the line chosen and the
// wording are pinned down.
TEST_P(CabinetRefusalTest, SaysFileLineAndWhy) {
    Cabinet cabinet;
    const cmdline::Problem refusal = ParseCabinet(GetParam().text, "cabinet.toml", cabinet);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CabinetRefusalTest,
    testing::Values(
        Refusal{"MissingPort", "[bus.boiler]\nchannels = 8\n",
                "cabinet.toml:1: bus 'boiler' has no port"},
        Refusal{"TwoBusesOnOnePort",
                "[bus.a]\nport = \"/dev/ttyUSB0\"\n\n[bus.b]\nport = \"/dev/ttyUSB0\"\n",
                "cabinet.toml:5: port '/dev/ttyUSB0' is bus 'a''s already"},
        Refusal{"DuplicateName",
                "[bus.a]\nport = \"/dev/ttyUSB0\"\n[bus.a]\nport = \"/dev/ttyUSB1\"\n",
                "cabinet.toml:3: bus 'a' is defined again (first at line 1)"},
        Refusal{"TwentyOneChannels", "[bus.a]\nport = \"/dev/x\"\nchannels = 21\n",
                "cabinet.toml:3: channels '21' is not one of 2, 4, 6, 8, 9, 10, 12, 15, 16, 20"},
        Refusal{"UnknownKey", "[bus.a]\nport = \"/dev/x\"\nspeed = 9600\n",
                "cabinet.toml:3: unknown key 'speed'"},
        Refusal{"UnknownProcessKey", "[process]\nthreads = 2\n[bus.a]\nport = \"/dev/x\"\n",
                "cabinet.toml:2: unknown key 'threads' in [process]"},
        Refusal{"UnknownSection", "[buses.a]\nport = \"/dev/x\"\n",
                "cabinet.toml:1: unknown section 'buses' (sections: bus.NAME, process, mqtt)"},
        Refusal{"ChannelsAsText", "[bus.a]\nport = \"/dev/x\"\nchannels = \"8\"\n",
                "cabinet.toml:3: channels must be a whole number, not a string"},
        Refusal{"PortAsNumber", "[bus.a]\nport = 1\n",
                "cabinet.toml:2: port must be a string, not a whole number"},
        Refusal{"FlagAsText", "[bus.a]\nport = \"/dev/x\"\nprint = \"yes\"\n",
                "cabinet.toml:3: print must be true or false, not a string"},
        Refusal{"TooManyBuses", Buses(11),
                "cabinet.toml:21: bus 'b11' is one too many: at most 10 buses in one logger"},
        Refusal{"NoBus", "[process]\nfolder = \"/srv\"\n",
                "cabinet.toml:1: no bus: add a section [bus.NAME] with its port"},
        Refusal{"BadBusName", "[bus.\"a b\"]\nport = \"/dev/x\"\n",
                "cabinet.toml:1: bus name 'a b' may hold only letters, digits, '-' and '_'"},
        Refusal{"RotateWithoutRecord", "[bus.a]\nport = \"/dev/x\"\nrotate = \"daily\"\n",
                "cabinet.toml:3: rotate needs record"},
        Refusal{"AlarmBeyondChannels",
                "[bus.a]\nport = \"/dev/x\"\nchannels = 2\nalarm = [\"5:0:1\"]\n",
                "cabinet.toml:4: alarm names channel 5, beyond channels 2"},
        Refusal{"RunOptionInABus", "[bus.a]\nport = \"/dev/x\"\nduration = 5\n",
                "cabinet.toml:3: duration belongs in [process], not in a bus"},
        Refusal{"BadBrokerAddress", "[mqtt]\nurl = \"http://x\"\n[bus.a]\nport = \"/dev/x\"\n",
                "cabinet.toml:2: mqtt 'http://x' is not an mqtt:// or mqtts:// address"},
        Refusal{"OnAlarmWithoutAlarms",
                "[process]\non-alarm = \"notify\"\n[bus.a]\nport = \"/dev/x\"\n",
                "cabinet.toml:2: on-alarm needs a bus with alarm or fixed"},
        Refusal{"AddressAboveTheBus",
                "[bus.a]\nport = \"/dev/x\"\nchannels = 4\naddresses = [5, 101]\n",
                "cabinet.toml:4: addresses entry 2 is 101: an address is 1 to 100 (0: none)"},
        Refusal{"AddressBelowZero", "[bus.a]\nport = \"/dev/x\"\naddresses = [-1]\n",
                "cabinet.toml:3: addresses entry 1 is -1: an address is 1 to 100 (0: none)"},
        Refusal{
            "AddressTwice",
            "[bus.a]\nport = \"/dev/x\"\nchannels = 4\naddresses = [\n  5,\n  0,\n  0,\n  5,\n]\n",
            "cabinet.toml:8: addresses entry 4 repeats address 5 of entry 1"},
        Refusal{"MoreAddressesThanChannels",
                "[bus.a]\nport = \"/dev/x\"\nchannels = 2\naddresses = [1, 2, 3]\n",
                "cabinet.toml:4: addresses has 3 entries, beyond channels 2"},
        Refusal{"MoreRemarksThanChannels",
                "[bus.a]\nport = \"/dev/x\"\naddresses = [1]\nremarks = [\"a\", \"b\", \"c\"]\n",
                "cabinet.toml:4: remarks has 3 entries, beyond channels 2"},
        Refusal{"AddressesNotAList", "[bus.a]\nport = \"/dev/x\"\naddresses = 5\n",
                "cabinet.toml:3: addresses must be a list of whole numbers, not a whole number"},
        Refusal{"AddressAsText", "[bus.a]\nport = \"/dev/x\"\naddresses = [5, \"7\"]\n",
                "cabinet.toml:3: addresses entry 2 must be a whole number, not a string"},
        Refusal{"AddressWithDecimals", "[bus.a]\nport = \"/dev/x\"\naddresses = [5.0]\n",
                "cabinet.toml:3: addresses entry 1 must be a whole number, not a number with "
                "decimals"},
        Refusal{"RemarksNotAList",
                "[bus.a]\nport = \"/dev/x\"\naddresses = [5]\nremarks = \"inlet\"\n",
                "cabinet.toml:4: remarks must be a list of strings, not a string"},
        Refusal{"RemarkAsNumber",
                "[bus.a]\nport = \"/dev/x\"\naddresses = [5]\nremarks = [\"in\", 2]\n",
                "cabinet.toml:4: remarks entry 2 must be a string, not a whole number"},
        Refusal{"RemarkOnTwoLines",
                "[bus.a]\nport = \"/dev/x\"\naddresses = [5]\nremarks = [\"in\\nlet\"]\n",
                "cabinet.toml:4: remarks entry 1 holds a control character (a line break, a "
                "tab)"},
        Refusal{"RemarkTooLong",
                "[bus.a]\nport = \"/dev/x\"\naddresses = [5]\nremarks = [\"" +
                    std::string(260, 'x') + "\"]\n",
                "cabinet.toml:4: remarks entry 1 is longer than a remark keeps (259 bytes as "
                "GB18030, two for most Chinese characters)"},
        Refusal{"NoAddressAtAll", "[bus.a]\nport = \"/dev/x\"\naddresses = [0, 0]\n",
                "cabinet.toml:3: addresses names no instrument: give at least one address "
                "from 1 to 100"},
        Refusal{"AddressesAndSettings",
                "[bus.a]\nport = \"/dev/x\"\nsettings = \"a.ini\"\naddresses = [5]\n",
                "cabinet.toml:4: addresses and settings both give the fixed addresses: keep "
                "one"},
        Refusal{"AddressesButNotFixed",
                "[bus.a]\nport = \"/dev/x\"\nfixed = false\naddresses = [5]\n",
                "cabinet.toml:3: fixed = false, but addresses gives fixed addresses"},
        Refusal{"RemarksWithoutAddresses", "[bus.a]\nport = \"/dev/x\"\nremarks = [\"inlet\"]\n",
                "cabinet.toml:3: remarks needs addresses"},
        Refusal{"OnAlarmWithOnlyInlineAddresses",
                "[process]\non-alarm = \"notify\"\n[bus.a]\nport = \"/dev/x\"\naddresses = [5]\n",
                "cabinet.toml:2: on-alarm needs a bus with alarm (addresses hold no limits)"},
        Refusal{"MetricsInABus", "[bus.a]\nport = \"/dev/x\"\nmetrics = \"9464\"\n",
                "cabinet.toml:3: metrics belongs in [process], not in a bus"},
        Refusal{"BadMetricsAddress",
                "[process]\nmetrics = \"localhost:9464\"\n[bus.a]\nport = \"/dev/x\"\n",
                "cabinet.toml:2: metrics 'localhost:9464' has no numeric IPv4 address (a.b.c.d) "
                "or [IPv6] address before the port"},
        Refusal{"NotToml", "[bus.a]\nport = /dev/x\n",
                "cabinet.toml:2: Error while parsing value: could not determine value type"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace zuz::cli
