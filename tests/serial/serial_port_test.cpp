/*
 * Drives SerialPort and NotifyingSerialPort against a pseudo-terminal pair: the port under test
 * opens the slave path, and the test plays the far end through the master. The tests cover the
 * open and close cycle and its refusals, how reads and writes are split, line settings and
 * handshaking, the event mask, errors on a closed port, time-outs on overlapped ports, and read
 * modes. They also cover the watcher thread, whose notifications a NotifyRecorder collects: how
 * often it reports and wakes, how it handles a hang-up, and that Close waits for it to end.
 * CountedPort feeds invented driver counters so line errors can be checked without a real UART,
 * and every wait is bounded by kPatience so a broken port fails a test instead of hanging it.
 */
#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "notify_recorder.h"
#include "pty_pair.h"
#include "serial/notifying_serial_port.h"
#include "temp_dir.h"
#include "watcher_sleep.h"

namespace zuz {
namespace {

using test::kPatience;
using test::Notification;
using test::NotifyRecorder;
using test::Pattern;
using test::PtyPair;
using test::WaitQueued;
using test::WaitUntilThreadGone;
using test::WaitUntilWatcherSleeps;
using Bytes = std::vector<std::uint8_t>;

// Waits for a condition that another thread makes true.
template <typename Predicate>
bool Eventually(Predicate done) {
    // The predicate is tested before the deadline, so a condition already true returns true at
    // once; otherwise it is polled every millisecond until it holds or kPatience has passed.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A notification count in which a spinning watcher would show as thousands.
constexpr std::uint64_t kFewWakeups = 10;

// Each test gets its own PtyPair and recorder; SetUp skips rather than fails when the pair could
// not be made, reporting the errno its construction left behind.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pty.Ok()) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
    }
    // The pointer lives inside the fixture's PtyPair, so it stays valid only as long as the
    // fixture does.
    const char* Device() const { return pty.SlavePath().c_str(); }

    PtyPair pty;
    NotifyRecorder sink;
};

TEST_F(SerialPortTest, OpenCloseAndOpenAgain) {
    NotifyingSerialPort port;
    EXPECT_FALSE(port.IsOpen());
    // Close on a port that was never opened is a no-op that still reports success.
    EXPECT_EQ(port.Close(), ERROR_SUCCESS) << "closing a closed port does nothing";

    // Two rounds on one object show that Close resets everything Open set up, so the same port can
    // open again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_TRUE(port.IsWatcherRunning());
        // With a sink and message 0, Open arms the watched port with the arrival, break and error
        // events and falls back to the default registered message.
        EXPECT_EQ(port.GetEventMask(), EV_RXCHAR | EV_BREAK | EV_ERR);
        EXPECT_EQ(port.Message(), NotifyingSerialPort::DefaultComMsg());
        EXPECT_EQ(port.Close(), ERROR_SUCCESS);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.IsWatcherRunning());
        EXPECT_EQ(port.Close(), ERROR_SUCCESS);
        // A successful Close leaves the last error at success, even on the second Close of an
        // already closed port.
        EXPECT_EQ(port.GetLastError(), ERROR_SUCCESS);
    }
}

TEST_F(SerialPortTest, OpenOnOpenPortIsRefusedAndChangesNothing) {
    PtyPair other;
    ASSERT_TRUE(other.Ok());
    NotifyingSerialPort port;
    // Message 0 and value 5; the value comes back later as the lParam of the notification, proving
    // the first session still reports.
    ASSERT_EQ(port.Open(Device(), &sink, 0, 5), ERROR_SUCCESS);
    ASSERT_EQ(port.Setup(57600, 8, kParityNone, kStopBitsOne), ERROR_SUCCESS);
    const int handle = port.Handle();

    NotifyRecorder otherSink;
    // The second Open names a different device, sink, message and value; it must be refused before
    // any of them is applied.
    EXPECT_EQ(port.Open(other.SlavePath().c_str(), &otherSink, 0x1234, 9),
              ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(port.GetLastError(), ERROR_ALREADY_INITIALIZED);

    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsWatcherRunning());
    // Handle, baud rate and message are compared with what the first session set to prove the
    // refused call touched nothing.
    EXPECT_EQ(port.Handle(), handle);
    EXPECT_EQ(port.GetBaudRate(), 57600);
    EXPECT_EQ(port.Message(), NotifyingSerialPort::DefaultComMsg());
    // Still the first device, still reporting to the first sink with its value.
    ASSERT_TRUE(pty.Send({1, 2, 3}));
    ASSERT_TRUE(sink.WaitForEvents(EV_RXCHAR));
    EXPECT_EQ(sink.Posted().front().lParam, 5);
    EXPECT_TRUE(otherSink.Posted().empty());
    // And the other device was not taken: someone else can open it.
    SerialPort third;
    // If the refused Open had opened or locked the other device on the way, this third object
    // could not take it.
    EXPECT_EQ(third.Open(other.SlavePath().c_str()), ERROR_SUCCESS);
}

TEST_F(SerialPortTest, FailedOpenLeavesPortClosed) {
    test::TempDir dir;
    struct Case {
        std::string device;
        int error;
    };
    // Each case maps an errno through SerialErrorFromErrno; an empty path gives ENOENT like a
    // missing one, /dev/null is refused as not a terminal, and a directory gives EISDIR.
    const Case cases[] = {
        {"/nonexistent/ttyUSB9", ENOENT},
        {"", ENOENT},
        {"/dev/null", ENOTTY},  // exists, but is not a terminal
        {dir.Path(), EISDIR},
    };
    // One object serves all cases, so each failure must leave it closed, without a watcher, and
    // still usable for the final good Open.
    NotifyingSerialPort port;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(port.Open(c.device.c_str(), &sink), SerialErrorFromErrno(c.error));
        EXPECT_EQ(port.GetLastError(), SerialErrorFromErrno(c.error));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.IsWatcherRunning());
    }
    EXPECT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS) << "a good device opens afterwards";
}

TEST_F(SerialPortTest, DeviceHeldByAnotherObjectIsRefused) {
    NotifyingSerialPort holder;
    ASSERT_EQ(holder.Open(Device(), &sink), ERROR_SUCCESS);

    // Refused both to the plain port and to the watched one; root included (the lock).
    SerialPort plain;
    const long refused = plain.Open(Device());
    // Either code is accepted because the refusal can come from the exclusive-open lock or from
    // the device being busy.
    EXPECT_TRUE(refused == SerialErrorFromErrno(EWOULDBLOCK) ||
                refused == SerialErrorFromErrno(EBUSY))
        << SerialErrorText(refused);
    EXPECT_FALSE(plain.IsOpen());
    NotifyRecorder otherSink;
    NotifyingSerialPort watched;
    // Only failure is required here; which errno the watched port passes on is not pinned.
    EXPECT_NE(watched.Open(Device(), &otherSink), ERROR_SUCCESS);
    EXPECT_FALSE(watched.IsOpen());

    // The holder is undisturbed: it still sends and receives.
    ASSERT_EQ(holder.Write("ok", 2), ERROR_SUCCESS);
    EXPECT_EQ(pty.Receive(2), (Bytes{'o', 'k'}));

    // Once it lets go, the device can be had.
    holder.Close();
    EXPECT_EQ(plain.Open(Device()), ERROR_SUCCESS);
}

TEST_F(SerialPortTest, ReadWithNothingReceivedReturnsAtOnceWithNothing) {
    SerialPort plain;
    NotifyingSerialPort watched;
    ASSERT_EQ(plain.Open(Device()), ERROR_SUCCESS);
    std::uint8_t buffer[100];
    // Count starts at 99 so the test sees Read overwrite it with zero instead of leaving it
    // untouched.
    std::size_t count = 99;
    EXPECT_EQ(plain.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    plain.Close();

    ASSERT_EQ(watched.Open(Device(), &sink), ERROR_SUCCESS);
    count = 99;
    EXPECT_EQ(watched.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    // Leaving out the count pointer is allowed and still succeeds.
    EXPECT_EQ(watched.Read(buffer, sizeof buffer), ERROR_SUCCESS) << "count output is optional";
}

TEST_F(SerialPortTest, WaitingBytesAreReadInPiecesOfTheAskedLength) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    const Bytes sent = Pattern(250);
    ASSERT_TRUE(pty.Send(sent));
    // Bytes written to the master reach the slave's queue a moment later; without this wait the
    // first read could find fewer than 250 and the count sequence would differ.
    ASSERT_TRUE(WaitQueued(port.Handle(), 250));

    Bytes got;
    std::vector<std::size_t> counts;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t buffer[100];
        std::size_t count = 0;
        EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
        counts.push_back(count);
        got.insert(got.end(), buffer, buffer + count);
    }
    // With a 100-byte buffer, 250 waiting bytes come out as 100, 100, 50, and then a read that
    // finds nothing returns 0 at once instead of waiting.
    EXPECT_EQ(counts, (std::vector<std::size_t>{100, 100, 50, 0}));
    EXPECT_EQ(got, sent);
}

TEST_F(SerialPortTest, WriteReachesTheOtherSideWhole) {
    // The large sizes overflow the pseudo-terminal's buffer, so the writer has to wait for room.
    for (std::size_t size :
         {std::size_t{1}, std::size_t{100}, std::size_t{4095}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        NotifyingSerialPort port;
        ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
        const Bytes data = Pattern(size);
        // The reader runs on its own thread and starts before Write: at 300000 bytes the pty
        // buffer fills, and only this concurrent Receive makes the room Write needs to finish.
        auto received = std::async(std::launch::async, [&] { return pty.Receive(size); });
        std::size_t written = 0;
        // Write reports the full size in written only after every byte has gone; a short count
        // would fail the next check.
        EXPECT_EQ(port.Write(data.data(), data.size(), &written), ERROR_SUCCESS);
        EXPECT_EQ(written, size);
        EXPECT_EQ(received.get(), data);
    }
}

TEST_F(SerialPortTest, WriteStringSendsTextWithoutTerminator) {
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    std::size_t written = 0;
    // Three characters go out and three are counted, so no terminating NUL is sent.
    EXPECT_EQ(port.WriteString("AT\r", &written), ERROR_SUCCESS);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(pty.Receive(3), (Bytes{'A', 'T', '\r'}));
}

TEST_F(SerialPortTest, BytesPassUnchangedBothWays) {
    // Every byte value, including those a cooked terminal would act on (CR, ^C, ^S, ^Q, DEL).
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);

    ASSERT_TRUE(pty.Send(all));
    ASSERT_TRUE(WaitQueued(port.Handle(), 256));
    // The buffer is larger than 256, so one read returning exactly 256 shows nothing was added or
    // dropped by line processing.
    Bytes in(300);
    std::size_t count = 0;
    EXPECT_EQ(port.Read(in.data(), in.size(), &count), ERROR_SUCCESS);
    in.resize(count);
    EXPECT_EQ(in, all);

    ASSERT_EQ(port.Write(all.data(), all.size()), ERROR_SUCCESS);
    EXPECT_EQ(pty.Receive(256), all) << "nothing echoed, nothing translated";
}

TEST_F(SerialPortTest, SetupIsReportedByTheGetters) {
    // What a pseudo-terminal keeps: speed and stop bits (it forces 8 data bits, no parity; the
    // other formats are checked on the conversion itself, in line_settings_test).
    struct Case {
        long baud;
        int stopBits;
        int expectedStopBits;
    };
    // A stop-bit request of one and a half comes back as two, because a terminal offers only one
    // or two stop bits; the last case returns to 115200 to show the getters follow each change,
    // not just the first.
    const Case cases[] = {
        {115200, kStopBitsOne, kStopBitsOne}, {9600, kStopBitsTwo, kStopBitsTwo},
        {19200, kStopBitsOne, kStopBitsOne},  {38400, kStopBitsOneAndHalf, kStopBitsTwo},
        {57600, kStopBitsOne, kStopBitsOne},  {230400, kStopBitsOne, kStopBitsOne},
        {115200, kStopBitsOne, kStopBitsOne},
    };
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(port.Setup(c.baud, 8, kParityNone, c.stopBits), ERROR_SUCCESS);
        EXPECT_EQ(port.GetBaudRate(), c.baud);
        EXPECT_EQ(port.GetDataBits(), 8);
        EXPECT_EQ(port.GetParity(), kParityNone);
        EXPECT_EQ(port.GetStopBits(), c.expectedStopBits);
        EXPECT_EQ(port.GetHandshaking(), kHandshakeOff) << "Setup leaves flow control alone";
        EXPECT_EQ(port.GetLastError(), ERROR_SUCCESS);
    }
}

TEST_F(SerialPortTest, SetupRefusesWhatTheLineCannotDoAndKeepsTheSettings) {
    struct Case {
        const char* name;
        long baud;
        int dataBits, parity, stopBits;
    };
    // In each case only the named field is out of range; zero and non-standard rates are refused
    // as well as bad formats.
    const Case cases[] = {
        {"odd baud rate", 12345, 8, 0, 0}, {"zero baud rate", 0, 8, 0, 0},
        {"nine data bits", 9600, 9, 0, 0}, {"four data bits", 9600, 4, 0, 0},
        {"parity 5", 9600, 8, 5, 0},       {"parity -1", 9600, 8, -1, 0},
        {"stop code 3", 9600, 8, 0, 3},
    };
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    // A known good setting first, so the loop can check that every refused Setup leaves 115200 and
    // 8 data bits in place.
    ASSERT_EQ(port.Setup(115200, 8, kParityNone, kStopBitsOne), ERROR_SUCCESS);
    for (const Case& c : cases) {
        EXPECT_EQ(port.Setup(c.baud, c.dataBits, c.parity, c.stopBits),
                  SerialErrorFromErrno(EINVAL))
            << c.name;
        EXPECT_EQ(port.GetBaudRate(), 115200) << c.name;
        EXPECT_EQ(port.GetDataBits(), 8) << c.name;
    }
}

TEST_F(SerialPortTest, HandshakingModes) {
    struct Case {
        int mode;
        long result;
        int reported;
    };
    // The cases run in order on one port: an unknown mode (3 or -1) is refused with E_INVALIDARG
    // and the previous mode, software here, is still reported.
    const Case cases[] = {
        {kHandshakeHardware, ERROR_SUCCESS, kHandshakeHardware},
        {kHandshakeSoftware, ERROR_SUCCESS, kHandshakeSoftware},
        {kHandshakeOff, ERROR_SUCCESS, kHandshakeOff},
        {kHandshakeSoftware, ERROR_SUCCESS, kHandshakeSoftware},
        {3, E_INVALIDARG, kHandshakeSoftware},  // unknown: nothing changes
        {-1, E_INVALIDARG, kHandshakeSoftware},
        {kHandshakeHardware, ERROR_SUCCESS, kHandshakeHardware},
    };
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    // Open always starts a session with flow control off, whatever the device had before.
    EXPECT_EQ(port.GetHandshaking(), kHandshakeOff) << "Open turns flow control off";
    for (const Case& c : cases) {
        EXPECT_EQ(port.SetHandshaking(c.mode), c.result) << c.mode;
        EXPECT_EQ(port.GetLastError(), c.result) << c.mode;
        EXPECT_EQ(port.GetHandshaking(), c.reported) << c.mode;
    }
}

TEST_F(SerialPortTest, EventMaskAndCharacter) {
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    // A plain port starts with mask 0x00C1 and no event character.
    EXPECT_EQ(port.GetEventMask(), 0x00C1u);
    EXPECT_EQ(port.GetEventCharacter(), 0);
    EXPECT_EQ(port.SetEventCharacter('\n', false), ERROR_SUCCESS);
    EXPECT_EQ(port.GetEventCharacter(), '\n');
    EXPECT_EQ(port.GetEventMask(), 0x00C1u) << "without adjustMask the mask stays";
    EXPECT_EQ(port.SetEventCharacter('#', true), ERROR_SUCCESS);
    EXPECT_EQ(port.GetEventCharacter(), '#');
    // With adjustMask true, EV_RXFLAG is added to the mask already set; SetEventMask then replaces
    // the whole mask rather than adding to it.
    EXPECT_EQ(port.GetEventMask(), 0x00C1u | EV_RXFLAG);
    EXPECT_EQ(port.SetEventMask(EV_BREAK), ERROR_SUCCESS);
    EXPECT_EQ(port.GetEventMask(), EV_BREAK);
    port.Close();
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    // Mask and character belong to a session: after Close and Open they are back at their
    // defaults.
    EXPECT_EQ(port.GetEventMask(), 0x00C1u) << "a new session starts with the default mask";
    EXPECT_EQ(port.GetEventCharacter(), 0);
}

TEST(SerialClosedPortTest, EveryOperationOnAClosedPortFails) {
    SerialPort port;
    std::uint8_t buffer[4] = {};
    // Count is reset to 7 before every case so Read and Write can be seen zeroing it even when
    // they fail.
    std::size_t count = 7;
    struct Case {
        const char* name;
        std::function<long()> call;
        long expected;
    };
    // Cases run in order on the same never-opened object, with Close last; a bad handshaking mode
    // still gives ERROR_INVALID_HANDLE, so the handle is checked before the argument.
    const Case cases[] = {
        {"Setup", [&] { return port.Setup(9600, 8, 0, 0); }, ERROR_INVALID_HANDLE},
        {"SetEventMask", [&] { return port.SetEventMask(1); }, ERROR_INVALID_HANDLE},
        {"SetEventCharacter", [&] { return port.SetEventCharacter('x'); }, ERROR_INVALID_HANDLE},
        {"WaitForEvent", [&] { return port.WaitForEvent(); }, ERROR_INVALID_HANDLE},
        {"SetHandshaking", [&] { return port.SetHandshaking(0); }, ERROR_INVALID_HANDLE},
        {"SetHandshaking bad", [&] { return port.SetHandshaking(9); }, ERROR_INVALID_HANDLE},
        {"SetReadMode", [&] { return port.SetReadMode(0); }, ERROR_INVALID_HANDLE},
        {"Write", [&] { return port.Write(buffer, 4, &count); }, ERROR_INVALID_HANDLE},
        {"WriteString", [&] { return port.WriteString("x", &count); }, ERROR_INVALID_HANDLE},
        {"Read", [&] { return port.Read(buffer, 4, &count); }, ERROR_INVALID_HANDLE},
        {"GetBaudRate", [&] { return port.GetBaudRate(); }, -1},
        {"GetDataBits", [&] { return long{port.GetDataBits()}; }, -1},
        {"GetParity", [&] { return long{port.GetParity()}; }, -1},
        {"GetStopBits", [&] { return long{port.GetStopBits()}; }, -1},
        {"GetHandshaking", [&] { return long{port.GetHandshaking()}; }, -1},
        {"GetEventMask", [&] { return long{port.GetEventMask()}; }, 0},
        {"GetEventCharacter", [&] { return long{port.GetEventCharacter()}; }, 0},
        {"Close", [&] { return port.Close(); }, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        count = 7;
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // Every call except Close sets the last error to ERROR_INVALID_HANDLE, including getters
        // that return -1 or 0 instead of an error code.
        EXPECT_EQ(port.GetLastError(),
                  c.name == std::string("Close") ? ERROR_SUCCESS : ERROR_INVALID_HANDLE)
            << c.name;
        if (c.name == std::string("Read") || c.name == std::string("Write")) {
            EXPECT_EQ(count, 0u) << c.name;
        }
    }
}

TEST_F(SerialPortTest, TimeOutsNeedAnOverlappedPort) {
    std::uint8_t buffer[8];
    std::size_t count = 0;
    SerialPort plain;
    ASSERT_EQ(plain.Open(Device()), ERROR_SUCCESS);
    // On a port opened without overlapped mode, any call given a time-out is refused with
    // ERROR_INVALID_FUNCTION rather than waiting without a limit.
    EXPECT_EQ(plain.Read(buffer, 8, &count, 50), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(plain.Write(buffer, 8, &count, 50), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(plain.WaitForEvent(50), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(plain.GetLastError(), ERROR_INVALID_FUNCTION);
    plain.Close();

    SerialPort overlapped;
    // The fourth argument of Open asks for an overlapped port, the only kind on which time-outs
    // are allowed.
    ASSERT_EQ(overlapped.Open(Device(), 0, 0, true), ERROR_SUCCESS);
    EXPECT_EQ(overlapped.WaitForEvent(20), ERROR_TIMEOUT);
    // A blocking read waits for the full length, so with nothing arriving the 20 ms limit ends it.
    ASSERT_EQ(overlapped.SetReadMode(kReadBlocking), ERROR_SUCCESS);
    EXPECT_EQ(overlapped.Read(buffer, 8, &count, 20), ERROR_TIMEOUT);
    EXPECT_EQ(count, 0u);
    // A partial arrival is handed over with the time-out rather than lost.
    ASSERT_TRUE(pty.Send({9, 8, 7}));
    ASSERT_TRUE(WaitQueued(overlapped.Handle(), 3));
    // Three of the eight asked bytes are waiting: the read still times out, but count reports 3 so
    // the bytes are not lost.
    EXPECT_EQ(overlapped.Read(buffer, 8, &count, 20), ERROR_TIMEOUT);
    EXPECT_EQ(count, 3u);
}

TEST_F(SerialPortTest, ReadModes) {
    SerialPort port;
    ASSERT_EQ(port.Open(Device()), ERROR_SUCCESS);
    // Only the two named read modes are accepted; 2 and -1 are refused with E_INVALIDARG.
    EXPECT_EQ(port.SetReadMode(2), E_INVALIDARG);
    EXPECT_EQ(port.SetReadMode(-1), E_INVALIDARG);
    ASSERT_EQ(port.SetReadMode(kReadBlocking), ERROR_SUCCESS);

    // A blocking read waits until the whole length has come, across several arrivals.
    const Bytes sent = Pattern(10);
    // The reply is split 4 and 6 with a 20 ms gap, so a blocking read that returned on the first
    // arrival would report 4 instead of 10.
    std::thread sender([&] {
        pty.Send(Bytes(sent.begin(), sent.begin() + 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.Send(Bytes(sent.begin() + 4, sent.end()));
    });
    Bytes got(10);
    std::size_t count = 0;
    EXPECT_EQ(port.Read(got.data(), got.size(), &count), ERROR_SUCCESS);
    sender.join();
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(got, sent);

    // Back to non-blocking: nothing waiting gives nothing at once.
    ASSERT_EQ(port.SetReadMode(kReadNonBlocking), ERROR_SUCCESS);
    EXPECT_EQ(port.Read(got.data(), got.size(), &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialPortTest, WaitForEventReportsArrivalAndHangUp) {
    SerialPort port;
    ASSERT_EQ(port.Open(Device(), 0, 0, true), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send({0x55}));
    // No time-out given, so this waits until the byte arrives, then GetEventResult tells which
    // event it was.
    EXPECT_EQ(port.WaitForEvent(), ERROR_SUCCESS);
    EXPECT_EQ(port.GetEventResult(), EV_RXCHAR);

    // Input the mask does not ask for is not an event.
    ASSERT_EQ(port.SetEventMask(EV_BREAK), ERROR_SUCCESS);
    // The arrived byte is still unread, yet with only EV_BREAK in the mask the wait ends by
    // time-out.
    EXPECT_EQ(port.WaitForEvent(20), ERROR_TIMEOUT);

    ASSERT_EQ(port.SetEventMask(kDefaultEventMask), ERROR_SUCCESS);
    std::uint8_t byte = 0;
    // The byte is read before the hang-up so that pending input cannot answer the next wait; that
    // wait can only end through the hang-up, reported as EIO with EV_ERR.
    ASSERT_EQ(port.Read(&byte, 1), ERROR_SUCCESS);
    pty.CloseMaster();
    EXPECT_EQ(port.WaitForEvent(), SerialErrorFromErrno(EIO));
    EXPECT_EQ(port.GetEventResult(), EV_ERR);
}

TEST_F(SerialPortTest, ArrivalIsNotifiedThroughTheSink) {
    struct Case {
        unsigned message;
        std::intptr_t value;
        unsigned expectedMessage;
    };
    // Message 0 falls back to the default registered message; any other number is posted as given,
    // and the value reaches lParam unchanged, even when negative.
    const Case cases[] = {
        {0, 0, NotifyingSerialPort::DefaultComMsg()},
        {0xC321, -42, 0xC321},
        {0x0401, 7, 0x0401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The fixture's recorder serves every case, so it is cleared to make front() the
        // notification of this case's port.
        sink.Clear();
        NotifyingSerialPort port;
        ASSERT_EQ(port.Open(Device(), &sink, c.message, c.value), ERROR_SUCCESS);
        ASSERT_TRUE(pty.Send({0xAA, 0x55, 0x03}));
        ASSERT_TRUE(sink.WaitForEvents(EV_RXCHAR));
        const Notification first = sink.Posted().front();
        EXPECT_EQ(first.message, c.expectedMessage);
        // The whole word equals EV_RXCHAR: no other event bits, and no error bits in the upper
        // half.
        EXPECT_EQ(first.wParam, EV_RXCHAR) << "no other events, no line errors";
        EXPECT_EQ(first.lParam, c.value);
        std::uint8_t buffer[100];
        std::size_t count = 0;
        ASSERT_TRUE(WaitQueued(port.Handle(), 3));
        // The three bytes are read before the next case opens the same device, so they cannot be
        // counted as arrivals there.
        EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
        EXPECT_EQ(count, 3u);
    }
}

TEST_F(SerialPortTest, ArrivalIsReportedOnceUntilTheOwnerReads) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send(Pattern(10)));
    ASSERT_TRUE(sink.WaitForEvents(EV_RXCHAR));

    // More input while the first is unread: no new notification, and the watcher sleeps.
    ASSERT_TRUE(pty.Send(Pattern(20)));
    ASSERT_TRUE(WaitQueued(port.Handle(), 30));
    // Waiting until the watcher sleeps makes the counts below final instead of a snapshot taken
    // while it might still be working.
    ASSERT_TRUE(WaitUntilWatcherSleeps(port)) << "the watcher never sleeps without a time-out";
    EXPECT_EQ(sink.Posted().size(), 1u);
    // The watcher woke for the new input yet posted nothing while the first report was unread.
    EXPECT_LE(port.WatcherWakeups(), kFewWakeups);

    // The owner drains the port; new input is reported again.
    std::uint8_t buffer[100];
    std::size_t count = 0;
    ASSERT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    // One 100-byte read takes both sends, 10 and 20 bytes, showing all 30 were queued.
    EXPECT_EQ(count, 30u);
    ASSERT_TRUE(pty.Send({1}));
    // A second notification carrying EV_RXCHAR shows that reading re-arms reporting.
    ASSERT_TRUE(sink.WaitUntil([](const std::vector<Notification>& all) {
        return all.size() >= 2 && (all.back().Events() & EV_RXCHAR);
    }));
}

// A reply that comes well after the last report (a poll turn later) costs the watcher two
// wake-ups: its arrival, and the owner's read that lets it ask for input again. It does not
// also wake at the end of the gap between reports.
TEST_F(SerialPortTest, AReplyAfterTheReportGapCostsTwoWatcherWakeups) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    constexpr int kReplies = 10;
    std::uint64_t before = 0;
    for (int i = 0; i < kReplies; ++i) {
        // Sleeps never end early: the gap since the last report has passed by the next send.
        std::this_thread::sleep_for(WatchedSerialPort::kInputReportGap * 5);
        // The count is taken just before the second send, so replies 2 to 10 fall inside it: nine
        // replies at two wake-ups each is 18, plus one if the first reply's read is taken in after
        // the sample, giving the bound of 19.
        if (i == 1) before = port.WatcherWakeups();
        ASSERT_TRUE(pty.Send({std::uint8_t(i)}));
        ASSERT_TRUE(sink.WaitUntil([&](const std::vector<Notification>& all) {
            return all.size() >= std::size_t(i + 1);
        }));
        std::uint8_t buffer[4];
        std::size_t count = 0;
        ASSERT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
        ASSERT_EQ(count, 1u);
    }
    // The last read's wake-up taken in, the watcher waits for the next reply.
    ASSERT_TRUE(WaitUntilWatcherSleeps(port));
    // From the second reply's send to after the last reply's read: two per reply, and at most
    // one more for the first reply's read.
    EXPECT_LE(port.WatcherWakeups() - before, 2u * (kReplies - 1) + 1);
}

TEST_F(SerialPortTest, InputLeftAfterAPartialReadIsReportedAgain) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send(Pattern(30)));
    ASSERT_TRUE(sink.WaitForEvents(EV_RXCHAR));
    ASSERT_TRUE(WaitQueued(port.Handle(), 30));
    std::uint8_t buffer[10];
    std::size_t count = 0;
    // Ten of the thirty bytes are taken, and twenty stay queued.
    ASSERT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    ASSERT_EQ(count, 10u);
    // A reader that takes a piece and waits for the next notification is not left waiting.
    EXPECT_TRUE(sink.WaitUntil([](const std::vector<Notification>& all) {
        return all.size() >= 2 && (all.back().Events() & EV_RXCHAR);
    }));
}

TEST_F(SerialPortTest, MaskedOutInputIsNotReportedAndDoesNotSpin) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    // EV_RXCHAR is left out of the mask, so arrivals must neither be reported nor keep the watcher
    // awake.
    ASSERT_EQ(port.SetEventMask(EV_BREAK | EV_ERR), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send(Pattern(5)));
    // At least one wake-up shows the watcher saw the input; only then is its falling asleep
    // meaningful.
    ASSERT_TRUE(Eventually([&] { return port.WatcherWakeups() >= 1; }));
    ASSERT_TRUE(WaitUntilWatcherSleeps(port)) << "the watcher never sleeps without a time-out";
    EXPECT_TRUE(sink.Posted().empty());
    EXPECT_LE(port.WatcherWakeups(), kFewWakeups);
    std::uint8_t buffer[10];
    std::size_t count = 0;
    // Leaving out EV_RXCHAR changes only reporting; the five bytes wait for the owner.
    ASSERT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 5u) << "the input is still there for the owner";
}

TEST_F(SerialPortTest, CloseReturnsOnlyAfterTheWatcherHasEnded) {
    NotifyingSerialPort port;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // The watcher is held inside the notification for a while; Close must wait it out.
    sink.onPost = [&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    };
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send({1}));
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    // The thread id is taken before Close, since afterwards there is no watcher to ask.
    const int watcher = port.WatcherThreadId();
    EXPECT_EQ(port.Close(), ERROR_SUCCESS);
    // finished can only be true here if Close waited for the notification the watcher was in.
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(port.IsWatcherRunning());
    EXPECT_FALSE(port.IsOpen());
    // Nothing is posted after Close: the watcher's thread is gone, and input finds no one.
    EXPECT_TRUE(WaitUntilThreadGone(watcher));
    const std::size_t posted = sink.Posted().size();
    pty.Send({2});
    EXPECT_EQ(sink.Posted().size(), posted);
}

TEST_F(SerialPortTest, ReadAfterCloseFindsNothing) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    ASSERT_TRUE(pty.Send({1, 2}));
    ASSERT_TRUE(sink.WaitForEvents(EV_RXCHAR));
    port.Close();
    // A notification still queued at the owner drains nothing.
    std::uint8_t buffer[100];
    std::size_t count = 5;
    // The port is closed, so the read fails with ERROR_INVALID_HANDLE and resets count from 5 to 0
    // even though bytes had been sent.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialPortTest, HangUpIsReportedOnceAndTheWatcherEnds) {
    struct Case {
        const char* name;
        bool unreadInput;  // input already reported and waiting when the device goes
    };
    // Each case needs its own pair, because CloseMaster ends the pair for good.
    for (const Case c : {Case{"idle", false}, Case{"input waiting", true}}) {
        SCOPED_TRACE(c.name);
        PtyPair pair;
        ASSERT_TRUE(pair.Ok());
        NotifyRecorder recorder;
        NotifyingSerialPort port;
        ASSERT_EQ(port.Open(pair.SlavePath().c_str(), &recorder), ERROR_SUCCESS);
        std::size_t before = 0;
        // In the second case one arrival notification is already posted and its bytes are unread,
        // so before counts it and the hang-up must add exactly one more.
        if (c.unreadInput) {
            ASSERT_TRUE(pair.Send({1, 2, 3}));
            ASSERT_TRUE(recorder.WaitForEvents(EV_RXCHAR));
            before = 1;
        }

        pair.CloseMaster();
        // Any notification past before is the hang-up report, posted as EV_ERR with CE_PORT_GONE
        // in the upper half.
        ASSERT_TRUE(recorder.WaitUntil(
            [&](const std::vector<Notification>& all) { return all.size() > before; }));
        ASSERT_TRUE(Eventually([&] { return !port.IsWatcherRunning(); }));
        // Its thread gone, the watcher can tell nothing more.
        ASSERT_TRUE(WaitUntilThreadGone(port.WatcherThreadId()));

        const std::vector<Notification> posted = recorder.Posted();
        ASSERT_EQ(posted.size(), before + 1) << "told once";
        EXPECT_EQ(posted.back().Events(), EV_ERR);
        EXPECT_EQ(posted.back().Errors(), CE_PORT_GONE);
        EXPECT_EQ(posted.back().wParam, EV_ERR | (CE_PORT_GONE << 16));
        // The bound of before plus three covers the arrival, the hang-up and one spare; a watcher
        // looping on the dead descriptor would exceed it.
        EXPECT_LE(port.WatcherWakeups(), before + 3) << "no spinning on the hang-up";

        // The port stays open until closed; reading tells of the hang-up without blocking.
        EXPECT_TRUE(port.IsOpen());
        std::uint8_t buffer[100];
        std::size_t count = 0;
        // The first two reads may still return bytes left from before the hang-up; by the third
        // only the hang-up is left, as EIO with no bytes.
        port.Read(buffer, sizeof buffer, &count);
        port.Read(buffer, sizeof buffer, &count);
        EXPECT_EQ(port.Read(buffer, sizeof buffer, &count), SerialErrorFromErrno(EIO));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(port.Write("x", 1), SerialErrorFromErrno(EIO));
        // Closing after a hang-up succeeds and posts nothing more.
        EXPECT_EQ(port.Close(), ERROR_SUCCESS);
        EXPECT_EQ(recorder.Posted().size(), before + 1);
    }
}

TEST_F(SerialPortTest, BreakFromTheDeviceArrivesWithoutDataBit) {
    NotifyingSerialPort port;
    ASSERT_EQ(port.Open(Device(), &sink), ERROR_SUCCESS);
    serial_icounter_struct counters{};
    // Without the line counters a break cannot be told apart from a zero byte, so the test skips
    // rather than fail.
    if (ioctl(port.Handle(), TIOCGICOUNT, &counters) != 0) {
        GTEST_SKIP() << "this pseudo-terminal keeps no line counters, so a break cannot be seen "
                        "(the break logic is covered with simulated counters below)";
    }
    ASSERT_EQ(tcsendbreak(pty.Master(), 0), 0);
    ASSERT_TRUE(sink.WaitForEvents(EV_BREAK));
    // Every notification that reports the break reports it as CE_BREAK and without EV_RXCHAR, so
    // the break is not mistaken for a received character.
    for (const Notification& n : sink.Posted()) {
        if (n.Events() & EV_BREAK) {
            EXPECT_EQ(n.Events() & EV_RXCHAR, 0u);
            EXPECT_NE(n.Errors() & CE_BREAK, 0u);
        }
    }
}

// A port whose driver counters the test sets, standing in for a UART.
class CountedPort : public NotifyingSerialPort {
public:
    // The watcher thread calls this class's ReadLineCounters; closing here stops it while the
    // counters and the override still exist, before the base part is all that is left.
    ~CountedPort() override { Close(); }  // the watcher calls ReadLineCounters of this class

    // Atomic because the test thread raises the counters while the watcher thread reads them.
    std::atomic<std::uint32_t> rx{0}, brk{0}, frame{0}, parity{0}, overrun{0}, bufOverrun{0};

protected:
    // Always reports success, so the watcher takes these values as the driver's current counters.
    bool ReadLineCounters(LineCounters* c) override {
        c->rx = rx;
        c->brk = brk;
        c->frame = frame;
        c->parity = parity;
        c->overrun = overrun;
        c->bufOverrun = bufOverrun;
        return true;
    }
};

TEST_F(SerialPortTest, LineEventsFromTheDriverCounters) {
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::uint32_t rx, brk, frame, parity, overrun, bufOverrun;
        Bytes bytes;  // what the "UART" delivers with the counted events
        std::uint32_t events;
        std::uint32_t errors;
    };
    // Each row gives the mask, the counter increases, the bytes sent with them, and the event and
    // error bits of the first notification; error bits are reported even when the mask leaves out
    // EV_ERR or EV_BREAK.
    const Case cases[] = {
        {"break counted as a character",
         kDefaultEventMask,
         1,
         1,
         0,
         0,
         0,
         0,
         {0},
         EV_BREAK,
         CE_BREAK},
        {"break not counted as a character",
         kDefaultEventMask,
         0,
         1,
         0,
         0,
         0,
         0,
         {0},
         EV_BREAK,
         CE_BREAK},
        {"data after a break",
         kDefaultEventMask,
         3,
         1,
         0,
         0,
         0,
         0,
         {0, 'a', 'b'},
         EV_BREAK | EV_RXCHAR,
         CE_BREAK},
        {"framing error",
         kDefaultEventMask,
         2,
         0,
         1,
         0,
         0,
         0,
         {'x', 'y'},
         EV_ERR | EV_RXCHAR,
         CE_FRAME},
        {"parity error",
         kDefaultEventMask,
         1,
         0,
         0,
         1,
         0,
         0,
         {'p'},
         EV_ERR | EV_RXCHAR,
         CE_RXPARITY},
        {"overrun", kDefaultEventMask, 5, 0, 0, 0, 2, 0, {'o'}, EV_ERR | EV_RXCHAR, CE_OVERRUN},
        {"buffer overflow",
         kDefaultEventMask,
         5,
         0,
         0,
         0,
         0,
         1,
         {'b'},
         EV_ERR | EV_RXCHAR,
         CE_RXOVER},
        {"several errors at once",
         kDefaultEventMask,
         4,
         0,
         1,
         1,
         1,
         0,
         {'s'},
         EV_ERR | EV_RXCHAR,
         CE_FRAME | CE_RXPARITY | CE_OVERRUN},
        {"errors outside the mask still ride along",
         EV_RXCHAR,
         1,
         0,
         1,
         0,
         0,
         0,
         {'m'},
         EV_RXCHAR,
         CE_FRAME},
        {"break outside the mask",
         EV_RXCHAR | EV_ERR,
         4,
         1,
         0,
         0,
         0,
         0,
         {0, 'c'},
         EV_RXCHAR,
         CE_BREAK},
    };
    // Each case gets a fresh pair and port so counters and notifications from one case cannot leak
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pair;
        ASSERT_TRUE(pair.Ok());
        NotifyRecorder recorder;
        CountedPort port;
        ASSERT_EQ(port.Open(pair.SlavePath().c_str(), &recorder), ERROR_SUCCESS);
        ASSERT_EQ(port.SetEventMask(c.mask), ERROR_SUCCESS);
        // Counters are raised before the bytes are sent, so the arrival that wakes the watcher
        // already finds them changed.
        port.rx += c.rx;
        port.brk += c.brk;
        port.frame += c.frame;
        port.parity += c.parity;
        port.overrun += c.overrun;
        port.bufOverrun += c.bufOverrun;
        ASSERT_TRUE(pair.Send(c.bytes));
        ASSERT_TRUE(recorder.WaitUntil([](const auto& all) { return !all.empty(); }));
        const Notification first = recorder.Posted().front();
        EXPECT_EQ(first.Events(), c.events);
        EXPECT_EQ(first.Errors(), c.errors);
        // Whatever came with the events is still announced as data.
        if (!(c.events & EV_RXCHAR) && (c.mask & EV_RXCHAR)) {
            EXPECT_TRUE(recorder.WaitForEvents(EV_RXCHAR));
        }
        // Errors are reported once, not again with the next arrival.
        std::uint8_t buffer[16];
        ASSERT_TRUE(WaitQueued(port.Handle(), static_cast<int>(c.bytes.size())));
        // Reading empties the port, so the single byte sent next is a fresh arrival.
        port.Read(buffer, sizeof buffer);
        recorder.Clear();
        ASSERT_TRUE(pair.Send({'n'}));
        ASSERT_TRUE(recorder.WaitForEvents(EV_RXCHAR));
        // The new arrival's word holds only EV_RXCHAR, limited to the mask, and no error bits:
        // each counted error is reported once.
        EXPECT_EQ(recorder.Posted().back().wParam, EV_RXCHAR & c.mask);
        port.Close();
    }
}

TEST(RegisteredMessageTest, SameNameSameNumberInTheRegisteredRange) {
    // The list includes the empty name and two names that differ only in their last letter.
    const char* names[] = {"CSerialWnd_DefaultComMsg", "", "a", "b", "ZuzavadI", "ZuzavadJ"};
    std::vector<unsigned> numbers;
    for (const char* name : names) {
        const unsigned n = RegisteredMessage(name);
        EXPECT_GE(n, 0xC000u) << name;
        EXPECT_LE(n, 0xFFFFu) << name;
        // Registering the same text again, through a new string, gives the same number, so the
        // number depends on the characters and not on the pointer.
        EXPECT_EQ(RegisteredMessage(std::string(name).c_str()), n) << name;
        numbers.push_back(n);
    }
    // Every pair of names must get different numbers.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        for (std::size_t j = i + 1; j < numbers.size(); ++j) {
            EXPECT_NE(numbers[i], numbers[j]) << names[i] << " / " << names[j];
        }
    }
    // The default message is just the registered number of that fixed name; the check after it
    // pins that number to a fixed value.
    EXPECT_EQ(NotifyingSerialPort::DefaultComMsg(), RegisteredMessage("CSerialWnd_DefaultComMsg"));
    // The number is part of what processes agree on: it must not change between builds.
    EXPECT_EQ(NotifyingSerialPort::DefaultComMsg(), 0xDC4Du);
}

}  // namespace
}  // namespace zuz
