/*
 * Tells whether a channel count is one of the allowed counts, by linear search.
 */
#include "core/line_choices.h"

#include <algorithm>
#include <iterator>

namespace zuz {

bool IsValidChannelCount(unsigned count) {
    return std::find(std::begin(kChannelCounts), std::end(kChannelCounts), count) !=
           std::end(kChannelCounts);
}

}  // namespace zuz
