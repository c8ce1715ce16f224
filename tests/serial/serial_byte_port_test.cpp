#include "serial/serial_byte_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#include "protocol/frame.h"
#include "pty_pair.h"
#include "serial/notifying_serial_port.h"

namespace zuz {
namespace {

using test::PtyPair;
using test::WaitQueued;

class NullSink : public ISerialNotifySink {
public:
    void PostSerialNotification(unsigned, std::uint32_t, std::intptr_t) override {}
};

TEST(SerialBytePortTest, CarriesFramesBothWays) {
    PtyPair pty;
    if (!pty.Ok()) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
    NullSink sink;
    NotifyingSerialPort serial;
    ASSERT_EQ(serial.Open(pty.SlavePath().c_str(), &sink), ERROR_SUCCESS);
    SerialBytePort port(serial);

    const std::vector<std::uint8_t> request = BuildRequestFrame(CMD_PROBE, 42);
    EXPECT_EQ(port.Write(request.data(), request.size()), ERROR_SUCCESS);
    EXPECT_EQ(pty.Receive(request.size()), request);

    // Drained in chunks as the monitor does, until a read gives nothing.
    const std::vector<std::uint8_t> reply = test::Pattern(230);
    ASSERT_TRUE(pty.Send(reply));
    ASSERT_TRUE(WaitQueued(serial.Handle(), 230));
    std::vector<std::uint8_t> got;
    std::vector<std::size_t> counts;
    for (;;) {
        std::uint8_t chunk[100];
        std::size_t count = 99;
        ASSERT_EQ(port.Read(chunk, sizeof chunk, &count), ERROR_SUCCESS);
        counts.push_back(count);
        if (count == 0) break;
        got.insert(got.end(), chunk, chunk + count);
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{100, 100, 30, 0}));
    EXPECT_EQ(got, reply);
}

// The far end stops reading (a stalled adapter; here a pseudo-terminal whose master reads
// nothing) until the driver's buffer is full: a request then fails with ERROR_TIMEOUT instead of
// waiting for ever, and the port works again once the far end reads.
TEST(SerialBytePortTest, AStalledPortFailsTheWriteInsteadOfBlocking) {
    PtyPair pty;
    if (!pty.Ok()) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
    NullSink sink;
    NotifyingSerialPort serial;
    ASSERT_EQ(serial.Open(pty.SlavePath().c_str(), &sink), ERROR_SUCCESS);
    ASSERT_EQ(serial.Setup(115200), ERROR_SUCCESS);
    SerialBytePort port(serial);

    // Fill the driver's buffer through the port's own (non-blocking) descriptor.
    const std::size_t filled = test::FillOutput(serial.Handle());
    ASSERT_GT(filled, 0u);

    const std::vector<std::uint8_t> request = BuildRequestFrame(CMD_READ, 7);
    auto write =
        std::async(std::launch::async, [&] { return port.Write(request.data(), request.size()); });
    if (write.wait_for(test::kPatience) != std::future_status::ready) {
        // Make room so that the blocked write (and the test) can end.
        pty.Receive(filled);
        ADD_FAILURE() << "the write waited for room without a time limit";
    }
    EXPECT_EQ(write.get(), ERROR_TIMEOUT);

    // The far end reads again: the next request goes through.
    const std::vector<std::uint8_t> drained = pty.Receive(filled);
    ASSERT_GE(drained.size(), filled);
    EXPECT_EQ(port.Write(request.data(), request.size()), ERROR_SUCCESS);
    EXPECT_EQ(pty.Receive(request.size()), request);
}

TEST(SerialBytePortTest, ClosedPortGivesTheErrorAndNoBytes) {
    SerialPort serial;
    SerialBytePort port(serial);
    std::uint8_t buffer[10];
    std::size_t count = 99;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.Write(buffer, sizeof buffer), ERROR_INVALID_HANDLE);
}

// A port whose reads give bytes and then fail in the same call (a blocking read cut short by a
// hang-up), then fail without bytes.
class FailingAfterBytes : public SerialPort {
public:
    long Read(void* buffer, std::size_t length, std::size_t* count, long) override {
        std::size_t n = 0;
        if (!failedOnce_) {
            n = std::min<std::size_t>(length, 3);
            std::memset(buffer, 0x5A, n);
        }
        failedOnce_ = true;
        if (count != nullptr) *count = n;
        return SetErrno(EIO);
    }

private:
    bool failedOnce_ = false;
};

TEST(SerialBytePortTest, BytesReadBeforeAFailureAreHandedOnAndTheFailureShowsNext) {
    FailingAfterBytes serial;
    SerialBytePort port(serial);
    std::uint8_t buffer[10] = {};
    std::size_t count = 0;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer[2], 0x5A);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), SerialErrorFromErrno(EIO));
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace zuz
