// The publisher against a real mosquitto on loopback that is not there yet, shows a certificate
// that does not verify, or hangs: it says why, tries again until the broker is fit, costs no CPU
// meanwhile, and stops in bounded time whatever state the connection is in. Waits here only
// keep a broken run from hanging; nothing asserts on how long anything took.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "publish/mqtt_publisher.h"
#include "publish/mqtt_settings.h"
#include "publish/publish_texts.h"
#include "publish/publisher_from_settings.h"
#include "temp_dir.h"
#include "test_broker.h"

namespace zuz::publish {
namespace {

using test::Received;
using test::TestBroker;
using test::TestSubscriber;
using namespace std::chrono_literals;

const std::string kPrefix = "zuzavadi/publisher";

// Collects the publisher's status texts until one satisfies `done` (true) or 60 s pass.
class Texts {
public:
    explicit Texts(MqttPublisher& publisher) : publisher_(publisher) {}
    bool AwaitOne(const std::function<bool(const std::string&)>& done) {
        for (int i = 0; i < 1200; ++i) {
            for (const std::string& t : publisher_.TakeStatusTexts()) all_.push_back(t);
            if (std::any_of(all_.begin(), all_.end(), done)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool Await(const std::string& text) {
        return AwaitOne([&](const std::string& t) { return t == text; });
    }
    bool AwaitStart(const std::string& start) {
        return AwaitOne([&](const std::string& t) { return t.starts_with(start); });
    }
    const std::vector<std::string>& All() const { return all_; }

private:
    MqttPublisher& publisher_;
    std::vector<std::string> all_;
};

// Runs `stop` on a thread of its own; true when it returned within 60 s. One that does not is
// left behind (and the test fails), so that a hanging stop fails the test instead of hanging it.
bool Ends(std::function<void()> stop) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([stop = std::move(stop), done] {
        stop();
        done->set_value();
    }).detach();
    return ended.wait_for(60s) == std::future_status::ready;
}

// Stops the publisher (as its destructor does) within Ends' bound; the publisher is given up
// (never destroyed) when it does not stop.
bool StopsInTime(std::unique_ptr<MqttPublisher>& publisher) {
    MqttPublisher* p = publisher.release();
    return Ends([p] { delete p; });
}

// Starts the broker, with our CA's certificate or (otherCa) one of another CA.
void StartBroker(TestBroker& broker, bool tls, bool otherCa = false) {
    TestBroker::Options options;
    options.tls = tls;
    options.otherCa = otherCa;
    std::string problem;
    ASSERT_TRUE(broker.Start(options, &problem)) << problem;
}

PublisherConfig ConfigFor(const TestBroker& broker, int port, bool tls) {
    PublisherConfig config;
    config.broker = {tls ? "localhost" : "127.0.0.1", port, tls};
    if (tls) config.caFile = broker.CaFile();
    config.topicPrefix = kPrefix;
    return config;
}

// A reading published now reaches a subscriber of the broker.
void ExpectReadingsArrive(MqttPublisher& publisher, TestBroker& broker, bool tls) {
    TestSubscriber subscriber;
    ASSERT_TRUE(subscriber.Start(broker.Port(), kPrefix + "/#", tls ? broker.CaFile() : ""))
        << broker.Log();
    publisher.PublishReading(1, "{\"after\":1}");
    EXPECT_TRUE(subscriber.WaitFor(
        [](const std::vector<Received>& m) {
            return test::FirstPayload(m, kPrefix + "/1/reading") == "{\"after\":1}";
        },
        60000))
        << broker.Log();
}

// A broker started after the publisher (at boot, the logger may come first): the refusal is
// said once, the publisher tries again, and connects once the broker is there.
TEST(PublisherRetries, ABrokerThatComesUpLaterIsConnectedTo) {
    TestBroker broker;
    StartBroker(broker, false);
    broker.Stop();
    std::string problem;
    auto publisher = std::make_unique<MqttPublisher>(ConfigFor(broker, broker.Port(), false));
    ASSERT_TRUE(publisher->Start().ok());
    publisher->PublishReading(1, "{\"before\":1}");
    Texts texts(*publisher);
    ASSERT_TRUE(texts.Await(CannotConnectText(std::strerror(ECONNREFUSED))));

    ASSERT_TRUE(broker.Restart(&problem)) << problem;
    ASSERT_TRUE(texts.Await(ConnectedText("127.0.0.1", broker.Port())))
        << "the broker was not tried again";
    EXPECT_EQ(std::count(texts.All().begin(), texts.All().end(),
                         CannotConnectText(std::strerror(ECONNREFUSED))),
              1);
    ExpectReadingsArrive(*publisher, broker, false);
    EXPECT_TRUE(StopsInTime(publisher));
}

// A certificate signed by a CA we do not trust is said and never taken; once the broker shows
// one our CA signed, the publisher connects.
TEST(PublisherRetries, ACertificateThatDoesNotVerifyIsSaidAndTriedAgain) {
    TestBroker broker;
    StartBroker(broker, true, true);
    std::string problem;
    auto publisher = std::make_unique<MqttPublisher>(ConfigFor(broker, broker.Port(), true));
    ASSERT_TRUE(publisher->Start().ok());
    Texts texts(*publisher);
    ASSERT_TRUE(texts.AwaitOne([](const std::string& t) {
        return t.starts_with(CannotConnectText("")) &&
               t.find("certificate verify failed") != std::string::npos;
    }));
    EXPECT_FALSE(publisher->Connected());

    broker.Stop();
    ASSERT_TRUE(broker.RestartWithOtherCa(false, &problem)) << problem;
    ASSERT_TRUE(texts.Await(ConnectedText("localhost", broker.Port())))
        << "the broker was not tried again";
    ExpectReadingsArrive(*publisher, broker, true);
    EXPECT_TRUE(StopsInTime(publisher));
}

// Nothing listens: the failure is said, and the publisher waits between attempts instead of
// spinning (a few turns of its loop per attempt at most: a TLS handshake takes a turn for each
// exchange), whatever the step that fails: TCP, TLS, or a certificate that does not verify.
TEST(PublisherRetries, AFailingBrokerIsTriedAgainWithoutSpinning) {
    TestBroker broker;
    StartBroker(broker, true, true);
    struct Case {
        const char* name;
        int port;
        bool tls;
    } cases[] = {
        {"nothing listens", test::UnusedLoopbackPort(), false},
        {"nothing listens, TLS", test::UnusedLoopbackPort(), true},
        {"certificate of another CA", broker.Port(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublisherConfig config = ConfigFor(broker, c.port, c.tls);
        // Short waits, for many attempts: the count of turns does not depend on the waits.
        config.firstRetry = 5ms;
        config.longestRetry = 20ms;
        auto publisher = std::make_unique<MqttPublisher>(config);
        ASSERT_TRUE(publisher->Start().ok());
        Texts texts(*publisher);
        ASSERT_TRUE(texts.AwaitStart(CannotConnectText("")));
        for (int i = 0; i < 1200 && publisher->Attempts() < 20; ++i)
            std::this_thread::sleep_for(50ms);
        const std::uint64_t attempts = publisher->Attempts(), turns = publisher->NetworkTurns();
        EXPECT_GE(attempts, 20u);
        EXPECT_LE(turns, 4 * attempts) << "the network loop spins";
        EXPECT_TRUE(StopsInTime(publisher));
        const auto said = texts.All();
        EXPECT_EQ(std::count_if(
                      said.begin(), said.end(),
                      [](const std::string& t) { return t.starts_with(CannotConnectText("")); }),
                  1)
            << "said once, not at each attempt";
    }
}

// Stop ends whatever the connection is doing: nothing listening (over TLS, where the library
// alone would write to the dead socket for ever), a broker that hangs before it answers, and a
// broker that hangs with readings on their way.
TEST(PublisherStop, EndsWhateverTheConnectionsState) {
    struct Case {
        const char* name;
        bool tls, listening, connectFirst;
    } cases[] = {
        {"TLS, nothing listens", true, false, false},
        {"hangs before it answers", false, true, false},
        {"hangs with readings on their way", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBroker broker;
        StartBroker(broker, c.tls);
        const int port = c.listening ? broker.Port() : test::UnusedLoopbackPort();
        if (!c.connectFirst) broker.Freeze();
        auto publisher = std::make_unique<MqttPublisher>(ConfigFor(broker, port, c.tls));
        ASSERT_TRUE(publisher->Start().ok());
        Texts texts(*publisher);
        if (c.connectFirst) {
            ASSERT_TRUE(texts.AwaitStart("MQTT已连接"));
            broker.Freeze();
            for (int i = 0; i < 5000; ++i) publisher->PublishReading(1, "{}");
        } else {
            for (int i = 0; i < 1200 && publisher->Attempts() == 0; ++i)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(StopsInTime(publisher)) << "the stop hangs";
        broker.Thaw();
    }
}

// The settings' files are read with care: an auth file only when it is a regular file of at
// most kAuthFileMaxBytes (a FIFO, a device, a huge file refused at once), a CA file likewise;
// an auth file that others may read is used with a warning.
TEST(PublisherSettings, AuthAndCaFilesAreOnlyRegularFilesOfBoundedSize) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "huge") << "cabinet\ns3cret\n" << std::string(kAuthFileMaxBytes, 'x');
    struct Case {
        const char* name;
        std::string url, authFile, caFile;
        std::string problem;  // "": started
    } cases[] = {
        {"auth file a FIFO", "mqtt://127.0.0.1:1", dir / "fifo", "",
         (dir / "fifo") + ": not a regular file"},
        {"auth file a device", "mqtt://127.0.0.1:1", "/dev/zero", "",
         "/dev/zero: not a regular file"},
        {"auth file a folder", "mqtt://127.0.0.1:1", dir.Path(), "",
         dir.Path() + ": not a regular file"},
        {"auth file too large", "mqtt://127.0.0.1:1", dir / "huge", "",
         (dir / "huge") + ": larger than 65536 bytes"},
        {"CA file a FIFO", "mqtts://localhost:1", "", dir / "fifo",
         (dir / "fifo") + ": not a regular file"},
        {"CA file a device", "mqtts://localhost:1", "", "/dev/zero",
         "/dev/zero: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttSettings settings;
        settings.url = c.url;
        settings.authFile = c.authFile;
        settings.caFile = c.caFile;
        settings.topicPrefix = kPrefix;
        cmdline::Problem problem;
        std::unique_ptr<MqttPublisher> publisher;
        ASSERT_TRUE(Ends([&] { problem = StartPublisher(settings, publisher); }))
            << "the start waits on the file";
        EXPECT_EQ(publisher, nullptr);
        EXPECT_EQ(problem.value_or(""), c.problem);
    }
}

TEST(PublisherSettings, AnAuthFileOthersMayReadIsUsedWithAWarning) {
    test::TempDir dir;
    const std::string auth = dir / "auth";
    std::ofstream(auth) << "cabinet\ns3cret\n";
    struct Case {
        mode_t mode;
        bool warned;
    } cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0644, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(auth.c_str(), c.mode), 0);
        Credentials credentials;
        const cmdline::Problem unread = ReadAuthFile(auth, credentials);
        ASSERT_FALSE(unread) << *unread;
        EXPECT_EQ(credentials.password, "s3cret");
        EXPECT_EQ(credentials.readableByOthers, c.warned);

        MqttSettings settings{"mqtt://127.0.0.1:1", "", auth, kPrefix, false};
        std::unique_ptr<MqttPublisher> publisher;
        const cmdline::Problem problem = StartPublisher(settings, publisher);
        ASSERT_NE(publisher, nullptr) << problem.value_or("");
        const auto texts = publisher->TakeStatusTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), AuthFileReadableText(auth)),
                  c.warned ? 1 : 0);
        publisher->Stop(0);
    }
}

// An address with a password in MQTT.ini is refused without repeating the password.
TEST(PublisherSettings, ARefusedAddressDoesNotRepeatItsPassword) {
    const MqttSettings settings{"mqtt://cabinet:s3cret@broker", "", "", kPrefix, false};
    std::unique_ptr<MqttPublisher> publisher;
    const std::string problem = StartPublisher(settings, publisher).value_or("");
    EXPECT_EQ(publisher, nullptr);
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    EXPECT_TRUE(problem.starts_with("mqtt://cabinet:***@broker: ")) << problem;
}

}  // namespace
}  // namespace zuz::publish
