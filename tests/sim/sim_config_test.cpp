/*
 * Checks how a bus is loaded from an INI file, from a comma-separated instrument option and from
 * DemoBus, then runs the monitor's core against the simulator. ConfigFileTest gives each test its
 * own temporary directory and removes it afterwards. Error cases check that every message starts
 * with the file path and, where there is one, the line number. SimPort links the two sides: each
 * write from the core goes to BusSimulator::OnBytes, and each reply piece is queued on the fake
 * loop's clock, so a whole scan and many polling rounds run in fast time.
 */
#include "sim/sim_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "protocol/frame.h"
#include "reading/range_table.h"
#include "test_host.h"

namespace zuz::sim {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the buffer then holds the directory it created.
        char pattern[] = "/tmp/zuz-sim-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each call overwrites the same bus.ini, so loop cases reuse one file; binary mode writes the
    // text byte for byte.
    std::string Write(const std::string& text) {
        const std::string path = (dir_ / "bus.ini").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

// The file covers all three kinds of section: the word after "instrument" becomes the name, serial
// is hex without a prefix, range is given as text, and delay_ms and late_ms may be fractional
// milliseconds.
constexpr const char* kGood = R"([bus]
seed = 9
baud = 9600

[faults]
split = 0.25
late_ms = 90

; a comment
[instrument one]
address = 7
serial = 00ABCDEF
range = 20mV
flags = 0x01
form = short
delay_ms = 1.5
reading = list 1 2 3
overload = 10 1
)";

TEST_F(ConfigFileTest, AGoodFileGivesItsBus) {
    BusConfig bus;
    const cmdline::Problem error = LoadBusConfig(Write(kGood), bus);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(bus.seed, 9u);
    EXPECT_EQ(bus.baud, 9600u);
    EXPECT_EQ(bus.faults.split, 0.25);
    // late_ms 90 becomes 90000 µs, as delay_ms 1.5 becomes 1500.
    EXPECT_EQ(bus.faultShape.lateUs, 90'000);
    ASSERT_EQ(bus.instruments.size(), 1u);
    const InstrumentConfig& in = bus.instruments[0];
    EXPECT_EQ(in.name, "one");
    EXPECT_EQ(in.address, 7);
    EXPECT_EQ(in.serial, 0x00ABCDEFu);
    // The range text "20mV" loads as code 0xC3.
    EXPECT_EQ(in.range, 0xC3);
    EXPECT_EQ(in.flags, 0x01);
    EXPECT_EQ(in.form, ReplyForm::Short);
    EXPECT_EQ(in.responseDelayUs, 1500);
    EXPECT_EQ(ReadingPatternText(in.reading), "list 1 2 3");
    EXPECT_EQ(in.overload.every, 10u);
}

TEST_F(ConfigFileTest, ErrorsNameTheFileTheLineAndTheProblem) {
    struct Case {
        const char* name;
        const char* text;
        int line;  // 0: no line
        const char* problem;
    };
    const Case cases[] = {
        {"malformed line", "[instrument a]\naddress = 1\nthis is not ini\n", 3, "not a [section]"},
        {"unknown section", "[instrument a]\naddress = 1\n[meters]\nx = 1\n", 4,
         "unknown section [meters]"},
        {"key before section", "address = 1\n", 1, "before any [section]"},
        {"unknown instrument key", "[instrument a]\naddress = 1\nadress = 2\n", 3,
         "unknown instrument key 'adress'"},
        {"address out of range", "[instrument a]\naddress = 256\n", 2, "not a bus address"},
        {"address zero", "[instrument a]\naddress = 0\n", 2, "not a bus address"},
        {"serial not hex", "[instrument a]\naddress = 1\nserial = 12G4\n", 3, "hex digits"},
        {"serial too long", "[instrument a]\naddress = 1\nserial = 123456789\n", 3, "hex digits"},
        {"unknown range text", "[instrument a]\naddress = 1\nrange = 3V\n", 3, "range '3V'"},
        {"bad form", "[instrument a]\naddress = 1\nform = medium\n", 3, "not long, short or mixed"},
        {"bad reading", "[instrument a]\naddress = 1\n\nreading = ramp 0 10 0\n", 4, "non-zero"},
        {"bad overload", "[instrument a]\naddress = 1\noverload = 2 5\n", 3, "LENGTH <= EVERY"},
        {"rate above one", "[faults]\nsplit = 1.5\n[instrument a]\naddress = 1\n", 2,
         "not a rate 0..1"},
        {"unknown fault", "[faults]\nnoise = 0.1\n", 2, "unknown fault key"},
        {"bad baud", "[bus]\nbaud = fast\n", 2, "not a baud rate"},
        {"key twice", "[instrument a]\naddress = 1\nAddress = 2\n", 3, "given twice"},
        {"no address", "[instrument a]\nrange = 0xC1\n\n[instrument b]\naddress = 2\n", 2,
         "has no address"},
        {"address taken",
         "[instrument a]\naddress = 5\n[instrument b]\nform = short\naddress = 5\n", 5,
         "already taken by [instrument a]"},
        {"no instrument", "[bus]\nseed = 1\n", 0, "no [instrument NAME] section"},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.text);
        BusConfig bus;
        const std::string error = LoadBusConfig(path, bus).value_or("");
        EXPECT_NE(error, "") << c.name;
        // Expected start: "PATH:LINE: ", or just "PATH: " when line is 0.
        const std::string prefix =
            path + (c.line ? ":" + std::to_string(c.line) : std::string()) + ": ";
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.name << ": " << error;
    }
    BusConfig bus;
    // A file that cannot be read gets a path-only prefix followed by "cannot read".
    const std::string error = LoadBusConfig((dir_ / "missing.ini").string(), bus).value_or("");
    EXPECT_NE(error, "");
    EXPECT_EQ(error.rfind((dir_ / "missing.ini").string() + ": cannot read", 0), 0u) << error;
}

TEST_F(ConfigFileTest, DemoBusWrittenAsAFileReadsBackTheSame) {
    BusConfig demo = DemoBus();
    // The edited names test the text form's handling of names: a ']' comes back as '_', and an
    // empty name comes back as "1".
    demo.instruments[0].name = "odd]name";
    demo.instruments[1].name = "";
    demo.instruments[2].form = ReplyForm::Mixed;
    demo.faults = {0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
    demo.seed = 77;
    BusConfig again;
    const cmdline::Problem error = LoadBusConfig(Write(BusConfigText(demo)), again);
    ASSERT_FALSE(error) << *error;
    // The second text must equal the first, so writing and loading lose nothing that the text form
    // carries.
    EXPECT_EQ(BusConfigText(again), BusConfigText(demo));
    EXPECT_EQ(again.instruments[0].name, "odd_name");
    EXPECT_EQ(again.instruments[1].name, "1");
    ASSERT_EQ(again.instruments.size(), demo.instruments.size());
    for (std::size_t i = 0; i < demo.instruments.size(); ++i) {
        EXPECT_EQ(again.instruments[i].range, demo.instruments[i].range) << i;
        EXPECT_EQ(again.instruments[i].serial, demo.instruments[i].serial) << i;
        EXPECT_EQ(again.instruments[i].form, demo.instruments[i].form) << i;
    }
}

TEST(SimConfig, TheSampleFileLoads) {
    // ZUZ_SOURCE_DIR comes from the build and points at the source tree holding the sample file.
    const std::string path = std::string(ZUZ_SOURCE_DIR) + "/sim/examples/bus.ini";
    BusConfig bus;
    const cmdline::Problem error = LoadBusConfig(path, bus);
    ASSERT_FALSE(error) << *error;
    EXPECT_GE(bus.instruments.size(), 2u);
    // CheckBus returns an empty Problem for a bus it accepts.
    EXPECT_EQ(CheckBus(bus), cmdline::Problem());
}

TEST(SimConfig, InstrumentOption) {
    InstrumentConfig in;
    cmdline::Problem problem = ParseInstrumentOption(
        "address=21, range=0x6E ,form=short,reading=walk 25 1 18 35,name=oven", in);
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(in.address, 21);
    EXPECT_EQ(in.range, 0x6E);
    EXPECT_EQ(in.form, ReplyForm::Short);
    EXPECT_EQ(in.name, "oven");
    EXPECT_EQ(ReadingPatternText(in.reading), "walk 25 1 18 35");
    InstrumentConfig mixed;
    problem = ParseInstrumentOption("address=7,form=mixed", mixed);
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(mixed.form, ReplyForm::Mixed);

    struct Bad {
        const char* text;
        const char* problem;
    };
    // Refusals: no address, a key repeated, an item without '=', flags beyond a byte, and an
    // unknown key.
    const Bad bad[] = {
        {"range=0xC1", "needs address"},
        {"address=1,address=2", "given twice"},
        {"address=1,flags", "not key=value"},
        {"address=1,flags=300", "flags '300'"},
        {"address=1,colour=red", "unknown instrument key"},
    };
    for (const auto& b : bad) {
        InstrumentConfig refused;
        const std::string said = ParseInstrumentOption(b.text, refused).value_or("");
        EXPECT_NE(said, "") << b.text;
        EXPECT_NE(said.find(b.problem), std::string::npos) << b.text << " -> " << said;
    }
}

TEST(SimConfig, DemoBusCoversEveryKindOfInstrument) {
    const BusConfig bus = DemoBus();
    ASSERT_EQ(bus.instruments.size(), 8u);
    EXPECT_EQ(CheckBus(bus), cmdline::Problem());
    std::set<std::string> units;
    bool ac = false, dc = false, fineLong = false, fineShort = false, standard = false,
         shortForm = false, longForm = false, overload = false, temperature = false;
    for (const auto& in : bus.instruments) {
        const RangeRow* row = FindRange(in.range);
        ASSERT_NE(row, nullptr) << in.name;
        units.insert(std::string(row->unit));
        temperature |= row->temperature;
        (in.flags & 0x20 ? ac : dc) = true;
        const bool isShort = in.form == ReplyForm::Short;
        (isShort ? shortForm : longForm) = true;
        // The low four flag bits are the resolution: 3 on a long reply or 1 on a short reply
        // counts as fine, and any other value counts as standard.
        const int resolution = in.flags & 0x0F;
        if (!isShort && resolution == 3) fineLong = true;
        if (isShort && resolution == 1) fineShort = true;
        if (resolution != (isShort ? 1 : 3)) standard = true;
        overload |= in.overload.every != 0;
    }
    for (const char* unit : {"V", "mV", "A", "mA", "KHz", "KΩ", "℃"})
        EXPECT_EQ(units.count(unit), 1u) << unit;
    EXPECT_TRUE(ac && dc && fineLong && fineShort && standard && shortForm && longForm &&
                overload && temperature);
}

// The monitor's core against the simulator, both in fast time: an IBytePort that hands each
// request to the simulator and delivers its replies on the fake clock.
class SimPort : public IBytePort {
public:
    SimPort(test::TestHost& host, const BusConfig& config) : host_(host), sim_(config) {}
    // Hands over up to length queued bytes, oldest first, and always reports success, even when
    // nothing is waiting.
    long Read(std::uint8_t* buffer, std::size_t length, std::size_t* count) override {
        const std::size_t n = std::min(length, input_.size());
        std::copy_n(input_.begin(), n, buffer);
        input_.erase(input_.begin(), input_.begin() + n);
        *count = n;
        return 0;
    }
    long Write(const std::uint8_t* data, std::size_t length) override {
        // The fake loop counts milliseconds and the simulator microseconds.
        const std::int64_t nowUs = host_.loop.Elapsed() * 1000;
        for (auto& out : sim_.OnBytes(data, length, nowUs)) {
            // The delay is rounded up to whole milliseconds, so bytes never reach the core before
            // their simulated time; the lambda keeps its own copy of the bytes.
            host_.loop.After((out.atUs - nowUs + 999) / 1000, [this, bytes = out.bytes] {
                input_.insert(input_.end(), bytes.begin(), bytes.end());
                // The core is told about the bytes only after they are queued, so its Read finds
                // them.
                host_.core.OnPortEvent(kBytesArrived);
            });
        }
        return 0;
    }
    BusSimulator& Sim() { return sim_; }

private:
    test::TestHost& host_;
    BusSimulator sim_;
    std::vector<std::uint8_t> input_;
};

TEST(SimWithMonitor, TheMonitorFindsTheDemoBusAndReadsEveryChannel) {
    struct Case {
        const char* name;
        FaultRates faults;
    };
    const Case cases[] = {
        {"clean line", {}},
        // Splits, noise, duplicates and bad checksums cost a reading now and then, never the bus.
        {"faulty line", {0.05, 0.05, 0.2, 0.2, 0.0, 0.1}},
    };
    for (const auto& c : cases) {
        test::TestHost host;
        BusConfig config = DemoBus();
        config.faults = c.faults;
        SimPort port(host, config);
        host.core.SetPort(&port);
        host.core.SetBusSettings({8, false});
        ASSERT_TRUE(host.core.Connect(kDefaultBaudRate));
        // 35 × 50 + 8 × 50 × 20 = 9750 ms on the fake clock.
        host.Run(35 * 50 + 8 * 50 * 20);  // the scan up to address 34, then 20 rotations
        if (c.faults.noReply == 0) {
            EXPECT_EQ(host.core.Bus().FoundCount(), 8) << c.name;
            const std::uint8_t addresses[] = {1, 2, 3, 5, 8, 13, 21, 34};
            for (unsigned i = 0; i < 8; ++i)
                EXPECT_EQ(host.core.Bus().AddressTable()[i], addresses[i]) << i;
        }
        for (unsigned i = 0; i < host.core.Bus().FoundCount(); ++i) {
            const ChannelReading& ch = host.core.Channels()[i];
            // Any shown value must hold a digit or one of the letters O, V, L, D.
            EXPECT_NE(ch.ValueText().find_first_of("0123456789OVLD"), std::string::npos)
                << c.name << " channel " << i << ": " << ch.ValueText();
            char serial[9];
            // Eight upper-case hex digits; channel i is compared with instruments[i], so the demo
            // bus order must match the scan order.
            std::snprintf(serial, sizeof serial, "%08X", config.instruments[i].serial);
            if (c.faults.noReply == 0) {
                EXPECT_EQ(ch.SerialNoText(), serial) << c.name << " channel " << i;
            }
        }
        if (c.faults.noReply == 0) {
            // Channels 6, 3 and 5 are the demo bus's temperature, AC and resistance entries.
            EXPECT_EQ(host.core.Channels()[6].RangeText(), "100℃");
            EXPECT_EQ(host.core.Channels()[6].TypeText(), "TMP");
            EXPECT_EQ(host.core.Channels()[3].TypeText(), "AC");
            EXPECT_EQ(host.core.Channels()[5].UnitText(), "KΩ");
        }
    }
}

}  // namespace
}  // namespace zuz::sim
