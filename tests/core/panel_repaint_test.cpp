// The panels of a monitor polling a full bus: each reply asks for one repaint of its panel.
#include <gtest/gtest.h>

#include <array>

#include "test_host.h"

namespace zuz::test {
namespace {

class CountingView : public IPanelView {
public:
    void Repaint() override { ++repaints; }
    int repaints = 0;
};

// Counts the replies the core has applied, by channel.
class CountingHost : public TestHost {
public:
    void OnChannelEvent(const ChannelEvent& event) override {
        if (event.kind == ChannelEventKind::Identity || IsReading(event.kind))
            ++updates.at(event.channel);
    }
    std::array<int, kMaxChannels> updates{};
};

// Twenty instruments, half answering long and half short: finding them and ten poll rotations
// give each panel exactly as many repaints as replies reached its channel (the scan's probe
// reply included), not one per field that a reply sets.
TEST(PanelRepaint, OneRepaintPerReplyForABurstOnTwentyPanels) {
    CountingHost h;
    h.core.SetBusSettings({20, false});
    for (std::uint8_t a = 1; a <= 20; ++a)
        h.bus.instruments[a] = {.serial = a,
                                .range = std::uint8_t(a % 2 ? 0xC2 : 0xC4),
                                .flags = 0x03,
                                .shortReply = a % 2 == 0,
                                .value = a * 100};
    std::array<CountingView, kMaxChannels> views;
    for (unsigned i = 0; i < kMaxChannels; ++i) h.core.Channels()[i].AttachView(&views[i]);

    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));
    h.Run(21 * 50 + 10 * 20 * 50);

    int replies = 0;
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        EXPECT_EQ(views[i].repaints, h.updates[i]) << "channel " << i;
        replies += h.updates[i];
    }
    EXPECT_GE(replies, 20 + 9 * 20);  // the probe replies and at least nine rotations
    EXPECT_EQ(h.core.Channels()[19].ValueText(), "200.0");
}

}  // namespace
}  // namespace zuz::test
