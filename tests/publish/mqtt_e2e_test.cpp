// zuzavadi-log --mqtt end to end: the logger against zuzavadi-sim, publishing to a real
// mosquitto on a free loopback port, checked by a subscriber on the same broker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "../cli/logger_on_sim.h"
#include "test_broker.h"

namespace zuz::test {
namespace {

const std::string kPrefix = "zuzavadi/test";
// Two instruments in the 20 V range with four decimals: 12.3456 V and -4.5678 V.
const std::vector<std::string> kInstruments = {
    "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,reading=constant 123456",
    "address=7,serial=00C0FFEE,range=20V,flags=0x03,form=long,reading=constant -45678"};

std::size_t Count(const std::vector<Received>& messages, const std::string& topic) {
    return OnTopic(messages, topic).size();
}

// The "time" of a reading payload.
std::string TimeOf(const std::string& payload) {
    std::smatch m;
    return std::regex_search(payload, m, std::regex("\"time\":\"([^\"]+)\"")) ? m[1].str() : "";
}

class MqttLogger : public LoggerOnSimulator {
protected:
    void StartBroker(const TestBroker::Options& options = {}) {
        std::string problem;
        ASSERT_TRUE(broker_.Start(options, &problem)) << problem;
    }
    void StartSubscriber(bool persistent = false, const std::string& ca = {}) {
        ASSERT_TRUE(subscriber_.Start(broker_.Port(), kPrefix + "/#", ca, persistent))
            << broker_.Log();
    }
    std::vector<std::string> MqttArgs() const {
        return {"--mqtt", broker_.Url(), "--mqtt-topic", kPrefix};
    }
    // Waits until the subscriber has `n` readings of each channel.
    bool AwaitReadings(std::size_t n, int timeoutMs = 30000) {
        return subscriber_.WaitFor(
            [&](const std::vector<Received>& all) {
                return Count(all, kPrefix + "/1/reading") >= n &&
                       Count(all, kPrefix + "/2/reading") >= n;
            },
            timeoutMs);
    }
    // Reads the logger's lines as they come into seen_ until one matches `pattern` (true).
    bool ReadUntil(ChildProcess& logger, const std::regex& pattern, int lines = 100000) {
        for (int i = 0; i < lines; ++i) {
            const auto line = logger.ReadLine(30000);
            if (!line) return false;
            seen_.push_back(*line);
            if (std::regex_search(*line, pattern)) return true;
        }
        return false;
    }
    // The broker is back: the logger connects again, its readings reach a new subscriber, and
    // it ends normally at SIGTERM.
    void ExpectPublishingAgainThenEnd(ChildProcess& logger, const std::string& ca = {}) {
        StartSubscriber(false, ca);
        ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT已连接"))) << "never tried again";
        EXPECT_TRUE(AwaitReadings(3)) << broker_.Log();
        logger.Signal(SIGTERM);
        EXPECT_EQ(Finish(logger), 0) << stderr_;
    }
    // The times of channel `ch`'s readings the logger printed with --print, as the payloads
    // write them ("2026-12-12T18:39:30.212", without the zone).
    std::vector<std::string> PrintedTimes(unsigned ch) const {
        std::vector<std::string> times;
        const std::regex reading(R"(^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3}),(\d+),)");
        std::smatch m;
        for (const auto* lines : {&seen_, &lines_})
            for (const std::string& line : *lines)
                if (std::regex_search(line, m, reading) && std::stoul(m[3]) == ch)
                    times.push_back(m[1].str() + "T" + m[2].str());
        return times;
    }

    TestBroker broker_;
    TestSubscriber subscriber_;
    std::vector<std::string> seen_;
};

TEST_F(MqttLogger, PublishesDescriptionsReadingsAndStatusAndTheWillSaysOfflineAfterSigkill) {
    StartBroker();
    StartSubscriber();
    StartSim(kInstruments, "1");
    ChildProcess logger;
    StartLogger(logger, MqttArgs());
    ASSERT_TRUE(AwaitReadings(5)) << broker_.Log();

    const auto all = subscriber_.Messages();
    EXPECT_EQ(FirstPayload(all, kPrefix + "/status"), "online");
    EXPECT_EQ(FirstPayload(all, kPrefix + "/1/description"),
              R"({"channel":1,"address":2,"serial":"0012AB34","remark":"","range":"20V",)"
              R"("type":"DC","unit":"V","si_unit":"V"})");
    EXPECT_EQ(FirstPayload(all, kPrefix + "/2/description"),
              R"({"channel":2,"address":7,"serial":"00C0FFEE","remark":"","range":"20V",)"
              R"("type":"DC","unit":"V","si_unit":"V"})");
    const std::regex reading1(
        R"(\{"channel":1,"value":12\.3456,"text":"12\.3456","unit":"V","si_unit":"V","time":")"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d","state":"ok"\})");
    const std::regex reading2(
        R"(\{"channel":2,"value":-4\.5678,"text":"-04\.5678","unit":"V","si_unit":"V","time":"[^"]+","state":"ok"\})");
    EXPECT_EQ(Mismatches(all, kPrefix + "/1/reading", reading1), std::vector<std::string>{});
    EXPECT_EQ(Mismatches(all, kPrefix + "/2/reading", reading2), std::vector<std::string>{});

    // A late subscriber still learns the channels and that the cabinet is online.
    TestSubscriber late;
    ASSERT_TRUE(late.Start(broker_.Port(), kPrefix + "/#"));
    ASSERT_TRUE(late.WaitFor(
        [](const std::vector<Received>& m) {
            return Count(m, kPrefix + "/status") && Count(m, kPrefix + "/1/description") &&
                   Count(m, kPrefix + "/2/description");
        },
        20000));
    for (const Received& r : late.Messages()) {
        if (r.topic.ends_with("/description") || r.topic.ends_with("/status")) {
            EXPECT_TRUE(r.retained) << r.topic;
        }
    }

    logger.Signal(SIGKILL);
    EXPECT_TRUE(subscriber_.WaitFor(
        [](const std::vector<Received>& m) {
            const auto s = OnTopic(m, kPrefix + "/status");
            return !s.empty() && s.back().payload == "offline";
        },
        30000))
        << "the last will never came";
    EXPECT_EQ(Finish(logger), 128 + SIGKILL);
    EXPECT_NE(std::find(texts_.begin(), texts_.end(),
                        "MQTT已连接 127.0.0.1:" + std::to_string(broker_.Port())),
              texts_.end());
}

TEST_F(MqttLogger, BrokerDownForAWhile_PollingAndRecordingGoOn_BufferedReadingsArriveInOrder) {
    TestBroker::Options options;
    options.persistent = true;
    StartBroker(options);
    StartSubscriber(/*persistent=*/true);
    StartSim(kInstruments, "2");
    ChildProcess logger;
    auto args = MqttArgs();
    args.insert(args.end(), {"--print", "--record", "rows.csv"});
    StartLogger(logger, args);
    const std::string rows = work_ + "/rows.csv";
    ASSERT_TRUE(AwaitReadings(5)) << broker_.Log();

    broker_.Stop();
    ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT连接中断"))) << logger.Stderr();
    const std::size_t rowsAtLoss = DataRows(rows).size();
    const std::size_t printedAtLoss = PrintedTimes(1).size();
    // The bus goes on while the broker is away: readings and rows keep coming.
    ASSERT_TRUE(ReadUntil(logger, std::regex(R"(^\S+ \S+,1,)"), 100000));
    while (PrintedTimes(1).size() < printedAtLoss + 20)
        ASSERT_TRUE(ReadUntil(logger, std::regex(R"(^\S+ \S+,1,)")));
    EXPECT_GT(DataRows(rows).size(), rowsAtLoss);

    std::string problem;
    ASSERT_TRUE(broker_.Restart(&problem)) << problem;
    ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT已连接")));
    const std::string lastWhileDown = PrintedTimes(1).back();
    ASSERT_TRUE(subscriber_.WaitFor(
        [&](const std::vector<Received>& m) {
            for (const Received& r : OnTopic(m, kPrefix + "/1/reading"))
                if (TimeOf(r.payload).starts_with(lastWhileDown)) return true;
            return false;
        },
        60000))
        << "the readings kept while the broker was away never came";

    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;
    const std::vector<std::string> printed = PrintedTimes(1);
    ASSERT_TRUE(subscriber_.WaitFor(
        [&](const std::vector<Received>& m) {
            for (const Received& r : OnTopic(m, kPrefix + "/1/reading"))
                if (TimeOf(r.payload).starts_with(printed.back()) &&
                    !r.payload.ends_with(R"("state":"stale"})"))
                    return true;
            return false;
        },
        30000));
    // Every reading printed, published once each and in order (a repeat that QoS 1 allows
    // after a reconnect is dropped first; the stale reading of the end of the run is no
    // reading printed).
    std::vector<std::string> received;
    for (const Received& r : OnTopic(subscriber_.Messages(), kPrefix + "/1/reading")) {
        if (r.payload.ends_with(R"("state":"stale"})")) continue;
        const std::string t = TimeOf(r.payload).substr(0, 23);
        if (std::find(received.begin(), received.end(), t) == received.end()) received.push_back(t);
    }
    EXPECT_EQ(received, printed);
}

// The instrument of channel 2 goes silent for a while: once its channel is stale, a reading
// says so (no value), and its readings come again when it answers; channel 1 stays ok.
TEST_F(MqttLogger, ASilentInstrumentIsPublishedStaleAndOkAgainWhenItAnswers) {
    StartBroker();
    StartSubscriber();
    StartSim(kInstruments, "5", {"--silent", "7:3:4"});
    ChildProcess logger;
    StartLogger(logger, MqttArgs());
    const std::regex stale(
        R"(\{"channel":2,"value":null,"text":"","unit":"V","si_unit":"V","time":"[^"]+","state":"stale"\})");
    // Stale, then fresh again: an ok reading after the stale one.
    const auto staleThenOk = [&](const std::vector<Received>& m) {
        bool seenStale = false;
        for (const Received& r : OnTopic(m, kPrefix + "/2/reading")) {
            if (std::regex_match(r.payload, stale)) seenStale = true;
            if (seenStale && r.payload.ends_with(R"("state":"ok"})")) return true;
        }
        return false;
    };
    ASSERT_TRUE(subscriber_.WaitFor(staleThenOk, 60000)) << broker_.Log();
    logger.Signal(SIGTERM);
    EXPECT_EQ(Finish(logger), 0) << stderr_;

    // (That it is said once per silence is the core's test.) Channel 1 was ok throughout; the
    // end of the run makes it stale, and that reading may have come already.
    const auto ones = OnTopic(subscriber_.Messages(), kPrefix + "/1/reading");
    for (std::size_t i = 0; i < ones.size(); ++i) {
        const bool last = i + 1 == ones.size();
        EXPECT_TRUE(ones[i].payload.ends_with(R"("state":"ok"})") ||
                    (last && ones[i].payload.ends_with(R"("state":"stale"})")))
            << ones[i].payload;
    }
}

// Alarms reach consumers: channel 1 above its high limit, channel 2 with no data while its
// instrument is silent and back when it answers. Each event comes once on PREFIX/CH/alarm/event
// and the state stays retained on PREFIX/CH/alarm; the discovery device names the bus by its
// port.
TEST_F(MqttLogger, AlarmsArePublishedAsRetainedStateAndEventsAndTheDeviceNamesThePort) {
    StartBroker();
    StartSubscriber();
    TestSubscriber discovery;
    ASSERT_TRUE(discovery.Start(broker_.Port(), "homeassistant/#")) << broker_.Log();
    StartSim(kInstruments, "5", {"--silent", "7:3:4"});
    ChildProcess logger;
    auto args = MqttArgs();
    args.insert(args.end(), {"--mqtt-discovery", "--alarm", "1::10", "--alarm", "2:-10:"});
    StartLogger(logger, args);

    const auto events = [](const std::vector<Received>& m, unsigned ch) {
        std::vector<std::string> out;
        for (const Received& r : OnTopic(m, kPrefix + "/" + std::to_string(ch) + "/alarm/event"))
            out.push_back(r.payload);
        return out;
    };
    ASSERT_TRUE(subscriber_.WaitFor(
        [&](const std::vector<Received>& m) {
            return !events(m, 1).empty() && events(m, 2).size() >= 2;
        },
        60000))
        << broker_.Log();
    ASSERT_TRUE(
        discovery.WaitFor([](const std::vector<Received>& m) { return m.size() >= 2; }, 60000));
    logger.Signal(SIGTERM);
    EXPECT_EQ(Finish(logger), 0) << stderr_;

    const auto all = subscriber_.Messages();
    const std::string time = R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d")";
    EXPECT_TRUE(std::regex_match(
        events(all, 1)[0],
        std::regex(R"(\{"channel":1,"state":"active","acknowledged":false,"event":"raised",)"
                   R"("cause":"high","value":12\.3456,"limit":10,"unit":"V","si_unit":"V",)" +
                   time + "\\}")))
        << events(all, 1)[0];
    const auto two = events(all, 2);
    EXPECT_TRUE(std::regex_match(
        two[0], std::regex(R"(\{"channel":2,"state":"active","acknowledged":false,)"
                           R"("event":"raised","cause":"no-data","value":null,"limit":null,.*)")))
        << two[0];
    EXPECT_TRUE(std::regex_match(
        two[1], std::regex(R"(\{"channel":2,"state":"normal","acknowledged":false,)"
                           R"("event":"cleared","cause":"no-data",.*)")))
        << two[1];
    // The state before any alarm was said as normal, replacing whatever an earlier run left.
    const auto states = OnTopic(all, kPrefix + "/2/alarm");
    ASSERT_FALSE(states.empty());
    EXPECT_NE(states[0].payload.find(R"("state":"normal","acknowledged":true,"event":null)"),
              std::string::npos)
        << states[0].payload;

    const std::string device = pty_.substr(std::string("/dev/").size());
    for (const Received& config : discovery.Messages())
        EXPECT_NE(config.payload.find(R"("name":")" + kPrefix + " (" + device + ")\""),
                  std::string::npos)
            << config.payload;

    // Channel 1 was in alarm until the run ended, which ended its watch: said as a state without
    // an event. A consumer that comes later finds that state retained, and no event.
    const auto ones = OnTopic(subscriber_.Messages(), kPrefix + "/1/alarm");
    ASSERT_GE(ones.size(), 2u);
    EXPECT_NE(ones[ones.size() - 2].payload.find(R"("state":"active")"), std::string::npos)
        << ones[ones.size() - 2].payload;
    TestSubscriber late;
    ASSERT_TRUE(late.Start(broker_.Port(), kPrefix + "/1/#")) << broker_.Log();
    ASSERT_TRUE(late.WaitFor(
        [](const std::vector<Received>& m) { return !OnTopic(m, kPrefix + "/1/alarm").empty(); },
        60000));
    const auto retained = late.Messages();
    EXPECT_NE(FirstPayload(retained, kPrefix + "/1/alarm")
                  .find(R"("state":"normal","acknowledged":true,"event":null)"),
              std::string::npos)
        << FirstPayload(retained, kPrefix + "/1/alarm");
    EXPECT_EQ(Count(retained, kPrefix + "/1/alarm/event"), 0u);
}

TEST_F(MqttLogger, TlsWithTheTestCa) {
    TestBroker::Options options;
    options.tls = true;
    StartBroker(options);
    StartSubscriber(false, broker_.CaFile());
    StartSim(kInstruments, "3");
    ChildProcess logger;
    auto args = MqttArgs();
    args.insert(args.end(), {"--mqtt-ca", broker_.CaFile(), "--duration", "30"});
    StartLogger(logger, args);
    EXPECT_TRUE(AwaitReadings(3)) << broker_.Log();
    logger.Signal(SIGTERM);
    EXPECT_EQ(Finish(logger), 0);
    EXPECT_EQ(OnTopic(subscriber_.Messages(), kPrefix + "/status").back().payload, "offline");
}

// The broker knows one user; the logger comes with the right or a wrong password, from a file
// or from the environment.
TEST_F(MqttLogger, PasswordAcceptedOrRefused_PollingGoesOnEitherWay) {
    const std::string passwords = root_.Path() + "/passwords";
    std::string out, err;
    ASSERT_EQ(
        ChildProcess::Run({"/usr/bin/mosquitto_passwd", "-b", "-c", passwords, "cabinet", "s3cret"},
                          &out, &err),
        0)
        << err;
    TestBroker::Options options;
    options.passwordFile = passwords;
    StartBroker(options);
    StartSim(kInstruments, "4");
    struct Case {
        const char* name;
        std::string authFile;  // contents; empty: from the environment
        std::vector<std::pair<std::string, std::string>> env;
        bool accepted;
    };
    const Case cases[] = {
        {"file, right", "cabinet\ns3cret\n", {}, true},
        {"file, wrong", "cabinet\nguess\n", {}, false},
        {"environment, right",
         "",
         {{"ZUZAVADI_MQTT_USER", "cabinet"}, {"ZUZAVADI_MQTT_PASSWORD", "s3cret"}},
         true},
        {"environment, wrong",
         "",
         {{"ZUZAVADI_MQTT_USER", "cabinet"}, {"ZUZAVADI_MQTT_PASSWORD", "nope"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = MqttArgs();
        args.insert(args.end(), {"--print", "--duration", "3"});
        if (!c.authFile.empty()) {
            std::ofstream(root_.Path() + "/auth") << c.authFile;
            args.insert(args.end(), {"--mqtt-auth", root_.Path() + "/auth"});
        }
        ChildProcess logger;
        StartLogger(logger, args, c.env);
        EXPECT_EQ(Finish(logger), 0) << stderr_;
        const bool refused = std::find(texts_.begin(), texts_.end(),
                                       "MQTT服务器拒绝登录：用户名或密码错误") != texts_.end();
        EXPECT_EQ(refused, !c.accepted);
        seen_.clear();
        EXPECT_GE(PrintedTimes(1).size(), 5u) << "polling stopped";
    }
}

// A broker started after the logger (both at boot, the logger first): the refusal is said, the
// broker is tried again, and the readings reach it once it is there.
TEST_F(MqttLogger, ABrokerThatStartsAfterTheLoggerGetsTheReadings) {
    StartBroker();
    broker_.Stop();
    StartSim(kInstruments, "6");
    ChildProcess logger;
    StartLogger(logger, MqttArgs());
    ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT无法连接："))) << logger.Stderr();

    std::string problem;
    ASSERT_TRUE(broker_.Restart(&problem)) << problem;
    ExpectPublishingAgainThenEnd(logger);
}

// The broker comes back with a certificate our CA did not sign (changed by mistake): that is
// said and never trusted, and once the broker shows the right one again, publishing goes on.
TEST_F(MqttLogger, ACertificateThatNoLongerVerifiesIsSaidAndTriedAgainUntilItDoes) {
    TestBroker::Options options;
    options.tls = true;
    StartBroker(options);
    StartSim(kInstruments, "8");
    ChildProcess logger;
    auto args = MqttArgs();
    args.insert(args.end(), {"--mqtt-ca", broker_.CaFile()});
    StartLogger(logger, args);
    ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT已连接"))) << logger.Stderr();

    broker_.Stop();
    std::string problem;
    ASSERT_TRUE(broker_.RestartWithOtherCa(true, &problem)) << problem;
    ASSERT_TRUE(ReadUntil(logger, std::regex("MQTT无法连接：.*certificate verify failed")))
        << ::testing::PrintToString(seen_);
    broker_.Stop();
    ASSERT_TRUE(broker_.RestartWithOtherCa(false, &problem)) << problem;
    ExpectPublishingAgainThenEnd(logger, broker_.CaFile());
}

// mqtts:// to a port where nothing listens: said once, tried again, and the run ends when its
// time is up, as one without MQTT does.
TEST_F(MqttLogger, TlsToAPortWhereNothingListensIsSaidAndTheRunEndsInTime) {
    TestBroker::Options options;
    options.tls = true;
    StartBroker(options);  // for its CA
    StartSim(kInstruments, "9");
    ChildProcess logger;
    StartLogger(logger,
                {"--mqtt", "mqtts://localhost:" + std::to_string(UnusedLoopbackPort()), "--mqtt-ca",
                 broker_.CaFile(), "--mqtt-topic", kPrefix, "--duration", "4"});
    ASSERT_EQ(Finish(logger), 0) << "the run did not end: " << stderr_;
    const auto said = std::count_if(texts_.begin(), texts_.end(), [](const std::string& t) {
        return t.starts_with("MQTT无法连接：");
    });
    EXPECT_EQ(said, 1) << "said once, not at each attempt";
    ASSERT_FALSE(texts_.empty());
    EXPECT_EQ(texts_.back(), "断开串口成功");
}

// --mqtt-auth reads only a regular file of at most 64 KiB, without waiting on anything else at
// the path, and warns of one that others may read.
TEST_F(MqttLogger, TheAuthFileIsReadWithCare) {
    StartBroker();
    StartSim(kInstruments, "10");
    const std::string fifo = root_ / "auth.fifo", huge = root_ / "auth.huge",
                      open = root_ / "auth.open";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFileBytes(huge, "cabinet\ns3cret\n" + std::string(64 * 1024, 'x'));
    WriteFileBytes(open, "cabinet\ns3cret\n");
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    struct Case {
        std::string file;
        int status;
        std::string text;
    } cases[] = {
        {fifo, 1, "MQTT设置错误：" + fifo + ": not a regular file"},
        {huge, 1, "MQTT设置错误：" + huge + ": larger than 65536 bytes"},
        {open, 0, "MQTT账号文件可被其他用户读取：" + open + "（建议 chmod 600）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto args = MqttArgs();
        args.insert(args.end(), {"--mqtt-auth", c.file, "--duration", "1"});
        ChildProcess logger;
        StartLogger(logger, args);
        EXPECT_EQ(Finish(logger), c.status) << stderr_;
        EXPECT_NE(std::find(texts_.begin(), texts_.end(), c.text), texts_.end())
            << ::testing::PrintToString(texts_);
    }
}

}  // namespace
}  // namespace zuz::test
