// Drives the monitoring core the way a noisy bus and the timers would: the first bytes choose the
// channel count and the finding mode, then each op is "bytes arrive", "a well-formed frame
// arrives", "a timer fires", "connect/disconnect", a notification without the received-data
// bit, "the port is lost" or "a reopening try" (that succeeds or not). After every op the core is
// compared with a small independent model of the frame receiver and of reply crediting, and the
// counters must stay inside their tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/monitor_core.h"
#include "fuzz_check.h"
#include "protocol/frame.h"
#include "test_host.h"
#include "tests/support/core_test_access.h"

namespace {

using zuz::test::TestHost;

struct Update {
    unsigned channel;
    zuz::ChannelEventKind kind;
    std::uint8_t flags, range;
    std::uint32_t serial;
    std::int32_t value32;
    std::int16_t value16;
    bool operator==(const Update&) const = default;
};

class FuzzHost : public TestHost {
public:
    // The replies applied (stale channels and the end of a connection are not replies).
    void OnChannelEvent(const zuz::ChannelEvent& event) override {
        const unsigned channel = event.channel;
        CHECK(channel < zuz::kMaxChannels);
        if (event.kind != zuz::ChannelEventKind::Identity && !zuz::IsReading(event.kind)) return;
        const zuz::ChannelReading& c = core.Channels()[channel];
        updates.push_back({channel, event.kind, c.Flags(), c.RangeCode(), c.SerialNo(), c.Value32(),
                           c.Value16()});
    }
    std::vector<Update> updates;
};

// The receiver and the crediting as the monitor's protocol describes them, written separately
// from the code under test. Frames longer than the 8-bit count can number (L 254, 255) are
// dropped at their length byte, as the receiver chooses to. On top of the plain crediting:
// - scan mode: a probe reply from an address already in the table takes no channel;
// - fixed mode, and the probing again of the known addresses after a lost port came back: a
//   probe reply goes to the channel addressed last if that channel has its address, else to
//   the first channel in use that has it, else to the channel addressed last;
// - read replies while finding (a scan, fixed probing, or the probing again of the known
//   addresses) go to no channel;
// - a long reading credited to the channel addressed last that does not name that channel's
//   instrument is dropped when the channel before it in the rotation (another one) still
//   awaits an answer, is not stale, and has exactly the reply's flags and range, which the
//   channel addressed last has not;
// - read replies name an instrument at offset 5: after 4 in a row (since the connection began)
//   named the one asked, a read reply naming another channel's instrument goes to that channel,
//   and one naming no channel in use (or 0, or above 100) starts the count again;
// - a tick reads what waits in the port before its request goes out.
struct Model {
    std::array<std::uint8_t, 512> buf{};
    std::uint8_t count = 0;
    bool header = false, inFrame = false;
    // Crediting state, copied from the core before each op.
    std::uint8_t rotation = 0, found = 0;
    bool fixed = false;
    bool finding = false;
    std::array<std::uint8_t, 20> table{};
    std::array<bool, 20> awaiting{}, stale{};
    std::vector<Update> expected;
    std::array<Update, 20> last{};  // what each channel holds, for fields a reply leaves alone
    unsigned nameMatches = 0;       // forgotten when a connection begins
    bool namesTrusted = false;

    // The channel of a read reply credited to `last` by the plain rule.
    int ReadChannel(int last) {
        const unsigned inUse = std::min<unsigned>(found, 20);
        if (last < 0 || unsigned(last) >= inUse) return last;
        const std::uint8_t named = buf[3];  // frame offset 5
        const bool aName = named >= 1 && named <= 100;
        if (aName && table[unsigned(last)] == named) {
            if (nameMatches < 4 && ++nameMatches == 4) namesTrusted = true;
            return last;
        }
        if (namesTrusted && aName)
            for (unsigned i = 0; i < inUse; ++i)
                if (table[i] == named) return int(i);
        nameMatches = 0;
        namesTrusted = false;
        return last;
    }

    // The long reading in buf, credited to `ch`, is the late answer of the channel before it.
    bool LateAnswerOfPrevious(int ch, int credited) const {
        const unsigned inUse = std::min<unsigned>(found, 20);
        if (ch != credited || inUse < 2 || unsigned(ch) >= inUse) return false;
        const std::uint8_t named = buf[3];
        if (named >= 1 && named <= 100 && named == table[unsigned(ch)]) return false;
        const unsigned before = (unsigned(ch) + inUse - 1) % inUse;
        if (!awaiting[before] || stale[before]) return false;
        auto carries = [&](unsigned c) {
            return last[c].flags == buf[5] && last[c].range == buf[4];
        };
        return carries(before) && !carries(unsigned(ch));
    }

    void Reset() {
        buf.fill(0);
        count = 0;
        header = inFrame = false;
    }
    std::uint32_t Le32(unsigned off) const {
        return std::uint32_t(buf[off - 2]) | std::uint32_t(buf[off - 1]) << 8 |
               std::uint32_t(buf[off]) << 16 | std::uint32_t(buf[off + 1]) << 24;
    }
    void Dispatch() {
        const std::uint8_t cmd = buf[1];
        const int credited = (rotation == 0 || rotation > 20) ? -1 : rotation - 1;
        int ch = -1;
        if (cmd == zuz::CMD_READ_REPLY && !finding) {
            ch = ReadChannel(credited);
            if (ch >= 0 && LateAnswerOfPrevious(ch, credited)) ch = -1;
        } else if (cmd == zuz::CMD_READ_REPLY_SHORT && !finding) {
            ch = ReadChannel(credited);
        } else if (cmd == zuz::CMD_PROBE_REPLY) {
            const std::uint8_t address = buf[3];
            bool known = false;
            int first = -1;
            for (unsigned i = 0; i < found && i < 20; ++i) {
                if (table[i] == address) {
                    known = true;
                    if (first < 0) first = int(i);
                }
            }
            if (fixed) {
                ch = (credited >= 0 && table[credited] == address) ? credited
                     : first >= 0                                  ? first
                                                                   : credited;
            } else if (!known && found < 20) {
                ch = found;
                table[found] = address;
                ++found;
            }
        }
        if (ch >= 0) {
            Update u = last[ch];
            u.channel = unsigned(ch);
            // A reading of the overload mark is an overload, whatever its form.
            if (cmd == zuz::CMD_READ_REPLY) {
                u.flags = buf[5], u.range = buf[4], u.value32 = std::int32_t(Le32(8));
                u.kind = u.value32 == zuz::ChannelReading::kOverload32
                             ? zuz::ChannelEventKind::Overload
                             : zuz::ChannelEventKind::Value;
            } else if (cmd == zuz::CMD_PROBE_REPLY) {
                u.flags = buf[5], u.range = buf[4], u.serial = Le32(8);
                u.kind = zuz::ChannelEventKind::Identity;
            } else {
                u.value16 = std::int16_t(buf[4] | buf[5] << 8);
                u.kind = u.value16 == zuz::ChannelReading::kOverload16
                             ? zuz::ChannelEventKind::Overload
                             : zuz::ChannelEventKind::Value;
            }
            if (cmd != zuz::CMD_PROBE_REPLY) awaiting[ch] = stale[ch] = false;
            expected.push_back(u);
            last[ch] = u;
        }
        Reset();
    }
    void Step(std::uint8_t b) {
        if (inFrame) {
            buf[count] = b;
            ++count;
            if (count == 1 && buf[0] > 253) return Reset();
            if (count >= buf[0] + 2) {
                unsigned sum = 0;
                for (unsigned i = 0; i < buf[0]; ++i) sum += buf[i];
                const unsigned stored =
                    buf[std::uint8_t(count - 2)] * 256u + buf[std::uint8_t(count - 1)];
                if ((sum & 0xFFFF) == stored)
                    Dispatch();
                else
                    Reset();
            }
        } else if (b == 0xAA) {
            header = true;
        } else if (b == 0x55 && header) {
            inFrame = true;
            count = 0;
        }
    }
};

class Input {
public:
    Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool Empty() const { return i_ >= n_; }
    std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    std::vector<std::uint8_t> Bytes(std::size_t k) {
        k = std::min(k, n_ - std::min(i_, n_));
        std::vector<std::uint8_t> v(d_ + i_, d_ + i_ + k);
        i_ += k;
        return v;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_, i_ = 0;
};

void CheckAgainstModel(FuzzHost& h, Model& m, bool bytesRead) {
    const zuz::BusCycle& bus = h.core.Bus();
    CHECK(bus.FoundCount() <= zuz::kMaxChannels);
    CHECK(bus.RotationIndex() <= zuz::kMaxChannels);
    CHECK(bus.NextScanAddress() <= zuz::kHighestBusAddress + 1);
    CHECK(h.core.Bus().Receiver().Count() == m.count);
    CHECK(bus.Receiver().HeaderByteSeen() == m.header);
    CHECK(bus.Receiver().InFrame() == m.inFrame);
    CHECK(std::memcmp(bus.Receiver().Buffer().data(), m.buf.data(), m.buf.size()) == 0);
    CHECK(h.updates == m.expected);
    if (bytesRead) {  // other ops change the counters by their own rules
        CHECK(bus.FoundCount() == m.found);
        CHECK(bus.AddressTable() == m.table);
    }
    // Polling in scan mode starts only when something was found, and found never shrinks.
    if (h.loop.TimerRunning(zuz::TIMER_POLL) && !bus.FixedAddressMode())
        CHECK(bus.FoundCount() > 0);
    if (!bus.Connected() || h.core.PortIsLost())
        CHECK(!h.loop.TimerRunning(zuz::TIMER_SCAN) && !h.loop.TimerRunning(zuz::TIMER_POLL));
    // Reopening runs exactly while the port is lost.
    CHECK(h.loop.TimerRunning(zuz::TIMER_RECONNECT) == h.core.PortIsLost());
    // A channel just given a reading is fresh; a lost port leaves every channel in use stale.
    for (const Update& u : h.updates)
        if (u.kind != zuz::ChannelEventKind::Identity) CHECK(!h.core.Channels()[u.channel].Stale());
    if (h.core.PortIsLost())
        for (unsigned i = 0; i < bus.FoundCount() && i < zuz::kMaxChannels; ++i)
            CHECK(h.core.Channels()[i].Stale());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    FuzzHost h;
    Model m;
    const std::uint8_t channelCount =
        zuz::kChannelCounts[in.Byte() % std::size(zuz::kChannelCounts)];
    const bool fixed = in.Byte() & 1;
    h.core.SetBusSettings({channelCount, fixed});
    if (fixed) {
        zuz::BusAddressTable table{};
        for (auto& a : table) a = in.Byte();
        zuz::MonitorCoreTestAccess::Bus(h.core).SetAddressTable(table);
    }
    for (unsigned i = 0; i < zuz::kMaxChannels; ++i) {
        const zuz::ChannelReading& c = h.core.Channels()[i];
        m.last[i] = {i,
                     zuz::ChannelEventKind::Identity,
                     c.Flags(),
                     c.RangeCode(),
                     c.SerialNo(),
                     c.Value32(),
                     c.Value16()};
    }
    std::vector<std::uint8_t> pending;  // bytes in the port that the core has not read yet
    std::size_t lastRequests = 0;
    while (!in.Empty()) {
        m.rotation = h.core.Bus().RotationIndex();
        m.found = h.core.Bus().FoundCount();
        m.fixed = h.core.Bus().FixedAddressMode() || h.core.Bus().Reprobing();
        m.finding = h.core.Bus().Finding();
        m.table = h.core.Bus().AddressTable();
        for (unsigned i = 0; i < zuz::kMaxChannels; ++i) {
            m.awaiting[i] = h.core.Bus().AwaitingReply(i);
            m.stale[i] = h.core.Channels()[i].Stale();
        }
        const bool wasConnected = h.core.Connected();
        const bool wasLost = h.core.PortIsLost();
        std::vector<std::uint8_t> arrived;
        bool notify = false;
        const std::uint8_t op = in.Byte();
        switch (op % 12) {
            case 0:
            case 1:  // raw bytes from the line, with or without a notification
                arrived = in.Bytes(std::size_t(in.Byte() % 130) + 1);
                notify = op % 12 == 0;
                break;
            case 2: {  // a frame with a right checksum
                std::vector<std::uint8_t> body = in.Bytes(std::size_t(in.Byte() % 14) + 2);
                while (body.size() < 2) body.push_back(0);
                if (op & 0x80)
                    body[1] = std::array<std::uint8_t, 4>{0xE2, 0xF5, 0xF6, 0xF4}[(op >> 4) & 3];
                body[0] = std::uint8_t(body.size());
                arrived = zuz::BuildFrame(body);
                notify = true;
                break;
            }
            case 3:
            case 4:
            case 5:
            case 6: {  // some time passes (ticks in it are lost), then a scan or poll tick
                const unsigned id = op % 12 <= 4 ? zuz::TIMER_SCAN : zuz::TIMER_POLL;
                h.loop.Run(in.Byte(), [](unsigned) {});
                if (h.loop.TimerRunning(id)) h.core.OnTimer(id);
                break;
            }
            case 7: {  // a timer the monitor does not own: nothing may change
                const unsigned id = in.Byte();
                if (id != zuz::TIMER_RECORD && id != zuz::TIMER_SCAN && id != zuz::TIMER_POLL &&
                    id != zuz::TIMER_RECONNECT)
                    h.core.OnTimer(id);
                break;
            }
            case 8: {  // line errors without bytes: nothing is read
                const std::uint8_t bits = in.Byte() | 1;
                h.core.OnPortEvent({.lineErrors = {.breakReceived = (bits & 1) != 0,
                                                   .framing = (bits & 2) != 0,
                                                   .parity = (bits & 4) != 0,
                                                   .overrun = (bits & 8) != 0,
                                                   .inputOverflow = (bits & 16) != 0}});
                break;
            }
            case 9:
                h.core.ToggleConnection(zuz::kDefaultBaudRate);
                if (!wasConnected && h.core.Connected()) {  // finding begins, names untrusted
                    m.nameMatches = 0;
                    m.namesTrusted = false;
                }
                break;
            case 10:  // the port hangs up: nothing is read, whatever waits in it
                h.core.OnPortEvent({.gone = zuz::PortGoneReason::HungUp});
                break;
            case 11:  // some time passes, then a reopening try, that fails or not
                h.openError = (in.Byte() & 1) ? 2 : 0;
                h.loop.Run(in.Byte(), [](unsigned) {});
                if (h.loop.TimerRunning(zuz::TIMER_RECONNECT)) h.core.OnTimer(zuz::TIMER_RECONNECT);
                if (wasLost && !h.core.PortIsLost()) {
                    CHECK(h.openError == 0 || !h.core.Connected());
                    if (h.core.Connected()) m.Reset();  // back: a new receiver
                }
                break;
        }
        // A tick that read what waited in the port did so before anything else it did (its
        // request included), with the crediting state from before the op; a read takes all.
        if (h.bus.Pending() != pending.size()) {
            CHECK(op % 12 >= 3 && op % 12 <= 6);
            CHECK(h.bus.Pending() == 0);
            for (std::uint8_t b : pending) m.Step(b);
            pending.clear();
        }
        // A request resets the receiver before it goes out; requests go out only while connected.
        if (h.bus.requests.size() != lastRequests) {
            CHECK(wasConnected);
            CHECK(!h.core.PortIsLost());  // nothing goes to a lost port
            CHECK(h.bus.requests.size() == lastRequests + 1);
            const auto& r = h.bus.requests.back();
            if (r.command == zuz::CMD_PROBE)
                CHECK(r.address >= 1 && r.address <= zuz::kHighestBusAddress);
            if (r.command == zuz::CMD_READ) CHECK(h.core.Bus().RotationIndex() >= 1);
            lastRequests = h.bus.requests.size();
            m.Reset();
        }
        h.bus.Inject(arrived);
        pending.insert(pending.end(), arrived.begin(), arrived.end());
        if (notify) h.core.OnPortEvent(zuz::kBytesArrived);
        // While connected a notification drains the port completely; otherwise (and from a lost
        // port) nothing is read.
        const bool bytesRead = notify && h.core.Connected() && !h.core.PortIsLost();
        if (bytesRead) {
            for (std::uint8_t b : pending) m.Step(b);
            pending.clear();
        }
        CHECK(h.bus.Pending() == pending.size());
        CheckAgainstModel(h, m, bytesRead);
        m.expected.clear();  // compared; keep each op's check short
        h.updates.clear();
    }
    return 0;
}
