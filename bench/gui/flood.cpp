// The window under a flood of noise on the line: the real monitor window (offscreen) scans a
// bus on which no instrument answers while a child process floods the line with random bytes.
// A scan of the 100 addresses takes 100 ticks of 50 ms, 5 s, however busy the line; the bench
// reports how long it took, the window process's CPU time over it (getrusage: user + system,
// all threads) and the flood's rate.
//
//   zuzavadi-flood-bench [RATE [PIECE [SCANS]]]
//     RATE  bytes per second of noise, or "max" (as fast as the window takes them); default
//           11520, a 115200-baud line full; 0 measures the scan on a quiet line
//     PIECE bytes per write into the line, default 1 (max: 4096)
//     SCANS scans in a row, default 3
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/main_window.h"

namespace {

using zuz::gui::MonitorWindow;

// Writes noise into the master side (non-blocking) at `rate` bytes a second (0: none, -1: as
// fast as the window takes them), `piece` bytes per write, and throws away the window's
// requests, until killed. A real adapter hands bytes over in small pieces (a UART's FIFO, a USB
// frame), so a flood at line rate means thousands of small arrivals a second.
[[noreturn]] void Flood(int master, long rate, std::size_t piece, std::atomic<long long>* written) {
    std::mt19937 random(12345);
    std::vector<unsigned char> chunk(piece);
    unsigned char sink[256];
    const long long periodNs =
        rate > 0 ? std::max(1000LL, 1'000'000'000LL * static_cast<long long>(piece) / rate) : 0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        while (read(master, sink, sizeof sink) > 0) {
        }
        if (rate == 0) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        for (unsigned char& b : chunk) b = static_cast<unsigned char>(random());
        if (rate < 0) {
            pollfd p{master, POLLIN | POLLOUT, 0};
            poll(&p, 1, -1);
        }
        const ssize_t n = write(master, chunk.data(), chunk.size());
        if (n > 0) written->fetch_add(n);  // a full line (EAGAIN) drops the piece
        if (rate > 0) {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1'000'000'000) next.tv_nsec -= 1'000'000'000, ++next.tv_sec;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
}

// The window, told when the scan is over.
class Window : public MonitorWindow {
public:
    bool scanOver = false;
    QEventLoop* waiting = nullptr;
    void OnFindingOver() override {
        scanOver = true;
        if (waiting) waiting->quit();
    }
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string rateArg = argc > 1 ? argv[1] : "11520";
    const long rate = rateArg == "max" ? -1 : std::atol(rateArg.c_str());
    const std::size_t piece =
        std::size_t(std::clamp(argc > 2 ? std::atol(argv[2]) : 1L, 1L, 4096L));
    const int scans = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    int master = -1;
    int slaveHeld = -1;  // kept open, so the line never hangs up between the window's opens
    char slave[256] = {};
    if (openpty(&master, &slaveHeld, slave, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(slaveHeld, &raw);
    cfmakeraw(&raw);
    tcsetattr(slaveHeld, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    auto* written = static_cast<std::atomic<long long>*>(
        mmap(nullptr, sizeof(std::atomic<long long>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (written) std::atomic<long long>(0);
    const pid_t child = fork();
    if (child == 0) Flood(master, rate, piece, written);
    close(master);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Window window;
    window.chooseChannelCount = [] { return 2; };
    window.listPorts = [&] { return std::vector<std::string>{slave}; };
    window.OnInitDialog();
    auto* connect = qobject_cast<QPushButton*>(window.Control(zuz::gui::IDC_CONNECT));

    std::printf(
        "noise: %s bytes/s in pieces of %zu; %d scans of 100 addresses (5.0 s each on time)\n",
        rate < 0 ? "max" : rateArg.c_str(), piece, scans);
    double totalCpu = 0, totalWall = 0;
    for (int i = 0; i < scans; ++i) {
        window.scanOver = false;
        const long long bytesBefore = written->load();
        const double cpuBefore = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        connect->click();
        if (!window.Core().Connected()) {
            std::fprintf(stderr, "cannot connect to %s\n", slave);
            break;
        }
        QEventLoop loop;
        window.waiting = &loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a scan that never ends
        if (!window.scanOver) loop.exec();
        window.waiting = nullptr;
        const double seconds = wall.elapsed() / 1000.0;
        const double cpu = CpuSeconds() - cpuBefore;
        connect->click();  // disconnect
        totalCpu += cpu;
        totalWall += seconds;
        std::printf(
            "scan %d: %.2f s, window CPU %.2f s (%.0f %% of one core), noise %.0f bytes/s\n", i + 1,
            seconds, cpu, 100.0 * cpu / seconds, double(written->load() - bytesBefore) / seconds);
        std::fflush(stdout);
    }
    std::printf("mean: scan %.2f s, window CPU %.0f %% of one core\n", totalWall / scans,
                100.0 * totalCpu / totalWall);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
