// The serial port on a pseudo-terminal pair: a whole open-write-read-close cycle, and what the
// watcher thread costs while the port sits idle.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "protocol/reply.h"
#include "serial/notifying_serial_port.h"

namespace {

// Opens a pseudo-terminal master and records its slave's path. If any step fails, `slave` stays
// empty, and each benchmark tests for that to skip. Only the master descriptor is held and closed
// here; the port under test opens the slave by name.
struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        char name[128] = {};
        if (ptsname_r(master, name, sizeof name) == 0) slave = name;
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    int master = -1;
    std::string slave;
};

// Counts the notifications the port posts and ignores their arguments. BM_SerialWatcherIdle
// reports the count as "notifications".
class CountingSink : public zuz::ISerialNotifySink {
public:
    void PostSerialNotification(unsigned, std::uint32_t, std::intptr_t) override { ++posted; }
    std::uint64_t posted = 0;
};

// Reads until exactly `n` bytes have come, adding each partial read to `got` (5 bytes and then 3
// make 8). End of file gives false. A failed read waits up to one second for input and gives false
// if none comes.
bool ReadExactly(int fd, std::uint8_t* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buffer + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r == 0) {
            return false;
        } else {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
        }
    }
    return true;
}

// Open, write a probe-sized frame, read the far end's answer, close: what a connect, one
// request and a disconnect cost on the port's side.
void BM_SerialOpenWriteReadClose(benchmark::State& state) {
    Pty pty;
    if (pty.slave.empty()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    CountingSink sink;
    // The probe frame serves twice: the port writes it, and the far end sends it back as the
    // answer. Each side reads back `sizeof buffer`, 8 bytes.
    const std::vector<std::uint8_t> frame = zuz::EncodeProbeRequest(1);
    std::uint8_t buffer[8];
    for (auto _ : state) {
        zuz::NotifyingSerialPort port;
        // The order matters: the port opens and is set up, then writes; the master reads the
        // request, then answers. A failure at any step skips the run with an error, and the loop
        // stops.
        if (port.Open(pty.slave.c_str(), &sink) != zuz::ERROR_SUCCESS ||
            port.Setup(115200, 8, 0, 0) != zuz::ERROR_SUCCESS ||
            port.Write(frame.data(), frame.size()) != zuz::ERROR_SUCCESS ||
            !ReadExactly(pty.master, buffer, sizeof buffer) ||
            write(pty.master, frame.data(), frame.size()) != ssize_t(frame.size())) {
            state.SkipWithError("port failed");
            break;
        }
        std::size_t got = 0;
        // `Read` may return no bytes before the answer is there. A zero count waits up to a second
        // on the port's descriptor, so the loop does not spin.
        while (got < sizeof buffer) {
            std::size_t count = 0;
            port.Read(buffer + got, sizeof buffer - got, &count);
            got += count;
            if (count == 0) {
                pollfd p{port.Handle(), POLLIN, 0};
                poll(&p, 1, 1000);
            }
        }
        port.Close();
    }
    // Each iteration is one whole cycle, so items per second is cycles per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialOpenWriteReadClose)->Unit(benchmark::kMicrosecond);

// User plus system time of the whole process. That covers the watcher thread as well as the
// benchmark's own thread.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An open port with nothing arriving: the process's CPU time over a few seconds, in percent of
// one core, and how often the watcher woke. Both should stay at about zero.
void BM_SerialWatcherIdle(benchmark::State& state) {
    Pty pty;
    if (pty.slave.empty()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    CountingSink sink;
    zuz::NotifyingSerialPort port;
    if (port.Open(pty.slave.c_str(), &sink) != zuz::ERROR_SUCCESS) {
        state.SkipWithError("open failed");
        return;
    }
    // The idle time in seconds comes from the benchmark's argument, 3 as registered.
    const auto idle = std::chrono::seconds(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(idle);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // CPU as a fraction of one core. For example, 0.03 s of CPU over 3 s of wall time gives
        // 0.01, reported as 1 percent.
        cpu = (CpuSeconds() - before) / wall;
        // With manual time, the reported time is the measured sleep rather than the library's own
        // timing.
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = cpu * 100.0;
    // Read once, after the single iteration, before the port is closed.
    state.counters["watcher_wakeups"] = static_cast<double>(port.WatcherWakeups());
    state.counters["notifications"] = static_cast<double>(sink.posted);
    port.Close();
}
// One iteration of a 3-second idle, timed by hand and shown in milliseconds.
BENCHMARK(BM_SerialWatcherIdle)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
