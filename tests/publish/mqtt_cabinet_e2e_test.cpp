// A cabinet of two buses publishing through one logger to a real mosquitto: each bus's topics
// under the connection's prefix and its name, one status topic, one connection.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "../cli/logger_on_sim.h"
#include "test_broker.h"

namespace zuz::test {
namespace {

const std::string kPrefix = "zuzavadi/hall";

// The inodes of a process's sockets.
std::set<std::string> SocketsOf(const std::string& process) {
    // A socket's fd link reads as socket:[INODE]. The inode between the brackets is kept, with
    // substr dropping the 8-character prefix and the closing bracket.
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + process + "/fd";
    if (DIR* dir = opendir(fds.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            char target[256] = {};
            const std::string link = fds + "/" + entry->d_name;
            // readlink does not end the text with a zero; n gives its length. A failed read (n of
            // -1) leaves an empty string, which matches nothing.
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            const std::string t(target, n > 0 ? std::size_t(n) : 0);
            if (t.rfind("socket:[", 0) == 0) inodes.insert(t.substr(8, t.size() - 9));
        }
        closedir(dir);
    }
    return inodes;
}

// The logger's own established TCP connections to `port` on loopback: its sockets found in
// /proc/net/tcp with that remote port, but for those it inherited from the test (the
// subscriber's).
int ConnectionsTo(pid_t pid, int port) {
    // The test's own sockets, here those of the subscriber, are left out, since the child can hold
    // them through inheritance.
    const std::set<std::string> inherited = SocketsOf("self");
    const std::set<std::string> sockets = SocketsOf(std::to_string(pid));
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // The remote address is hex IP:port, so the port after the colon is parsed in base 16.
        const int remotePort = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
        // State 01 is an established connection. The socket must belong to the logger and not be
        // one it inherited.
        if (state == "01" && remotePort == port && sockets.count(inode) && !inherited.count(inode))
            ++count;
    }
    return count;
}

class MqttCabinet : public LoggerOnSimulator {
protected:
    // The second simulator is ended and waited for before the base class tears down the rest.
    void TearDown() override {
        second_.Signal(SIGTERM);
        second_.Wait(10000);
        LoggerOnSimulator::TearDown();
    }
    TestBroker broker_;
    TestSubscriber subscriber_;
    ChildProcess second_;
};

TEST_F(MqttCabinet, EachBusPublishesUnderItsNameOnTheOneConnection) {
    std::string problem;
    ASSERT_TRUE(broker_.Start({}, &problem)) << problem;
    ASSERT_TRUE(subscriber_.Start(broker_.Port(), kPrefix + "/#")) << broker_.Log();
    StartSim({"address=2,serial=0012AB34,range=20V,reading=constant 123456",
              "address=3,serial=0012AB35,range=20V,reading=constant 123457"},
             "1");
    // A second simulator process, seeded differently, gives the west bus its own pseudo-terminal;
    // its path is the first line the process prints.
    ASSERT_TRUE(
        second_.Start({kSimProgram, "--seed", "2", "--instrument",
                       "address=5,serial=0000BEEF,range=20V,reading=constant 4567", "--instrument",
                       "address=6,serial=0000BEF0,range=20V,reading=constant 4568"},
                      Env()));
    const auto secondPty = second_.ReadLine(20000);
    ASSERT_TRUE(secondPty.has_value()) << second_.Stderr();

    const std::string file = root_ / "cabinet.toml";
    // Two buses, east on the first simulator's terminal and west on the second's, share one [mqtt]
    // section and so one prefix.
    WriteFileBytes(
        file, "[process]\nfolder = \"" + work_ + "\"\n\n[mqtt]\nurl = \"" + broker_.Url() +
                  "\"\ntopic = \"" + kPrefix + "\"\n\n[bus.east]\nport = \"" + pty_ +
                  "\"\nchannels = 2\n\n[bus.west]\nport = \"" + *secondPty + "\"\nchannels = 2\n");
    ChildProcess logger;
    logger.SetWorkingDirectory(work_);
    ASSERT_TRUE(logger.Start({kLoggerProgram, "--config", file}, Env()));
    // Both buses must have published channel 1 under their names three times before the connection
    // count is taken.
    ASSERT_TRUE(subscriber_.WaitFor(
        [](const std::vector<Received>& all) {
            return OnTopic(all, kPrefix + "/east/1/reading").size() >= 3 &&
                   OnTopic(all, kPrefix + "/west/1/reading").size() >= 3;
        },
        30000))
        << broker_.Log() << logger.Stdout() << logger.Stderr();
    // Counted while the logger still runs, since after SIGTERM its sockets are gone.
    const int connections = ConnectionsTo(logger.Pid(), broker_.Port());
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;

    EXPECT_EQ(connections, 1);
    // Waits for online and the closing offline. The count is asserted below, so the result is not
    // checked here.
    subscriber_.WaitFor(
        [](const std::vector<Received>& all) {
            return OnTopic(all, kPrefix + "/status").size() >= 2;
        },
        10000);
    const auto all = subscriber_.Messages();
    // The serials tie east to the first simulator's address 2 and west to the second simulator's
    // address 5.
    EXPECT_NE(FirstPayload(all, kPrefix + "/east/1/description").find("\"serial\":\"0012AB34\""),
              std::string::npos);
    EXPECT_NE(FirstPayload(all, kPrefix + "/west/1/description").find("\"serial\":\"0000BEEF\""),
              std::string::npos);
    // The connection's status, online and at the end offline; none per bus.
    const auto status = OnTopic(all, kPrefix + "/status");
    // (QoS 1: a message may come twice.)
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.front().payload, "online");
    EXPECT_EQ(status.back().payload, "offline");
    // No bus publishes a status of its own under its name.
    for (const Received& r : all)
        EXPECT_FALSE(r.topic.ends_with("/east/status") || r.topic.ends_with("/west/status"))
            << r.topic;
}

}  // namespace
}  // namespace zuz::test
