/*
 * Checks a --metrics text as a port alone or as a numeric host and a port, writing the bind
 * address only when the whole text passes. The last colon splits off the port, so a bracketed IPv6
 * address keeps its own colons in the host.
 */
#include "publish/metrics_address.h"

#include <arpa/inet.h>

#include <string_view>

namespace zuz::publish {
namespace {

// 1 … 65535 in plain decimal digits.
bool IsPort(std::string_view text) {
    // At most five digits keeps std::stoul from throwing; "0" and "65536" pass this and fail the
    // range check.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    const unsigned long value = std::stoul(std::string(text));
    return value >= 1 && value <= 65535;
}

}  // namespace

cmdline::Problem ParseMetricsAddress(const std::string& text, std::string& bindAddress) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!IsPort(text)) return "is not PORT, ADDRESS:PORT or [IPV6]:PORT (PORT 1 to 65535)";
        bindAddress = std::string(kDefaultMetricsHost) + ":" + text;
        return std::nullopt;
    }
    const std::string host = text.substr(0, colon);
    if (!IsPort(std::string_view(text).substr(colon + 1)))
        return "has no port from 1 to 65535 after its last ':'";
    unsigned char bytes[16];
    // "[]" is too short to count as brackets and then fails as an IPv4 address; "::1:9464" without
    // brackets fails the same way.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), bytes) != 1)
            return "has no IPv6 address in its brackets";
    } else if (inet_pton(AF_INET, host.c_str(), bytes) != 1) {
        return "has no numeric IPv4 address (a.b.c.d) or [IPv6] address before the port";
    }
    bindAddress = text;
    return std::nullopt;
}

}  // namespace zuz::publish
