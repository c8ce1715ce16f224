// WriteAll: everything arrives, whatever interrupts or shortens the writes on the way.
#include "sys/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace zuz {
namespace {

std::atomic<int> g_interruptions{0};
void CountInterruption(int) {
    g_interruptions.fetch_add(1);
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    int fd[2] = {-1, -1};
};

std::vector<char> Pattern(std::size_t n) {
    std::vector<char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// A blocking write into a pipe far smaller than the data, interrupted again and again by a
// signal whose handler does not restart calls: every byte arrives once, in order.
TEST(WriteAll, ShortAndInterruptedWritesGoOnUntilEverythingIsWritten) {
    struct sigaction action {
    }, previous{};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    Pipe p;
    ASSERT_GT(fcntl(p.fd[1], F_SETPIPE_SZ, 4096), 0);
    const std::vector<char> sent = Pattern(1 << 20);
    std::atomic<bool> done{false};
    int result = -1;
    std::size_t written = 0;
    std::thread writer([&] {
        result = WriteAll(p.fd[1], sent.data(), sent.size(), &written);
        done = true;
    });
    std::vector<char> got;
    char buffer[512];
    const pthread_t target = writer.native_handle();
    while (got.size() < sent.size()) {
        if (!done) pthread_kill(target, SIGUSR1);
        const ssize_t n = read(p.fd[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_GT(g_interruptions.load(), 0);
}

TEST(WriteAll, AFailureGivesItsErrnoAndWhatWasTaken) {
    {  // a full non-blocking pipe: no waiting, EAGAIN, and the part that fitted
        Pipe p;
        ASSERT_EQ(fcntl(p.fd[1], F_SETFL, O_NONBLOCK), 0);
        const int capacity = fcntl(p.fd[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        const std::vector<char> bytes = Pattern(std::size_t(capacity) + 100);
        std::size_t written = 0;
        EXPECT_EQ(WriteAll(p.fd[1], bytes.data(), bytes.size(), &written), EAGAIN);
        EXPECT_EQ(written, std::size_t(capacity));
    }
    {  // a descriptor that is not open
        std::size_t written = 99;
        EXPECT_EQ(WriteAll(-1, "x", 1, &written), EBADF);
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(WriteAll(-1, "", 0), 0);  // nothing to write is written
}

}  // namespace
}  // namespace zuz
