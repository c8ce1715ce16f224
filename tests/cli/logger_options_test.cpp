// The logger's command line: what is accepted and what it becomes, and every refusal names
// the argument at fault and points to --help.
#include "cli/logger_options.h"

#include <gtest/gtest.h>

namespace zuz::cli {
namespace {

using Args = std::vector<std::string>;

LoggerOptions Parsed(const Args& args) {
    LoggerOptions options;
    if (const cmdline::Problem refusal = ParseLoggerArguments(args, options)) {
        ADD_FAILURE() << "refused: " << *refusal;
        return {};
    }
    return options;
}

LoggerOptions Run(const std::string& port) {
    LoggerOptions o;
    o.port = port;
    return o;
}

struct GoodCase {
    const char* name;
    Args args;
    LoggerOptions expected;
};

std::vector<GoodCase> GoodCases() {
    std::vector<GoodCase> cases;
    cases.push_back({"defaults", {"--port", "/dev/ttyUSB0"}, Run("/dev/ttyUSB0")});
    {
        LoggerOptions o = Run("/dev/x");
        o.channelCount = 4;
        AlarmOption band;
        band.channel = 4;
        band.limits.low = -12.5;
        band.limits.high = 850;
        band.limits.hysteresis = 2;
        band.limits.onDelayMs = 1500;
        AlarmOption high;
        high.channel = 1;
        high.limits.high = 0.1;
        AlarmOption low;
        low.channel = 2;
        low.limits.low = -3;
        low.limits.onDelayMs = 10;
        o.alarms = {band, high, low};
        o.onAlarm = {"/usr/local/bin/notify", "--to", "ops"};
        cases.push_back({"alarms in order, one-sided, an on-alarm command with arguments",
                         {"--port", "/dev/x", "--channels", "4", "--alarm", "4:-12.5:850:2:1.5",
                          "--alarm=1::0.1", "--alarm", "2:-3:::0.01", "--on-alarm",
                          " /usr/local/bin/notify  --to\tops "},
                         o});
    }
    {
        LoggerOptions o = Run("/dev/pts/3");
        o.baudRate = 9600;
        o.channelCount = 20;
        o.fixedAddresses = true;
        o.recordPath = "out.csv";
        o.saveInterval = 255;
        o.durationMs = 60000;
        o.printReadings = true;
        o.debugFrames = true;
        cases.push_back(
            {"everything",
             {"--port", "/dev/pts/3", "--baud", "9600", "--channels", "20", "--fixed", "--record",
              "out.csv", "--interval", "255", "--duration", "60", "--print", "--debug"},
             o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.baudRate = 57600;
        o.recordPath = "";
        cases.push_back(
            {"equals form, auto name", {"--baud=57600", "--record=auto", "--port=/dev/x"}, o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.durationMs = 2500;
        cases.push_back({"fractional duration", {"--port", "/dev/x", "--duration", "2.5"}, o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.durationMs = 1;
        cases.push_back({"millisecond duration", {"--port", "/dev/x", "--duration", "0.001"}, o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.durationMs = 1000000000LL * 1000;
        cases.push_back(
            {"the longest duration", {"--port", "/dev/x", "--duration", "1000000000.000"}, o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.saveInterval = 0;
        o.channelCount = 9;
        cases.push_back({"interval zero, nine channels",
                         {"--port", "/dev/x", "--interval", "0", "--channels", "9"},
                         o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.recordPath = "data.csv";
        o.rotate = RecordingPeriod::Hour;
        cases.push_back({"hourly files",
                         {"--port", "/dev/x", "--rotate", "hourly", "--record", "data.csv"},
                         o});
        o.recordPath = "";
        o.rotate = RecordingPeriod::Day;
        cases.push_back(
            {"daily automatic names", {"--rotate=daily", "--record=auto", "--port=/dev/x"}, o});
    }
    {
        LoggerOptions o = Run("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        o.reconnect = false;
        cases.push_back(
            {"a stable name, no reconnecting",
             {"--port", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
              "--no-reconnect"},
             o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.giveUpAfterMs = 90500;
        cases.push_back({"reconnecting with a limit",
                         {"--port", "/dev/x", "--reconnect", "--give-up-after", "90.5"},
                         o});
    }
    {
        LoggerOptions o = Run("-odd name");
        cases.push_back({"device starting with one dash", {"--port", "-odd name"}, o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.mqtt = {"mqtts://broker:8884", "ca.crt", "auth", "plant/cabinet-3", true};
        cases.push_back(
            {"mqtt, every option",
             {"--port", "/dev/x", "--mqtt", "mqtts://broker:8884", "--mqtt-ca", "ca.crt",
              "--mqtt-auth", "auth", "--mqtt-topic", "plant/cabinet-3", "--mqtt-discovery"},
             o});
    }
    {
        LoggerOptions o = Run("/dev/x");
        o.mqtt.url = "mqtt://127.0.0.1";
        o.mqtt.topicPrefix = publish::DefaultTopicPrefix();
        cases.push_back(
            {"mqtt, default topic", {"--port", "/dev/x", "--mqtt", "mqtt://127.0.0.1"}, o});
    }
    {
        const std::pair<const char*, const char*> addresses[] = {
            {"9464", "127.0.0.1:9464"},          // a bare port: loopback only
            {"0.0.0.0:9464", "0.0.0.0:9464"},    // every IPv4 address, said on purpose
            {"192.168.1.5:1", "192.168.1.5:1"},  // the lowest port
            {"[::1]:65535", "[::1]:65535"},      // IPv6 in brackets, the highest port
            {"[::]:9464", "[::]:9464"},
        };
        for (const auto& [given, bound] : addresses) {
            LoggerOptions o = Run("/dev/x");
            o.metrics = bound;
            cases.push_back({"metrics", {"--port", "/dev/x", "--metrics", given}, o});
        }
    }
    {
        LoggerOptions o;
        o.action = LoggerOptions::Action::ListPorts;
        cases.push_back({"list ports", {"--list-ports"}, o});
    }
    {
        LoggerOptions o;
        o.action = LoggerOptions::Action::Version;
        cases.push_back({"version", {"--version"}, o});
    }
    {
        LoggerOptions o;
        o.action = LoggerOptions::Action::RunCabinet;
        o.configFile = "/etc/zuzavadi/cabinet.toml";
        cases.push_back({"a cabinet", {"--config", "/etc/zuzavadi/cabinet.toml"}, o});
        o.action = LoggerOptions::Action::CheckCabinet;
        cases.push_back({"a cabinet checked", {"--check-config=/etc/zuzavadi/cabinet.toml"}, o});
    }
    {
        LoggerOptions o;
        o.action = LoggerOptions::Action::Help;
        cases.push_back(
            {"help wins over bad arguments", {"--baud", "7", "--help", "--nonsense"}, o});
        cases.push_back({"short help", {"-h"}, o});
    }
    return cases;
}

TEST(LoggerOptions, AcceptedCommandLines) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parsed(c.args), c.expected);
    }
}

TEST(LoggerOptions, EveryBaudRateAndChannelCountOfTheLists) {
    for (unsigned baud : {9600u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_EQ(Parsed({"--port", "p", "--baud", std::to_string(baud)}).baudRate, baud);
    for (unsigned n : {2u, 4u, 6u, 8u, 9u, 10u, 12u, 15u, 16u, 20u})
        EXPECT_EQ(Parsed({"--port", "p", "--channels", std::to_string(n)}).channelCount, n);
}

struct BadCase {
    const char* name;
    Args args;
    const char* mustName;  // the argument the message must name
};

TEST(LoggerOptions, RefusalsNameTheArgumentAndHintAtHelp) {
    const BadCase cases[] = {
        {"nothing at all", {}, "--port"},
        {"unknown option", {"--port", "p", "--speed", "9600"}, "--speed"},
        {"unknown option in equals form", {"--colour=red", "--port", "p"}, "--colour"},
        {"positional word", {"--port", "p", "extra"}, "extra"},
        {"single dash option", {"-p", "/dev/x"}, "-p"},
        {"missing port value at end", {"--port"}, "--port"},
        {"port value is an option", {"--port", "--print"}, "--port"},
        {"empty port", {"--port="}, "--port"},
        {"baud not in list", {"--port", "p", "--baud", "4800"}, "--baud"},
        {"baud above every rate", {"--port", "p", "--baud", "99999999999999999999999"}, "--baud"},
        {"baud not a number", {"--port", "p", "--baud", "fast"}, "--baud"},
        {"baud with sign", {"--port", "p", "--baud", "+9600"}, "--baud"},
        {"baud missing value", {"--port", "p", "--baud"}, "--baud"},
        {"channels not in list", {"--port", "p", "--channels", "3"}, "--channels"},
        {"channels zero", {"--port", "p", "--channels", "0"}, "--channels"},
        {"channels above 20", {"--port", "p", "--channels", "21"}, "--channels"},
        {"channels with blank", {"--port", "p", "--channels", " 4"}, "--channels"},
        {"interval above 255", {"--port", "p", "--interval", "256"}, "--interval"},
        {"interval negative", {"--port", "p", "--interval", "-1"}, "--interval"},
        {"interval fractional", {"--port", "p", "--interval", "1.5"}, "--interval"},
        {"interval hex", {"--port", "p", "--interval", "0x10"}, "--interval"},
        {"interval missing value", {"--port", "p", "--interval"}, "--interval"},
        {"duration zero", {"--port", "p", "--duration", "0"}, "--duration"},
        {"duration negative", {"--port", "p", "--duration", "-5"}, "--duration"},
        {"duration words", {"--port", "p", "--duration", "ten"}, "--duration"},
        {"duration bare dot", {"--port", "p", "--duration", "5."}, "--duration"},
        {"duration four decimals", {"--port", "p", "--duration", "1.0001"}, "--duration"},
        {"duration absurd",
         {"--port", "p", "--duration", "9999999999999"},
         "limit of 1000000000 seconds"},
        {"duration above the limit",
         {"--port", "p", "--duration", "9999999999"},
         "limit of 1000000000 seconds"},
        {"duration just above the limit",
         {"--port", "p", "--duration", "1000000000.001"},
         "limit of 1000000000"},
        {"port value with a line break", {"--port", "a", "b\nc"}, "'b\\nc'"},
        {"duration with a line break", {"--port", "p", "--duration", "5\n"}, "'5\\n'"},
        {"record missing value", {"--port", "p", "--record"}, "--record"},
        {"rotate weekly", {"--port", "p", "--record", "auto", "--rotate", "weekly"}, "--rotate"},
        {"rotate without a recording", {"--port", "p", "--rotate", "daily"}, "--rotate"},
        {"flag given a value", {"--port", "p", "--fixed=yes"}, "--fixed"},
        {"option twice", {"--port", "a", "--port", "b"}, "--port"},
        {"list ports with others", {"--list-ports", "--port", "p"}, "--list-ports"},
        {"version with others", {"--print", "--version"}, "--version"},
        {"a cabinet with a bus's options", {"--config", "c.toml", "--port", "p"}, "--config"},
        {"a cabinet checked and run",
         {"--config", "c.toml", "--check-config", "c.toml"},
         "stands alone"},
        {"no port with other options", {"--baud", "9600", "--print"}, "--port"},
        {"reconnect both ways", {"--port", "p", "--reconnect", "--no-reconnect"}, "contradict"},
        {"give up without reconnecting",
         {"--port", "p", "--no-reconnect", "--give-up-after", "5"},
         "--give-up-after"},
        {"give up after nothing", {"--port", "p", "--give-up-after", "0"}, "--give-up-after"},
        {"give up after words", {"--port", "p", "--give-up-after", "soon"}, "'soon'"},
        {"mqtt not an mqtt address", {"--port", "p", "--mqtt", "http://h"}, "--mqtt 'http://h'"},
        {"mqtt bad port", {"--port", "p", "--mqtt", "mqtt://h:70000"}, "--mqtt"},
        {"mqtt user in the address", {"--port", "p", "--mqtt", "mqtt://u:pw@h"}, "--mqtt"},
        {"mqtt ca without tls",
         {"--port", "p", "--mqtt", "mqtt://h", "--mqtt-ca", "ca.crt"},
         "--mqtt-ca needs an mqtts://"},
        {"mqtt topic with wildcard",
         {"--port", "p", "--mqtt", "mqtt://h", "--mqtt-topic", "a/#"},
         "--mqtt-topic"},
        {"mqtt topic ending in slash",
         {"--port", "p", "--mqtt", "mqtt://h", "--mqtt-topic", "a/"},
         "--mqtt-topic"},
        {"mqtt option without --mqtt", {"--port", "p", "--mqtt-discovery"}, "needs --mqtt URL"},
        {"metrics port zero", {"--port", "p", "--metrics", "0"}, "--metrics '0' is not PORT"},
        {"metrics port too high", {"--port", "p", "--metrics", "65536"}, "--metrics '65536'"},
        {"metrics port words", {"--port", "p", "--metrics", "prometheus"}, "--metrics"},
        {"metrics host name",
         {"--port", "p", "--metrics", "localhost:9464"},
         "no numeric IPv4 address"},
        {"metrics bad IPv4", {"--port", "p", "--metrics", "127.0.0.256:9464"}, "IPv4"},
        {"metrics IPv6 without brackets", {"--port", "p", "--metrics", "::1:9464"}, "IPv4"},
        {"metrics bad IPv6", {"--port", "p", "--metrics", "[::g]:9464"}, "IPv6"},
        {"metrics no port", {"--port", "p", "--metrics", "127.0.0.1:"}, "no port from 1 to 65535"},
        {"metrics port signed", {"--port", "p", "--metrics", "127.0.0.1:+80"}, "no port"},
        {"mqtt auth without --mqtt", {"--port", "p", "--mqtt-auth", "f"}, "--mqtt-auth"},
        {"alarm with too few parts", {"--port", "p", "--alarm", "1:5"}, "CH:LOW:HIGH"},
        {"alarm with too many parts", {"--port", "p", "--alarm", "1:1:5:0:1:2"}, "CH:LOW:HIGH"},
        {"alarm channel zero", {"--port", "p", "--alarm", "0:1:5"}, "channel from 1 to 20"},
        {"alarm channel words", {"--port", "p", "--alarm", "a:1:5"}, "channel from 1 to 20"},
        {"alarm channel beyond the count", {"--port", "p", "--alarm", "3:1:5"}, "--channels 2"},
        {"alarm low not a number", {"--port", "p", "--alarm", "1:x:5"}, "LOW"},
        {"alarm high with a comma", {"--port", "p", "--alarm", "1:1:5,5"}, "HIGH"},
        {"alarm high infinite", {"--port", "p", "--alarm", "1::inf"}, "HIGH"},
        {"alarm without limits", {"--port", "p", "--alarm", "1::"}, "neither LOW nor HIGH"},
        {"alarm low above high", {"--port", "p", "--alarm", "1:9:5"}, "below HIGH"},
        {"alarm low equal to high", {"--port", "p", "--alarm", "1:5:5"}, "below HIGH"},
        {"alarm negative hysteresis", {"--port", "p", "--alarm", "1:1:5:-1"}, "HYST"},
        {"alarm delay words", {"--port", "p", "--alarm", "1:1:5:0:soon"}, "DELAY_S"},
        {"alarm delay beyond a day", {"--port", "p", "--alarm", "1:1:5:0:86401"}, "DELAY_S"},
        {"alarm delay negative", {"--port", "p", "--alarm", "1:1:5:0:-1"}, "DELAY_S"},
        {"alarm channel twice",
         {"--port", "p", "--alarm", "1:1:5", "--alarm", "1::9"},
         "channel 1 again"},
        {"on-alarm of blanks",
         {"--port", "p", "--alarm", "1:1:5", "--on-alarm", " \t "},
         "names no program"},
        {"on-alarm twice",
         {"--port", "p", "--alarm", "1:1:5", "--on-alarm", "a", "--on-alarm", "b"},
         "--on-alarm"},
        {"on-alarm without limits", {"--port", "p", "--on-alarm", "notify"}, "needs --alarm"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerOptions options;
        const cmdline::Problem error = ParseLoggerArguments(c.args, options);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.mustName), std::string::npos) << *error;
        EXPECT_NE(error->find("--help"), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << "one line: " << *error;
    }
}

// A password typed into the address is refused, and the refusal (printed, logged by systemd)
// shows the address with the password blanked out, whatever else is wrong with it.
TEST(LoggerOptions, ARefusedAddressWithAPasswordNeverRepeatsThePassword) {
    struct Case {
        Args args;
        const char* shown;
    } cases[] = {
        {{"--mqtt", "mqtt://cabinet:s3cret@broker"}, "'mqtt://cabinet:***@broker'"},
        {{"--mqtt=mqtts://cabinet:s3cret@broker:8883"}, "'mqtts://cabinet:***@broker:8883'"},
        {{"--mqtt", "cabinet:s3cret@broker"}, "'cabinet:***@broker'"},
        {{"--mqtt", "mqtt://cabinet:s3@cret@broker/topic"}, "'mqtt://cabinet:***@broker/topic'"},
        {{"--mqtt", "http://cabinet:s3cret@broker"}, "'http://cabinet:***@broker'"},
        {{"--mqtt", "mqtt://cabinet:@broker"}, "'mqtt://cabinet:***@broker'"},
    };
    for (const Case& c : cases) {
        Args args = {"--port", "p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        LoggerOptions options;
        const cmdline::Problem error = ParseLoggerArguments(args, options);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->find("s3"), std::string::npos) << *error;
        EXPECT_NE(error->find(c.shown), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace zuz::cli
