// How long the publisher waits between attempts to reach the broker: `first`, then twice as long
// each time, at most `longest`; after a connection that was made, `first` again. Plain data and
// arithmetic, without a clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace zuz::publish {

class RetryDelays {
public:
    using Ms = std::chrono::milliseconds;

    RetryDelays(Ms first, Ms longest) : first_(first), longest_(std::max(first, longest)) {}

    // The wait before the next attempt, and the one after it doubled.
    Ms Next() {
        const Ms now = next_;
        next_ = std::min(next_ * 2, longest_);
        return now;
    }
    // A connection was made: a loss of it is tried again after `first`.
    void Reset() { next_ = first_; }

private:
    Ms first_, longest_;
    Ms next_ = first_;
};

}  // namespace zuz::publish
