// Where the broker is: "mqtt://host[:port]" (plain, port 1883) or "mqtts://host[:port]" (TLS,
// port 8883). A bare "host[:port]" means mqtt://. IPv6 hosts go in brackets: "mqtt://[::1]:1883".
#pragma once

#include <string>

#include "cmdline/command_line.h"

namespace zuz::publish {

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;

    bool operator==(const BrokerAddress&) const = default;
};

// The address into `address`, or a few words on what is wrong with `url` (and `address` is
// unchanged). An address may not carry a user name or password ("mqtt://user:secret@host"):
// they come from a file or the environment.
cmdline::Problem ParseBrokerUrl(const std::string& url, BrokerAddress& address);

// `url` as it may be shown in a refusal: a password in it ("user:secret@") becomes "***", so
// that no message, log or status line repeats it.
std::string UrlWithoutPassword(const std::string& url);

}  // namespace zuz::publish
