#include "publish/broker_url.h"

#include <string_view>

namespace zuz::publish {

cmdline::Problem ParseBrokerUrl(const std::string& url, BrokerAddress& parsed) {
    BrokerAddress address;
    std::string_view rest = url;
    if (rest.starts_with("mqtts://")) {
        address.tls = true;
        address.port = 8883;
        rest.remove_prefix(8);
    } else if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.find("://") != std::string_view::npos) {
        return "is not an mqtt:// or mqtts:// address";
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos)
        return "holds a user name or password; give them in an auth file or the "
               "environment";
    if (rest.find_first_of("/?# ") != std::string_view::npos)
        return "has a path or blank; give only host and port";
    std::string_view portText;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return "has an unclosed '['";
        address.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return "has something after ']'";
            portText = rest.substr(1);
            if (portText.empty()) return "has no port after ':'";
        }
    } else {
        const std::size_t colon = rest.rfind(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) return "has no port after ':'";
        }
    }
    if (address.host.empty()) return "has no host";
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return "has a port that is not a number from 1 to 65535";
        const int port = std::stoi(std::string(portText));
        if (port < 1 || port > 65535) return "has a port that is not a number from 1 to 65535";
        address.port = port;
    }
    parsed = std::move(address);
    return {};
}

std::string UrlWithoutPassword(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The last '@': a password may hold one of its own, unencoded.
    const std::size_t at = url.rfind('@');
    if (at == std::string::npos || at < start) return url;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) return url;  // a user name alone
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace zuz::publish
