// The window as an MQTT publisher: its MQTT dialog (run from the window, as the panels' context
// menu does) stores the settings in MQTT.ini in the working directory, and the window connected
// to zuzavadi-sim publishes its channels to a real mosquitto, where a subscriber reads them. A
// window started later in the same folder publishes with the stored settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "gui/main_window.h"
#include "gui/mqtt_dialog.h"
#include "gui/window_publisher.h"
#include "gui_test_support.h"
#include "publish/mqtt_settings.h"
#include "serial/virtual_ports.h"
#include "tests/publish/test_broker.h"

namespace zuz::gui {
namespace {

using zuz::test::ChildProcess;
using zuz::test::FirstPayload;
using zuz::test::Mismatches;
using zuz::test::OnTopic;
using zuz::test::Received;
using zuz::test::TestBroker;
using zuz::test::TestSubscriber;

const std::string kPrefix = "zuzavadi/window";
// 12.3456 V and -1.25 V (fine resolution in the 20 V and 2 V ranges).
const std::vector<std::string> kInstruments = {
    "address=3,serial=00AB0003,range=20V,flags=0x03,form=long,reading=constant 123456",
    "address=9,serial=00AB0009,range=2V,flags=0x03,form=long,reading=constant -125000"};

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowMqttTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        ASSERT_TRUE(work_.isValid());
        previousDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work_.path()));
        ASSERT_TRUE(QDir().mkpath(work_.filePath("ports")));
        qputenv(kPortDirVariable, work_.filePath("ports").toLocal8Bit());

        std::string problem;
        ASSERT_TRUE(broker_.Start({}, &problem)) << problem;
        ASSERT_TRUE(subscriber_.Start(broker_.Port(), kPrefix + "/#")) << broker_.Log();
        std::vector<std::string> argv = {std::string(ZUZ_BIN_DIR) + "/zuzavadi-sim", "--seed",
                                         "11"};
        for (const std::string& in : kInstruments) argv.insert(argv.end(), {"--instrument", in});
        ASSERT_TRUE(sim_.Start(argv, {{kPortDirVariable, work_.filePath("ports").toStdString()}}));
        const auto line = sim_.ReadLine(20000);
        ASSERT_TRUE(line.has_value()) << sim_.Stderr();
        pty_ = *line;
    }
    void TearDown() override {
        window_.reset();
        sim_.Signal(SIGTERM);
        sim_.Wait(10000);
        qunsetenv(kPortDirVariable);
        QDir::setCurrent(previousDir_);
    }

    MonitorWindow& MakeWindow() {
        window_ = std::make_unique<MonitorWindow>();
        window_->chooseChannelCount = [] { return 2u; };
        const std::vector<std::string> ports{pty_};
        window_->listPorts = [ports] { return ports; };
        window_->OnInitDialog();
        window_->show();
        return *window_;
    }
    // Runs the window's events until the subscriber has `n` readings of both channels after
    // the first `from` messages (the subscriber gets them on libmosquitto's thread).
    bool AwaitReadings(std::size_t from, std::size_t n) {
        return test::ProcessUntil(
            [&] {
                auto all = subscriber_.Messages();
                all.erase(all.begin(), all.begin() + long(std::min(from, all.size())));
                return OnTopic(all, kPrefix + "/1/reading").size() >= n &&
                       OnTopic(all, kPrefix + "/2/reading").size() >= n;
            },
            60000);
    }
    void Click(MonitorWindow& w, int id) { dynamic_cast<QAbstractButton*>(w.Control(id))->click(); }

    QTemporaryDir work_;
    QString previousDir_;
    TestBroker broker_;
    TestSubscriber subscriber_;
    ChildProcess sim_;
    std::string pty_;
    std::unique_ptr<MonitorWindow> window_;
};

TEST_F(WindowMqttTest, TheDialogsSettingsLandInMqttIniAndTheWindowPublishesItsReadings) {
    MonitorWindow& w = MakeWindow();
    EXPECT_FALSE(w.Publisher().Running());  // no MQTT.ini yet: nothing published

    const std::string url = broker_.Url();
    test::ModalAnswerer answerer({[&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("url")->setText(QString::fromStdString(url));
        dialog->findChild<QLineEdit*>("topic")->setText(QString::fromStdString(kPrefix));
        test::ClickButton(dialog, "ok");
    }});
    w.OnMqttSettings();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].title, QString::fromUtf8(kMqttDialogTitle));

    const publish::MqttSettings stored = publish::MqttSettingsFromText(FileText(kMqttSettingsFile));
    EXPECT_EQ(stored, (publish::MqttSettings{url, "", "", kPrefix, false}))
        << FileText(kMqttSettingsFile);
    EXPECT_FALSE(QFile::exists("Settings.ini"));  // the monitor's own file stays untouched
    EXPECT_TRUE(w.Publisher().Running());

    Click(w, IDC_CONNECT);
    ASSERT_TRUE(w.Core().Connected());
    ASSERT_TRUE(AwaitReadings(0, 3)) << broker_.Log();

    const auto all = subscriber_.Messages();
    EXPECT_EQ(FirstPayload(all, kPrefix + "/status"), "online");
    EXPECT_EQ(FirstPayload(all, kPrefix + "/1/description"),
              R"({"channel":1,"address":3,"serial":"00AB0003","remark":"","range":"20V",)"
              R"("type":"DC","unit":"V","si_unit":"V"})");
    EXPECT_EQ(FirstPayload(all, kPrefix + "/2/description"),
              R"({"channel":2,"address":9,"serial":"00AB0009","remark":"","range":"2V",)"
              R"("type":"DC","unit":"V","si_unit":"V"})");
    const std::regex reading1(
        R"(\{"channel":1,"value":12\.3456,"text":"12\.3456","unit":"V","si_unit":"V","time":"[^"]+","state":"ok"\})");
    const std::regex reading2(
        R"(\{"channel":2,"value":-1\.25000,"text":"-1\.25000","unit":"V","si_unit":"V","time":"[^"]+","state":"ok"\})");
    EXPECT_EQ(Mismatches(all, kPrefix + "/1/reading", reading1), std::vector<std::string>{});
    EXPECT_EQ(Mismatches(all, kPrefix + "/2/reading", reading2), std::vector<std::string>{});

    // Disconnected, the window stays online, and each channel's last reading is said stale:
    // nothing current comes any more.
    Click(w, IDC_CONNECT);
    ASSERT_FALSE(w.Core().Connected());
    const std::regex stale(
        R"(\{"channel":[12],"value":null,"text":"","unit":"V","si_unit":"V","time":"[^"]+","state":"stale"\})");
    const auto isStale = [&](const Received& r) { return std::regex_match(r.payload, stale); };
    ASSERT_TRUE(subscriber_.WaitFor(
        [&](const std::vector<Received>& m) {
            for (const char* topic : {"/1/reading", "/2/reading"}) {
                const auto r = OnTopic(m, kPrefix + topic);
                if (r.empty() || !isStale(r.back())) return false;
            }
            return true;
        },
        30000))
        << broker_.Log();
    EXPECT_EQ(OnTopic(subscriber_.Messages(), kPrefix + "/status").back().payload, "online");

    // Closed, the window says goodbye on the status topic.
    window_.reset();
    ASSERT_TRUE(subscriber_.WaitFor(
        [](const std::vector<Received>& m) {
            const auto s = OnTopic(m, kPrefix + "/status");
            return !s.empty() && s.back().payload == "offline";
        },
        30000));

    // A window started later in the same folder publishes with what MQTT.ini holds.
    const std::size_t before = subscriber_.Messages().size();
    MonitorWindow& again = MakeWindow();
    EXPECT_EQ(again.Publisher().Settings(), stored);
    ASSERT_TRUE(again.Publisher().Running());
    Click(again, IDC_CONNECT);
    ASSERT_TRUE(again.Core().Connected());
    EXPECT_TRUE(AwaitReadings(before, 2)) << broker_.Log();
}

// The window's alarms reach consumers as the logger's do: an event each on PREFIX/CH/alarm/event,
// the state retained on PREFIX/CH/alarm, and a watch that ends without an event (its limits
// removed, the connection ended) said as a state; the discovery device is named by the port the
// window reads.
TEST_F(WindowMqttTest, AlarmsArePublishedAndTheDeviceNamesThePort) {
    TestSubscriber discovery;
    ASSERT_TRUE(discovery.Start(broker_.Port(), "homeassistant/#")) << broker_.Log();
    MonitorWindow& w = MakeWindow();
    w.Publisher().Apply({broker_.Url(), "", "", kPrefix, true});
    AlarmLimits high;
    high.high = 10;
    w.Core().SetAlarmLimits(0, high);
    Click(w, IDC_CONNECT);
    ASSERT_TRUE(w.Core().Connected());

    const std::string events = kPrefix + "/1/alarm/event", state = kPrefix + "/1/alarm";
    const auto arrived = [&](const std::string& topic, std::size_t n) {
        return test::ProcessUntil(
            [&] { return OnTopic(subscriber_.Messages(), topic).size() >= n; }, 60000);
    };
    ASSERT_TRUE(arrived(events, 1)) << broker_.Log();
    w.Core().AcknowledgeAlarm(0);
    ASSERT_TRUE(arrived(events, 2)) << broker_.Log();
    w.Core().SetAlarmLimits(0, {});
    // The next reading says the state the watch was left in.
    ASSERT_TRUE(test::ProcessUntil(
        [&] {
            const auto s = OnTopic(subscriber_.Messages(), state);
            return !s.empty() && s.back().payload.find(R"("state":"normal")") != std::string::npos;
        },
        60000))
        << broker_.Log();

    const auto all = subscriber_.Messages();
    const auto e = OnTopic(all, events);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NE(e[0].payload.find(R"("state":"active","acknowledged":false,"event":"raised",)"
                                R"("cause":"high","value":12.3456,"limit":10,"unit":"V",)"),
              std::string::npos)
        << e[0].payload;
    EXPECT_NE(e[1].payload.find(R"("state":"active","acknowledged":true,"event":"acknowledged")"),
              std::string::npos)
        << e[1].payload;
    EXPECT_NE(OnTopic(all, state)
                  .back()
                  .payload.find(R"("state":"normal","acknowledged":true,"event":null)"),
              std::string::npos)
        << OnTopic(all, state).back().payload;

    // Watched again, in alarm again; disconnected, the watch ends without an event, and the
    // retained state says so at once.
    w.Core().SetAlarmLimits(0, high);
    ASSERT_TRUE(arrived(events, 3)) << broker_.Log();
    const std::size_t states = OnTopic(subscriber_.Messages(), state).size();
    Click(w, IDC_CONNECT);
    ASSERT_FALSE(w.Core().Connected());
    ASSERT_TRUE(arrived(state, states + 1)) << broker_.Log();
    EXPECT_NE(OnTopic(subscriber_.Messages(), state)
                  .back()
                  .payload.find(R"("state":"normal","acknowledged":true,"event":null)"),
              std::string::npos)
        << OnTopic(subscriber_.Messages(), state).back().payload;
    EXPECT_EQ(OnTopic(subscriber_.Messages(), events).size(), 3u);

    const std::string device = pty_.substr(std::string("/dev/").size());
    ASSERT_TRUE(test::ProcessUntil([&] { return !discovery.Messages().empty(); }, 60000));
    EXPECT_NE(discovery.Messages()[0].payload.find(R"("name":")" + kPrefix + " (" + device + ")\""),
              std::string::npos)
        << discovery.Messages()[0].payload;
}

// Ends the test binary (a failure) when it is not released within 60 s: a stop that hangs on
// the window's thread cannot be waited for on another one.
class HangGuard {
public:
    explicit HangGuard(const char* what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!released_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
                  std::fprintf(stderr, "hangs: %s\n", what);
                  std::abort();
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

// The window's publisher is the logger's: mqtts:// where nothing listens is said once on the
// status line (and tried again), other settings take over without the window hanging, and an
// auth file that others may read is warned of.
TEST(WindowPublisherTest, AFailingTlsBrokerIsSaidAndNewSettingsTakeOverAtOnce) {
    test::EnsureApplication();
    TestBroker broker;  // for its CA
    TestBroker::Options options;
    options.tls = true;
    std::string problem;
    ASSERT_TRUE(broker.Start(options, &problem)) << problem;
    QTemporaryDir dir;
    const std::string auth = dir.filePath("auth").toStdString();
    std::ofstream(auth) << "cabinet\ns3cret\n";
    ASSERT_EQ(chmod(auth.c_str(), 0644), 0);

    std::vector<std::string> texts;
    WindowPublisher publisher([&](const std::string& t) { texts.push_back(t); });
    const std::string url = "mqtts://localhost:" + std::to_string(zuz::test::UnusedLoopbackPort());
    publisher.Apply({url, broker.CaFile(), auth, kPrefix, false});
    ASSERT_TRUE(publisher.Running());
    const auto cannot = [](const std::string& t) { return t.starts_with("MQTT无法连接："); };
    ASSERT_TRUE(
        test::ProcessUntil([&] { return std::any_of(texts.begin(), texts.end(), cannot); }, 60000));
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "MQTT账号文件可被其他用户读取：" + auth + "（建议 chmod 600）"),
              texts.end());
    {
        HangGuard guard("the window's publisher does not stop");
        publisher.Apply({});
    }
    EXPECT_FALSE(publisher.Running());
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), cannot), 1);
}

}  // namespace
}  // namespace zuz::gui
