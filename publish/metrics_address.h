// Where the Prometheus endpoint listens: "PORT" (loopback, 127.0.0.1), "ADDRESS:PORT" with a
// numeric IPv4 address, or "[ADDRESS]:PORT" with a numeric IPv6 one. Numbers only: a name would
// be looked up once, at a time nobody chose, and "localhost" may resolve to either family.
#pragma once

#include <string>

#include "cmdline/command_line.h"

namespace zuz::publish {

// The address the endpoint binds when only a port is given: scrapes from elsewhere need the
// address said on purpose.
inline constexpr const char* kDefaultMetricsHost = "127.0.0.1";

// `text` as the endpoint's bind address ("127.0.0.1:9464", "[::1]:9464") into `bindAddress`, or
// a few words on what is wrong with it (and `bindAddress` is unchanged).
cmdline::Problem ParseMetricsAddress(const std::string& text, std::string& bindAddress);

}  // namespace zuz::publish
