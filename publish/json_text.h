// The two pieces of JSON our payloads need, written by hand: a quoted string and a number
// taken from a value text exactly as the panel shows it (no binary rounding on the way).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuz::publish {

// `text` (UTF-8) as a JSON string with its quotes: '"', '\\' and control characters escaped;
// a byte sequence that is not valid UTF-8 becomes U+FFFD, so the payload always parses.
std::string JsonString(std::string_view text);

// A panel's value text ("0012.3456", "-04.5678", "00123") as a JSON number ("12.3456",
// "-4.5678", "123"); nothing for a text that is not a number ("OVLD", "----").
std::optional<std::string> JsonNumberFromValueText(std::string_view text);

}  // namespace zuz::publish
