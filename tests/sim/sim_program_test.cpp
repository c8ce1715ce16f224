// The zuzavadi-sim program itself: its options, its exit codes, and a real exchange over its
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "protocol/frame.h"
#include "protocol/reply.h"
#include "serial/virtual_ports.h"

namespace zuz::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The path is built from ZUZ_BIN_DIR at compile time, so every test runs the built simulator
// binary as a separate process rather than linking its code.
const std::string kSim = std::string(ZUZ_BIN_DIR) + "/zuzavadi-sim";

// Each test gets its own temporary folder with an empty "ports" subfolder, and an environment that
// points the variable named by kPortDirVariable at that subfolder. Ports the simulator publishes
// therefore land where a test can list them and TearDown can delete them.
class SimProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a literal. On failure it returns null and the ASSERT ends SetUp before dir_ is set.
        char pattern[] = "/tmp/zuz-sim-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "ports");
        // Every ChildProcess call passes env_, so no run publishes into a shared system folder.
        env_ = {{kPortDirVariable, (dir_ / "ports").string()}};
    }
    // remove_all takes the whole tree, including logs, config files and any port entry a failed
    // run left behind.
    void TearDown() override { fs::remove_all(dir_); }

    // The text is written in binary mode so its bytes reach the file unchanged. The temporary
    // ofstream is flushed and closed at the end of the statement, before the path is returned for
    // use as an argument.
    std::string File(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// Only substrings are searched, so the order and wording of the help text are free. The list
// covers options, the reading kinds and the two signals the program reacts to.
TEST_F(SimProgramTest, HelpDocumentsEveryOption) {
    std::string out, err;
    ASSERT_EQ(ChildProcess::Run({kSim, "--help"}, &out, &err, env_), 0) << err;
    for (const char* option :
         {"--config",       "--instrument", "--seed",         "--baud",    "--no-reply",
          "--bad-checksum", "--split",      "--garbage",      "--delayed", "--duplicate",
          "--late-ms",      "--log",        "--print-config", "--help",    "constant",
          "list",           "ramp",         "sine",           "walk",      "overload",
          "--link",         "--silent",     "SIGUSR1",        "SIGUSR2"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
}

// Every rejected command line or configuration must exit with 2, write exactly one line to stderr,
// write nothing to stdout and publish no port.
TEST_F(SimProgramTest, BadOptionsAndConfigurationsExitWithTwoAndSayWhy) {
    // The bad value sits on the file's third line, which is why the "bad file" case expects
    // "bad.ini:3:".
    const std::string badFile = File("bad.ini", "[instrument a]\naddress = 1\nform = medium\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string inMessage;
    };
    // Only the first case gives the whole line, with its prefix and newline. The other cases give
    // a piece of it. "--conf" shows that no prefix of "--config" is accepted. "--log --split"
    // shows that an option word is not taken as a value. The escape case expects a control byte to
    // be printed as "\e".
    const Case cases[] = {
        {"unknown option",
         {"--colour"},
         "zuzavadi-sim: unknown option '--colour' (see zuzavadi-sim --help)\n"},
        {"no abbreviations", {"--conf", "x.ini"}, "unknown option '--conf'"},
        {"missing value", {"--seed"}, "--seed needs a value"},
        {"option word as value", {"--log", "--split", "0.1"}, "--log needs a value"},
        {"given twice", {"--seed", "1", "--seed", "2"}, "--seed given twice"},
        {"stray argument", {"extra"}, "unexpected argument 'extra'"},
        {"control characters escaped", {"--colour\x1b[2J"}, "unknown option '--colour\\e[2J'"},
        {"bad rate", {"--split", "2"}, "not a rate 0..1"},
        {"bad seed", {"--seed", "-3"}, "seed"},
        {"bad baud", {"--baud", "0"}, "baud"},
        {"bad instrument", {"--instrument", "address=1,form=medium"}, "--instrument"},
        {"address twice",
         {"--instrument", "address=4", "--instrument", "address=4"},
         "two instruments at address 4"},
        {"bad file", {"--config", badFile}, badFile + ":3: form 'medium'"},
        {"bad silence", {"--silent", "7:1"}, "--silent '7:1'"},
        {"bad silent address", {"--silent", "0:1:1"}, "address"},
        {"missing file",
         {"--config", (dir_ / "none.ini").string()},
         (dir_ / "none.ini").string() + ": cannot read"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kSim};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(ChildProcess::Run(argv, &out, &err, env_), 2) << c.name;
        EXPECT_NE(err.find(c.inMessage), std::string::npos) << c.name << ": " << err;
        // An empty stdout means a caller that takes the first printed line as the device path gets
        // nothing from a run that failed.
        EXPECT_EQ(out, "") << c.name << ": nothing may look like a device path";
        // Counting newlines pins the message to exactly one line, even when an argument was meant
        // to inject more.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": one line: " << err;
    }
    // The check runs once, after all the cases, because every case shares the same ports folder.
    EXPECT_TRUE(fs::is_empty(dir_ / "ports")) << "nothing published by a run that did not start";
}

// Both the long and the short help form win over an unknown option and a stray argument: usage is
// printed and the exit code is 0, not 2.
TEST_F(SimProgramTest, HelpWinsOverEverythingElseOnTheLine) {
    for (const char* help : {"--help", "-h"}) {
        std::string out, err;
        EXPECT_EQ(ChildProcess::Run({kSim, "--colour", help, "extra"}, &out, &err, env_), 0) << err;
        EXPECT_NE(out.find("Usage: zuzavadi-sim"), std::string::npos) << help;
    }
}

// The letter forms -c and -i, the "--name=value" form, and instruments from a file all combine.
// The printed configuration holds all three addresses.
TEST_F(SimProgramTest, LetterFormsAndRepeatedInstruments) {
    const std::string file = File("one.ini", "[instrument a]\naddress = 9\n");
    std::string out, err;
    ASSERT_EQ(ChildProcess::Run(
                  {kSim, "--print-config", "-c", file, "-i", "address=4", "--instrument=address=5"},
                  &out, &err, env_),
              0)
        << err;
    for (const char* address : {"address = 9", "address = 4", "address = 5"})
        EXPECT_NE(out.find(address), std::string::npos) << address;
}

// The printed configuration is fed back through --config, and it must print the identical text.
// With no --instrument given, the printed bus still holds an instrument at address 34.
TEST_F(SimProgramTest, PrintConfigGivesAFileThatRunsTheSameBus) {
    std::string out, err;
    ASSERT_EQ(ChildProcess::Run({kSim, "--print-config", "--seed", "5", "--split", "0.5"}, &out,
                                &err, env_),
              0)
        << err;
    EXPECT_NE(out.find("seed = 5"), std::string::npos);
    EXPECT_NE(out.find("split = 0.5"), std::string::npos);
    EXPECT_NE(out.find("address = 34"), std::string::npos);
    std::string again;
    ASSERT_EQ(ChildProcess::Run({kSim, "--print-config", "--config", File("demo.ini", out)}, &again,
                                &err, env_),
              0)
        << err;
    // Byte-for-byte equality shows that the seed, the split rate and the default instruments all
    // survive the round trip through a file.
    EXPECT_EQ(again, out);
}

// The monitor's side of the line: the slave device opened raw.
class Line {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
    // makes read never block, so Receive waits only through poll.
    explicit Line(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        // cfmakeraw turns off echo, canonical mode and newline translation, so binary frames pass
        // unchanged. If tcgetattr fails the settings stay as they were, and ok() still reports
        // only on the descriptor.
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Line() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // An ASSERT inside this helper returns from Send only; the calling test carries on.
    void Send(const Bytes& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Collects bytes until `count` have come or the line stays quiet for quietMs.
    Bytes Receive(std::size_t count, int quietMs = 2000) {
        Bytes got;
        // Each poll waits up to quietMs for the next chunk, so the total time can exceed quietMs.
        // The returned vector may be shorter than count. For example, Receive(14, 300) from a
        // silent instrument comes back empty after about 300 ms.
        while (got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0) break;
            std::uint8_t buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // A read of zero (hang-up) or an error, including EAGAIN on the non-blocking
            // descriptor, also ends collection.
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_;
};

TEST_F(SimProgramTest, AnswersOnItsTerminalPublishesItAndCleansUpOnSignals) {
    // A fresh simulator is started for each signal, and both signals must lead to exit code 0 and
    // the port being withdrawn.
    for (int signal : {SIGTERM, SIGINT}) {
        const std::string log = (dir_ / "sim.log").string();
        ChildProcess sim;
        ASSERT_TRUE(sim.Start(
            {kSim, "--instrument",
             "address=7,serial=00C0FFEE,range=0xC1,flags=3,reading=constant 42", "--log", log},
            env_));
        // The first line the simulator prints is its pseudo-terminal path; the wait is up to 10000
        // ms.
        const auto path = sim.ReadLine(10000);
        ASSERT_TRUE(path) << sim.Stderr();
        EXPECT_EQ(path->rfind("/dev/pts/", 0), 0u) << *path;
        // Exactly one port is published, and it is the same path the simulator printed.
        EXPECT_EQ(ListVirtualPorts((dir_ / "ports").string()), std::vector<std::string>{*path});

        // The expected replies are encoded from the instrument spec: address 7, range 0xC1, flags
        // 3, the given serial, and the constant reading 42.
        const Bytes probeReply = EncodeReply(ProbeReply{7, 0xC1, 0x03, 0x00C0FFEE});
        const Bytes readReply = EncodeReply(ReadReply{7, 0xC1, 0x03, 42});
        {
            Line line(*path);
            ASSERT_TRUE(line.ok());
            line.Send(BuildRequestFrame(CMD_PROBE, 7));
            EXPECT_EQ(line.Receive(probeReply.size()), probeReply);
            // The probe to address 8 must get no reply. The next Receive gets exactly the read
            // reply, which shows no bytes came for address 8.
            line.Send(BuildRequestFrame(CMD_PROBE, 8));  // nobody there
            line.Send(BuildRequestFrame(CMD_READ, 7));
            EXPECT_EQ(line.Receive(readReply.size()), readReply);
        }
        {
            // The monitor closed the port and opens it again: the simulator is still there.
            Line line(*path);
            ASSERT_TRUE(line.ok());
            line.Send(BuildRequestFrame(CMD_READ, 7));
            EXPECT_EQ(line.Receive(readReply.size()), readReply);
        }
        // The port is reopened only after the first Line was destroyed and closed, so this signal
        // comes after two separate sessions.
        sim.Signal(signal);
        EXPECT_EQ(sim.Wait(10000), std::optional<int>(0))
            << strsignal(signal) << ": " << sim.Stderr();
        EXPECT_TRUE(fs::is_empty(dir_ / "ports")) << "the port is withdrawn at exit";

        // Each log line starts with seconds and a kind. A line that fails to parse leaves seconds
        // at -1, which the check then catches.
        std::ifstream in(log);
        std::vector<std::string> kinds;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            double seconds = -1;
            std::string kind;
            words >> seconds >> kind;
            EXPECT_GE(seconds, 0) << line;
            kinds.push_back(kind);
        }
        // There are seven entries. The probe to 7 gives RX then TX. The probe to 8 gives RX with
        // no TX. The read gives RX then TX, and the read after reopening gives RX then TX. So
        // every request is logged and only answered ones have a TX.
        EXPECT_EQ(kinds, (std::vector<std::string>{"RX", "TX", "RX", "RX", "TX", "RX", "TX"}));
    }
}

// With --stats the simulator prints a summary of the line's traffic on stdout when it exits.
TEST_F(SimProgramTest, StatsSayWhatTheLineCarriedAtTheEnd) {
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--stats", "--baud", "9600", "--instrument",
                           "address=7,serial=00C0FFEE,range=0xC1,flags=3,reading=constant 42"},
                          env_));
    const auto path = sim.ReadLine(10000);
    ASSERT_TRUE(path) << sim.Stderr();
    const Bytes readReply = EncodeReply(ReadReply{7, 0xC1, 0x03, 42});
    {
        Line line(*path);
        ASSERT_TRUE(line.ok());
        line.Send(BuildRequestFrame(CMD_PROBE, 8));  // nobody there
        line.Send(BuildRequestFrame(CMD_READ, 7));
        EXPECT_EQ(line.Receive(readReply.size()), readReply);
    }
    sim.Signal(SIGTERM);
    ASSERT_EQ(sim.Wait(10000), std::optional<int>(0)) << sim.Stderr();
    const std::string out = sim.Stdout();
    // Two requests and one reply are counted. The 16 bytes in are the two request frames together,
    // and the 14 bytes out are the single read reply, the same 14 bytes other tests wait for.
    EXPECT_NE(out.find("line: 2 requests, 1 replies, 16 bytes in, 14 bytes out; data on the line "),
              std::string::npos)
        << out;
    // The busy share depends on the 9600 baud rate and on timing, so only the text around it is
    // checked.
    EXPECT_NE(out.find("% busy)"), std::string::npos) << out;
}

// SIGUSR1 takes the port away as an unplugged adapter goes: the monitor's side hangs up, the
// entry and the link go. SIGUSR2 brings a new terminal under the same link and entry.
TEST_F(SimProgramTest, ThePortVanishesAndComesBackUnderTheSameLink) {
    // The link lives in the temporary folder and must always point at the current pseudo-terminal.
    const std::string link = (dir_ / "by-id-sim").string();
    ChildProcess sim;
    ASSERT_TRUE(
        sim.Start({kSim, "--link", link, "--instrument", "address=7,reading=constant 42"}, env_));
    const auto first = sim.ReadLine(10000);
    ASSERT_TRUE(first) << sim.Stderr();
    EXPECT_EQ(fs::read_symlink(link).string(), *first);
    const Bytes probe = BuildRequestFrame(CMD_PROBE, 7);
    // Three rounds check that unplugging and plugging back can be repeated under the same link.
    for (int round = 0; round < 3; ++round) {
        Line line(link);
        ASSERT_TRUE(line.ok()) << round;
        line.Send(probe);
        // 14 bytes is the size of a probe reply.
        EXPECT_EQ(line.Receive(14).size(), 14u) << round;

        sim.Signal(SIGUSR1);
        // On SIGUSR1 the simulator prints "gone" as its next line.
        EXPECT_EQ(sim.ReadLine(10000), std::optional<std::string>("gone")) << sim.Stderr();
        // symlink_status looks at the link itself, so a link left dangling would still count as
        // existing here.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << round;
        EXPECT_TRUE(ListVirtualPorts((dir_ / "ports").string()).empty()) << round;
        // The monitor's side sees the hang-up.
        EXPECT_TRUE(line.Receive(1, 2000).empty());

        // SIGUSR2 prints the new path. The link is repointed to it, and the ports folder holds
        // only that entry.
        sim.Signal(SIGUSR2);
        const auto again = sim.ReadLine(10000);
        ASSERT_TRUE(again) << sim.Stderr();
        EXPECT_EQ(fs::read_symlink(link).string(), *again);
        EXPECT_EQ(ListVirtualPorts((dir_ / "ports").string()), std::vector<std::string>{*again});
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(10000), std::optional<int>(0)) << sim.Stderr();
    // Withdrawing at exit also removes the link, not only the port entry.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProgramTest, ASilentInstrumentAnswersNothingForItsTimeAndTheOthersGoOn) {
    ChildProcess sim;
    // The first field of --silent names address 8 and the rest give its time span, which here
    // outlasts the test. Address 7 is unaffected.
    ASSERT_TRUE(sim.Start(
        {kSim, "--instrument", "address=7", "--instrument", "address=8", "--silent", "8:0:3600"},
        env_));
    const auto path = sim.ReadLine(10000);
    ASSERT_TRUE(path) << sim.Stderr();
    Line line(*path);
    line.Send(BuildRequestFrame(CMD_PROBE, 8));
    // A short 300 ms quiet window keeps the expected silence from costing the default 2 seconds.
    EXPECT_TRUE(line.Receive(14, 300).empty());
    line.Send(BuildRequestFrame(CMD_PROBE, 7));
    EXPECT_EQ(line.Receive(14).size(), 14u);
}

}  // namespace
}  // namespace zuz::test
