// zuzavadi-sim: a master controller with instruments behind it, on a pseudo-terminal, so the
// monitor has a real serial peer to talk to. See --help and README.md.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "core/status_text.h"
#include "loop/event_loop.h"
#include "serial/virtual_ports.h"
#include "sim/bus_simulator.h"
#include "sim/pty_line.h"
#include "sim/sim_config.h"

namespace {

using namespace zuz::sim;

// Printed whole for -h or --help.
constexpr const char* kHelp = R"(Usage: zuzavadi-sim [OPTIONS]

Plays the master controller of an instrument bus, with the instruments behind it, on a
pseudo-terminal. The first line printed is the terminal's device path; the port is also
published as a virtual port so the monitor lists it. Runs until SIGINT or SIGTERM.

SIGUSR1 makes the port vanish as an unplugged USB adapter does: the terminal is closed (the
monitor sees a hang-up), its virtual-port entry and the --link are removed, and "gone" is
printed. SIGUSR2 brings it back: a new pseudo-terminal, published again by this process and
the --link moved to it; its device path is printed.

Without --config and --instrument a demo bus of eight instruments runs, at addresses
1, 2, 3, 5, 8, 13, 21 and 34 (the monitor's scan stops when it has found as many instruments
as it shows channels: choose 8 channels or more to see them all).

Options:
  -c, --config FILE      instruments, faults, seed and baud rate from an INI file (README.md,
                         sim/examples/bus.ini)
  -i, --instrument KEYS  add an instrument; KEYS is comma-separated key=value with the keys of
                         the file's [instrument NAME] sections: address=N (1..255, required),
                         serial=HEX (8 digits), range=CODE or range text (0xC1, 20mV),
                         flags=BYTE (0x20 AC; low nibble 3 = fine for long replies, 1 = fine
                         for short ones), form=long|short|mixed, delay_ms=MS (response delay,
                         default 2), reading=KIND ARGS (see Readings), overload=EVERY LENGTH,
                         name=TEXT. May be repeated, and adds to the instruments of --config
      --link PATH        also make PATH a symbolic link to the terminal, kept pointing at the
                         current one (a stable name, as /dev/serial/by-id/ gives a USB adapter)
      --silent ADDR:FROM_S:FOR_S
                         the instrument at ADDR answers nothing from FROM_S seconds after the
                         start for FOR_S seconds (may be repeated)
      --seed N           seed of every random decision (default 1): same seed, same bus
      --baud N           line speed used to time the replies (default 115200); a
                         pseudo-terminal itself ignores baud rates
      --log FILE         one line per request received (RX) and reply piece sent (TX):
                         seconds since start (monotonic), hex bytes, faults applied;
                         "-" writes to standard error
      --stats            at the end, print what the line carried: requests, replies,
                         bytes each way, and the time data was on the line (of the time
                         from the first byte to the end, and the per cent busy)
      --print-config     print the configuration as a file for --config, and exit
  -h, --help             this text
      --version          print the version

Faults, each a rate 0..1 per reply:
      --no-reply R       the reply is not sent
      --bad-checksum R   the reply's checksum is wrong
      --split R          the reply leaves in 2 to 4 pieces with gaps of 1 to 8 ms
      --garbage R        1 to 6 noise bytes go out before the header
      --delayed R        the reply comes late, after the monitor's next request
      --duplicate R      the reply is sent twice
      --late-ms MS       how late a delayed reply comes (default 75)

Readings (raw values as sent; the monitor scales them by range and resolution):
  constant V                  V every time
  list V1 V2 ...              the values in turn, then again from the first
  ramp FROM TO STEP           FROM, FROM+STEP, ... up to TO, then from FROM again
  sine CENTRE AMPLITUDE PERIOD_S
                              CENTRE + AMPLITUDE * sin(2 pi t / PERIOD_S), t in seconds
  walk START STEP LOW HIGH    a random walk from START, at most STEP a reading, within
                              LOW..HIGH
overload=50 2 makes the last 2 of every 50 readings overloaded (0x80008000, 0x8000).

Exit status:
  0  after SIGINT or SIGTERM
  1  the pseudo-terminal cannot be set up, or fails
  2  a bad option or configuration
)";

// A self-pipe: the signal handler writes to end 1 and the loop watches end 0. Handlers are
// installed only after pipe() has filled it.
int gSignalPipe[2] = {-1, -1};

// The pipe carries one byte per signal: 'q' to end, '-' (SIGUSR1) to take the port away,
// '+' (SIGUSR2) to bring it back; in the order they came.
void OnSignal(int sig) {
    // SIGINT, SIGTERM and SIGHUP all map to 'q'.
    const char byte = sig == SIGUSR1 ? '-' : sig == SIGUSR2 ? '+' : 'q';
    // The handler only writes one byte, so all the work happens in the loop. [[maybe_unused]]
    // silences the warning for the ignored result.
    [[maybe_unused]] const auto n = write(gSignalPipe[1], &byte, 1);
}

// Points `link` at `target`, replacing what was there in one step (a reader never finds the
// name missing while it moves).
bool PointLink(const std::string& link, const std::string& target) {
    // For a link /tmp/sim, the new link is first made as /tmp/sim.new.
    const std::string temporary = link + ".new";
    // Removes a leftover temporary so that symlink does not fail because the name exists.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        // A failed rename leaves no temporary behind.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Gives uppercase hex pairs separated by single spaces, such as "AA 55 04". The buffer holds " XX"
// plus its terminator.
std::string HexBytes(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char b[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
        text += b;
    }
    return text;
}

// A refused command line, in the programs' one style; exits with status 2.
int BadUsage(const std::string& problem) {
    const std::string message =
        zuz::EscapeControls(zuz::cmdline::UsageMessage("zuzavadi-sim", problem));
    std::fprintf(stderr, "%s\n", message.c_str());
    // main returns this value directly, so every refused option ends the program with the usage
    // status.
    return zuz::cmdline::kExitUsage;
}

// Bus and fault options are kept as raw key/value pairs in command-line order. They are applied
// after the file is loaded, so they override it.
struct Options {
    std::string configPath, logPath, linkPath;
    std::vector<std::string> silences;
    std::vector<std::string> instruments;
    std::vector<std::pair<std::string, std::string>> faults, busKeys;
    bool printConfig = false;
    bool printVersion = false;
    bool stats = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name.
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Help is looked for before the table is parsed, so it is printed without any option being
    // checked.
    if (zuz::cmdline::AsksForHelp(words)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    Options opt;
    using zuz::cmdline::Option;
    using zuz::cmdline::Problem;
    // Stores the text as given; it is checked only when used.
    auto into = [](std::string* target) {
        return [target](const std::string& v) {
            *target = v;
            return Problem();
        };
    };
    // The keys are the option names with underscores. ApplyBusKey and ApplyFaultKey check them
    // later, and main puts "--" before their messages.
    auto keyed = [](std::vector<std::pair<std::string, std::string>>* list, const char* key) {
        return [list, key](const std::string& v) {
            list->emplace_back(key, v);
            return Problem();
        };
    };
    const std::vector<Option> table = {
        {"--config", 'c', true, false, into(&opt.configPath)},
        {"--instrument", 'i', true, true,
         [&](const std::string& v) {
             opt.instruments.push_back(v);
             return Problem();
         }},
        {"--seed", 0, true, false, keyed(&opt.busKeys, "seed")},
        {"--baud", 0, true, false, keyed(&opt.busKeys, "baud")},
        {"--no-reply", 0, true, false, keyed(&opt.faults, "no_reply")},
        {"--bad-checksum", 0, true, false, keyed(&opt.faults, "bad_checksum")},
        {"--split", 0, true, false, keyed(&opt.faults, "split")},
        {"--garbage", 0, true, false, keyed(&opt.faults, "garbage")},
        {"--delayed", 0, true, false, keyed(&opt.faults, "delayed")},
        {"--duplicate", 0, true, false, keyed(&opt.faults, "duplicate")},
        {"--late-ms", 0, true, false, keyed(&opt.faults, "late_ms")},
        {"--log", 0, true, false, into(&opt.logPath)},
        {"--link", 0, true, false, into(&opt.linkPath)},
        {"--silent", 0, true, true,
         [&](const std::string& v) {
             opt.silences.push_back(v);
             return Problem();
         }},
        {"--stats", 0, false, false,
         [&](const std::string&) {
             opt.stats = true;
             return Problem();
         }},
        {"--print-config", 0, false, false,
         [&](const std::string&) {
             opt.printConfig = true;
             return Problem();
         }},
        {"--version", 0, false, false,
         [&](const std::string&) {
             opt.printVersion = true;
             return Problem();
         }},
    };
    // A set Problem means refusal; its text goes into the usage message.
    if (const Problem problem = zuz::cmdline::ParseCommandLine(table, words))
        return BadUsage(*problem);
    // Answered before any configuration is loaded, so a bad file does not stop --version.
    if (opt.printVersion) {
        std::printf("zuzavadi-sim %s\n", ZUZ_VERSION);
        return 0;
    }

    // The bus: the file, plus instruments from the command line; the demo bus when neither.
    BusConfig bus;
    // When a file is given the demo bus is never used. When there is no file, --instrument alone
    // starts from an empty bus.
    if (!opt.configPath.empty()) {
        if (const Problem error = LoadBusConfig(opt.configPath, bus)) {
            std::fprintf(stderr, "zuzavadi-sim: %s\n", zuz::EscapeControls(*error).c_str());
            // A file error is printed as is, not in the usage form, but still exits with the usage
            // status.
            return zuz::cmdline::kExitUsage;
        }
    } else if (opt.instruments.empty()) {
        bus = DemoBus();
    }
    // Command-line instruments go after the file's, in the order given.
    for (const std::string& pattern : opt.instruments) {
        InstrumentConfig in;
        if (const Problem problem = ParseInstrumentOption(pattern, in))
            return BadUsage("--instrument " + zuz::cmdline::Quoted(pattern) + ": " + *problem);
        bus.instruments.push_back(std::move(in));
    }
    for (const auto& [key, value] : opt.busKeys) {
        if (const Problem problem = ApplyBusKey(bus, key, value)) return BadUsage("--" + *problem);
    }
    for (const auto& [key, value] : opt.faults) {
        if (const Problem problem = ApplyFaultKey(bus.faults, bus.faultShape, key, value))
            return BadUsage("--" + *problem);
    }
    for (const std::string& text : opt.silences) {
        Silence silence;
        if (const Problem problem = ParseSilenceOption(text, silence))
            return BadUsage("--silent " + zuz::cmdline::Quoted(text) + ": " + *problem);
        bus.silences.push_back(silence);
    }
    // Checks the merged result, so a clash between file and command line is caught too.
    // --print-config then prints that merged bus.
    if (const Problem problem = CheckBus(bus)) return BadUsage(*problem);
    if (opt.printConfig) {
        std::fputs(BusConfigText(bus).c_str(), stdout);
        return 0;
    }

    FILE* log = nullptr;
    // "-" sends the log to standard error.
    if (opt.logPath == "-") {
        log = stderr;
    } else if (!opt.logPath.empty()) {
        log = std::fopen(opt.logPath.c_str(), "w");
        if (!log)
            return BadUsage("--log " + zuz::cmdline::Quoted(opt.logPath) + ": " +
                            std::strerror(errno));
    }
    // Line buffering writes each log line out as soon as it is finished.
    if (log) setvbuf(log, nullptr, _IOLBF, 0);

    PtyLine line;
    // Used at start-up and again on SIGUSR2; it reports the failure itself and returns only
    // whether it worked.
    auto opened = [&line] {
        const PtyResult result = line.Open();
        if (!result.ok())
            std::fprintf(stderr, "zuzavadi-sim: cannot set up a pseudo-terminal: %s\n",
                         line.FailureText(result).c_str());
        return result.ok();
    };
    // The terminal is opened before the pipe and handlers exist, so this failure needs no
    // clean-up.
    if (!opened()) return 1;
    if (pipe(gSignalPipe) != 0) {
        std::fprintf(stderr, "zuzavadi-sim: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    // A write to a reader that is gone returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // The published virtual-port entry; empty means nothing to withdraw.
    std::string entry;
    // Published (entry and link) before the path is printed: whoever reads the line finds it.
    auto publish = [&] {
        entry = zuz::PublishVirtualPort(line.SlavePath());
        // Failing to publish is not fatal: the path is still printed and can be opened directly.
        if (entry.empty())
            std::fprintf(stderr,
                         "zuzavadi-sim: could not publish the port (%s); open %s by its path\n",
                         std::strerror(errno), line.SlavePath().c_str());
        if (!opt.linkPath.empty() && !PointLink(opt.linkPath, line.SlavePath()))
            std::fprintf(stderr, "zuzavadi-sim: could not make the link %s: %s\n",
                         opt.linkPath.c_str(), std::strerror(errno));
        std::printf("%s\n", line.SlavePath().c_str());
        // Flushed so that a process reading this output through a pipe sees the path at once.
        std::fflush(stdout);
    };
    // Clearing entry makes a second call, as at exit after SIGUSR1, skip the withdrawal.
    auto withdraw = [&] {
        if (!entry.empty()) zuz::WithdrawVirtualPort(entry);
        entry.clear();
        if (!opt.linkPath.empty()) unlink(opt.linkPath.c_str());
    };
    publish();

    // Times of the bus (requests, replies, the log) are microseconds since this moment.
    const auto start = zuz::EventLoop::Clock::now();
    // These times are the scale of the simulator and of --silent, so a silence FROM_S counts from
    // here.
    auto now = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(zuz::EventLoop::Clock::now() -
                                                                     start)
            .count();
    };
    // A line reads like "1.234567 TX AA 55 ...", with two spaces before a non-empty fault note.
    auto logLine = [&](std::int64_t atUs, const char* dir, const std::uint8_t* data,
                       std::size_t size, const std::string& note) {
        if (!log) return;
        std::fprintf(log, "%.6f %s %s%s%s\n", static_cast<double>(atUs) / 1e6, dir,
                     HexBytes(data, size).c_str(), note.empty() ? "" : "  ", note.c_str());
    };

    BusSimulator sim(bus);
    // Requests are logged with their read time, before any reply is scheduled.
    sim.SetRequestObserver(
        [&](const SimRequest& r) { logLine(r.atUs, "RX", r.frame.data(), r.frame.size(), ""); });

    // One thread: the loop reads requests as they come, and sends each reply piece at its time.
    // The kernel may let a timed wait run 50 us over by default; a line model keeps its times
    // to the microsecond, so the slack is made as small as it goes.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    zuz::EventLoop loop;
    int status = 0;
    // Which terminal a reply was made for: one that comes due after its terminal went is dropped.
    unsigned lineGeneration = 0;
    bool present = true;
    auto send = [&](const SimOutput& out, unsigned generation) {
        // The generation was captured when the piece was scheduled. After SIGUSR1 and SIGUSR2 a
        // piece meant for the old terminal is still dropped, though a terminal is present again.
        if (!present || generation != lineGeneration) return;
        // The time is taken before the write, so the log shows when sending began.
        const std::int64_t t = now();
        const ssize_t n = write(line.MasterFd(), out.bytes.data(), out.bytes.size());
        if (n == static_cast<ssize_t>(out.bytes.size()))
            logLine(t, "TX", out.bytes.data(), out.bytes.size(), out.note);
        else
            logLine(t, "DROP", out.bytes.data(), out.bytes.size(),
                    std::string("nobody reads the port (") +
                        (n < 0 ? std::strerror(errno) : "short write") + ")");
    };
    // Declared as a named std::function so the same handler can be watched again when the port
    // comes back.
    std::function<void(short)> onRequestBytes;
    onRequestBytes = [&](short revents) {
        // The simulator holds the slave side open, so the master never hangs up in normal
        // running; if it does anyway, end instead of polling a dead descriptor in a tight loop.
        if (!(revents & POLLIN)) {
            std::fprintf(stderr, "zuzavadi-sim: the pseudo-terminal has gone\n");
            status = 1;
            loop.Quit();
            return;
        }
        // A read may hold part of a request or several; the simulator carries any incomplete
        // request over to the next call.
        std::uint8_t buffer[4096];
        const ssize_t n = read(line.MasterFd(), buffer, sizeof buffer);
        // A read with nothing in it is ignored until the next poll.
        if (n <= 0) return;
        // Each piece is moved into its own task, due at start plus its atUs, together with the
        // current generation.
        for (SimOutput& out : sim.OnBytes(buffer, static_cast<std::size_t>(n), now()))
            loop.RunAt(start + std::chrono::microseconds(out.atUs),
                       [&send, out = std::move(out), g = lineGeneration] { send(out, g); });
    };
    loop.Watch(line.MasterFd(), onRequestBytes);
    // Several signals may arrive in one read; they are handled in order, and nothing after a quit
    // is acted on.
    loop.Watch(gSignalPipe[0], [&](short) {
        char signals[16];
        const ssize_t count = read(gSignalPipe[0], signals, sizeof signals);
        for (ssize_t i = 0; i < count && !loop.Quitting(); ++i) {
            if (signals[i] == 'q') {
                loop.Quit();
            } else if (signals[i] == '-' && present) {
                withdraw();
                // The descriptor is unwatched before it is closed, so the loop never polls a
                // closed descriptor.
                loop.Unwatch(line.MasterFd());
                line.Close();
                present = false;
                // Replies already scheduled for this terminal will now be dropped when they come
                // due.
                ++lineGeneration;
                std::printf("gone\n");
                std::fflush(stdout);
            } else if (signals[i] == '+' && !present) {
                if (!opened()) {
                    status = 1;
                    loop.Quit();
                    // The remaining signal bytes are not handled; the loop is ending anyway.
                    return;
                }
                present = true;
                // Watched before publishing, so requests are read as soon as anyone finds the new
                // path.
                loop.Watch(line.MasterFd(), onRequestBytes);
                publish();
            }
        }
    });
    // A nonzero result is the errno of the failed poll.
    if (const int failure = loop.Run(); failure != 0) {
        std::fprintf(stderr, "zuzavadi-sim: poll: %s\n", std::strerror(failure));
        status = 1;
    }

    withdraw();
    line.Close();
    if (opt.stats) {
        // The report runs to now, so the busy share covers the whole run, idle end included.
        std::printf("%s\n", LineReport(sim.Line().Totals(), now()).c_str());
        std::fflush(stdout);
    }
    // Standard error is left open when it was the log.
    if (log && log != stderr) std::fclose(log);
    // 0 after a quit signal; 1 after a terminal or poll failure.
    return status;
}
