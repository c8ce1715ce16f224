#include "protocol/read_reply_names.h"

#include "protocol/bus_cycle.h"

namespace zuz {

int ReadReplyNames::ChannelOf(std::uint8_t named, int last,
                              std::span<const std::uint8_t> addresses) {
    if (last < 0 || unsigned(last) >= addresses.size()) return last;
    // Bus addresses are 1 to 100; 0 or anything above names no instrument.
    const bool aName = named >= 1 && named <= kHighestBusAddress;
    if (aName && addresses[unsigned(last)] == named) {
        if (matches_ < kMatchesToTrust && ++matches_ == kMatchesToTrust) trusted_ = true;
        return last;
    }
    if (trusted_ && aName) {
        for (unsigned i = 0; i < addresses.size(); ++i) {
            if (addresses[i] == named) {
                ++redirected_;
                return int(i);
            }
        }
    }
    Forget();
    return last;
}

}  // namespace zuz
