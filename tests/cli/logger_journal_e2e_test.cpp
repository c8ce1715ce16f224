// zuzavadi-log under journald, as systemd runs it: JOURNAL_STREAM names its stdout, and its
// entries go to the journal's socket. The socket here is the test's own (a mount namespace puts
// a folder of the test's over /run for the logger alone), so every entry is read back with its
// fields: priorities, the ZUZAVADI_ fields, and no time stamp of the line's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "logger_on_sim.h"

namespace zuz::test {
namespace {

using Entry = std::map<std::string, std::string>;

// One datagram of the journal's native protocol: "KEY=value\n" fields, or "KEY\n", a 64-bit
// little-endian length and the value's bytes, then "\n" (a value with a line break in it).
Entry ParseEntry(const std::string& d) {
    Entry entry;
    std::size_t at = 0;
    while (at < d.size()) {
        const std::size_t nl = d.find('\n', at);
        if (nl == std::string::npos) break;
        const std::string line = d.substr(at, nl - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            entry[line.substr(0, eq)] = line.substr(eq + 1);
            at = nl + 1;
            continue;
        }
        std::uint64_t length = 0;
        if (nl + 1 + 8 > d.size()) break;
        for (int i = 7; i >= 0; --i) length = (length << 8) | std::uint8_t(d[nl + 1 + i]);
        entry[line] = d.substr(nl + 9, length);
        at = nl + 9 + length + 1;
    }
    return entry;
}

// A journal of the test's own: a datagram socket at DIR/systemd/journal/socket, read by a thread.
class FakeJournalSocket {
public:
    explicit FakeJournalSocket(const std::string& runDir) {
        const std::string dir = runDir + "/systemd/journal";
        EXPECT_EQ(mkdir((runDir + "/systemd").c_str(), 0755), 0);
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir + "/socket";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const timeval tick{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        reader_ = std::thread([this] {
            std::string buffer(1 << 16, '\0');
            while (!stop_) {
                const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
                if (n <= 0) continue;
                std::lock_guard lock(mutex_);
                entries_.push_back(ParseEntry(buffer.substr(0, std::size_t(n))));
            }
        });
    }
    ~FakeJournalSocket() {
        stop_ = true;
        reader_.join();
        close(fd_);
    }
    std::vector<Entry> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Waits until an entry has this MESSAGE (or 30 s pass).
    bool AwaitMessage(const std::string& prefix) const {
        for (int i = 0; i < 300; ++i) {
            for (const Entry& e : Entries())
                if (e.count("MESSAGE") && e.at("MESSAGE").starts_with(prefix)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::thread reader_;
};

// Why the logger cannot be given a journal of ours here, or "".
std::string WhyNoPrivateRun() {
    std::string out, err;
    if (ChildProcess::Run({"/usr/bin/unshare", "-Urm", "true"}, &out, &err, {}) != 0)
        return "no user and mount namespaces here (unshare -Urm): " + err;
    return "";
}

class LoggerUnderJournald : public LoggerOnSimulator {
protected:
    // Starts the logger as systemd would under journald: JOURNAL_STREAM names its stdout, and
    // /run is `run` (with the test's journal socket), for it alone.
    void StartUnderJournal(ChildProcess& logger, const std::vector<std::string>& args) {
        std::string command =
            "mount --bind \"$RUN\" /run && export JOURNAL_STREAM=$(stat -L -c "
            "%d:%i /proc/$$/fd/1) && exec \"$LOGGER\" --port \"$PORT\"";
        for (std::size_t i = 0; i < args.size(); ++i)
            command += " \"$" + std::to_string(i + 1) + "\"";
        std::vector<std::string> argv = {
            "/usr/bin/unshare", "-Urm", "/bin/sh", "-c", command, "sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        logger.SetWorkingDirectory(work_);
        auto env = Env();
        env.insert(env.end(), {{"RUN", run_}, {"LOGGER", kLoggerProgram}, {"PORT", pty_}});
        ASSERT_TRUE(logger.Start(argv, env));
    }
    std::string run_ = root_ / "run";
};

const std::string kOven =
    "address=2,serial=0012AB34,range=20V,flags=0x03,form=long,reading=constant 123456";
const std::string kPump =
    "address=7,serial=00C0FFEE,range=20V,flags=0x03,form=long,reading=constant -45678";

TEST_F(LoggerUnderJournald, EntriesCarryPriorityAndFieldsAndNoTimeStamp) {
    if (const std::string why = WhyNoPrivateRun(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(mkdir(run_.c_str(), 0755), 0);
    FakeJournalSocket journal(run_);
    StartSim({kOven, kPump}, "3");
    ChildProcess logger;
    // Channel 1 reads 12.3456 V: above 10 V, an alarm at once.
    StartUnderJournal(logger, {"--channels", "2", "--alarm", "1::10", "--print", "--no-reconnect"});
    ASSERT_TRUE(journal.AwaitMessage("通道1 报警: 超上限")) << logger.Stdout() << logger.Stderr();
    ASSERT_TRUE(journal.AwaitMessage("2,DC-20V-00C0FFEE,")) << "a reading of channel 2";
    sim_.Signal(SIGKILL);  // the port is lost, and the run ends
    sim_.Wait(10000);
    ASSERT_EQ(Finish(logger), 1) << stderr_;
    EXPECT_EQ(logger.Stdout(), "") << "every line went to the journal";

    const auto find = [&](const std::string& prefix) {
        for (const Entry& e : journal.Entries())
            if (e.at("MESSAGE").starts_with(prefix)) return e;
        ADD_FAILURE() << "no entry " << prefix;
        return Entry{};
    };
    const Entry common = {{"SYSLOG_IDENTIFIER", "zuzavadi-log"}, {"ZUZAVADI_BUS", pty_}};
    const auto expect = [&](const std::string& message, const std::string& priority,
                            const std::string& event, const std::string& channel) {
        SCOPED_TRACE(message);
        Entry expected = common;
        expected["MESSAGE"] = message;
        expected["PRIORITY"] = priority;
        expected["ZUZAVADI_EVENT"] = event;
        if (!channel.empty()) expected["ZUZAVADI_CHANNEL"] = channel;
        EXPECT_EQ(find(message), expected);
    };
    expect("连接串口成功，正在扫描设备", "6", "status", "");
    expect("查找到 2 个设备", "6", "status", "");
    expect("通道1 设备: 地址 2, 序列号 0012AB34, 量程 DC 20V", "6", "found", "1");
    expect("通道2 设备: 地址 7, 序列号 00C0FFEE, 量程 DC 20V", "6", "found", "2");
    expect("通道1 报警: 超上限 (值 12.3456 V, 上限 10 V)", "4", "alarm", "1");
    const Entry lost = find("串口连接丢失: " + pty_);
    EXPECT_EQ(lost.count("PRIORITY") ? lost.at("PRIORITY") : "", "4");
    EXPECT_EQ(lost.count("ZUZAVADI_EVENT") ? lost.at("ZUZAVADI_EVENT") : "", "lost");
    const Entry reading = find("1,DC-20V-0012AB34,");
    EXPECT_EQ(reading.at("MESSAGE"), "1,DC-20V-0012AB34,12.3456,V");
    EXPECT_EQ(reading.at("ZUZAVADI_EVENT"), "reading");
    EXPECT_EQ(reading.at("ZUZAVADI_CHANNEL"), "1");
    // The journal stamps each entry itself: no message starts with a time of its own.
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d.*)");
    for (const Entry& e : journal.Entries())
        EXPECT_FALSE(std::regex_match(e.at("MESSAGE"), stamped)) << e.at("MESSAGE");

    // An error: the port cannot be opened.
    ChildProcess refused;
    StartUnderJournal(refused, {"--channels", "2"});
    ASSERT_EQ(refused.Wait(60000), 1);
    EXPECT_EQ(refused.Stdout(), "");
    ASSERT_TRUE(journal.AwaitMessage("打开串口失败: "));
    expect("打开串口失败: " + pty_ + " (设备不存在)", "3", "status", "");
}

}  // namespace
}  // namespace zuz::test
