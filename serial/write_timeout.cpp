/*
 * Computes a request's write limit: twice its rounded-up line time at ten bits a byte, plus the
 * margin, capped at 60 seconds.
 */
#include "serial/write_timeout.h"

namespace zuz {

long RequestWriteTimeoutMs(std::size_t bytes, long baudRate) {
    const long long rate = baudRate > 0 ? baudRate : 9600;
    const long long bits = static_cast<long long>(bytes) * 10;
    const long long lineMs = (bits * 1000 + rate - 1) / rate;  // rounded up
    const long long ms = 2 * lineMs + kWriteMarginMs;
    return ms > 60000 ? 60000 : static_cast<long>(ms);
}

}  // namespace zuz
