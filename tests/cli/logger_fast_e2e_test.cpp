// Fast polling end to end: zuzavadi-log --poll fast against zuzavadi-sim with every fault of the
// line at once, and the logger stopped now and then for 30-45 ms (SIGSTOP, SIGCONT). Every
// reading must be its own channel's: the title's serial number names the channel's instrument,
// and the title's range, the value and the unit must be that instrument's. Nothing here depends
// on how fast anything is; the run ends once enough readings have been checked.
#include <signal.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "logger_on_sim.h"
#include "reading/channel_reading.h"
#include "sim_instrument.h"

namespace zuz::test {
namespace {

// Four ranges and both reply forms, so that a reading on another channel shows in its value,
// its unit or (a long reply) the title's range.
const Instrument kMeters[] = {
    {1, "20240001", 0xC1, "2V", 0x03, false, 123456},
    {2, "20240002", 0xC3, "20mV", 0x01, true, 12345},
    {3, "20240003", 0xB6, "10A", 0x03, false, -45678},
    {4, "20240004", 0x7F, "100KHz", 0x03, false, 4242},
};

constexpr std::size_t kReadings = 10'000;

class FastPollingEndToEnd : public LoggerOnSimulator {};

TEST_F(FastPollingEndToEnd, EveryReadingIsItsOwnChannelsUnderFaultsAndStops) {
    std::vector<std::string> instruments;
    std::map<std::string, ChannelReading> bySerial;  // the title's serial -> the panel it shows
    for (const Instrument& m : kMeters) {
        instruments.push_back(m.Option() + ",delay_ms=1");
        const ChannelReading panel = m.Panel();
        bySerial.emplace(panel.SerialNoText(), panel);
    }
    StartSim(instruments, "3",
             {"--baud", "115200", "--delayed", "0.01", "--no-reply", "0.01", "--split", "0.03",
              "--garbage", "0.02", "--duplicate", "0.02"});
    ChildProcess logger;
    StartLogger(logger, {"--channels", "4", "--baud", "115200", "--poll", "fast", "--print",
                         "--duration", "600"});

    // A reading: time,channel,title,value,unit.
    const std::regex reading(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},(\d+),([^,]+),([^,]*),(.*))");
    std::map<std::string, std::string> titleOf;  // channel -> its title (the first one seen)
    std::size_t checked = 0, stops = 0;
    std::vector<std::string> wrong;
    while (checked < kReadings) {
        const auto line = logger.ReadLine(60000);
        ASSERT_TRUE(line) << "the logger ended or stalled after " << checked << " readings\n"
                          << logger.Stderr();
        std::smatch m;
        if (!std::regex_match(*line, m, reading)) continue;
        ++checked;
        const std::string channel = m[1], title = m[2], value = m[3], unit = m[4];
        titleOf.emplace(channel, title);
        const auto serial = title.substr(title.rfind('-') + 1);
        const auto it = bySerial.find(serial);
        if (it == bySerial.end() || title != it->second.TitleText() ||
            value != it->second.ValueText() || unit != it->second.UnitText() ||
            titleOf[channel] != title)
            wrong.push_back(*line);
        // Now and then the logger stops for 30-45 ms, as a busy machine stops it.
        if (checked % 500 == 0) {
            logger.Signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + (stops++ * 7) % 16));
            logger.Signal(SIGCONT);
        }
    }
    logger.Signal(SIGTERM);
    ASSERT_EQ(Finish(logger), 0) << stderr_;
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_GE(titleOf.size(), 3u) << "instruments read";
    EXPECT_GE(stops, 19u);

    // --print ends with the bus's figures of the whole run, before the port is let go; every
    // reading checked was a reply credited (a duplicated reply too, so replies may outnumber
    // requests here).
    const std::regex figures(R"(总线统计: 请求 (\d+) 次, 回复 (\d+) 次, .*)");
    const auto said = std::find_if(texts_.begin(), texts_.end(), [&](const std::string& t) {
        return std::regex_match(t, figures);
    });
    ASSERT_NE(said, texts_.end()) << logger.Stdout();
    std::smatch m;
    std::regex_match(*said, m, figures);
    EXPECT_GE(std::stoul(m[2]), kReadings);
    EXPECT_GT(std::stoul(m[1]), 0u);
    EXPECT_NE(std::find(said, texts_.end(), "断开串口成功"), texts_.end());
}

}  // namespace
}  // namespace zuz::test
