/*
 * Turns text into a quoted JSON string and a panel's value text into a JSON number, by string
 * edits alone. JsonString copies ASCII bytes with JSON's escapes; at each non-ASCII byte it asks
 * Utf8SequenceLength whether a valid sequence starts there, copies a valid one whole, and replaces
 * any other single byte with U+FFFD before moving on. JsonNumberFromValueText splits off the sign,
 * checks the whole and fraction parts for digits, strips leading zeros and drops the sign of a
 * zero.
 */
#include "publish/json_text.h"

#include <cstdint>
#include <cstdio>

namespace zuz::publish {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length;
    std::uint32_t min;
    // Leads 0xC0, 0xC1 and above 0xF4 are left out: they could only start overlong forms or code
    // points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    // Keeps the lead's payload bits: for length 3 the mask is 0xFF >> 4 = 0x0F.
    std::uint32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), UTF-16 surrogates and anything
    // past U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = std::uint8_t(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        out += escape;
                    } else {
                        out += char(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // One bad byte gives one U+FFFD; the next byte is tried again as a lead, so a stray
            // run of continuation bytes yields one replacement each.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> JsonNumberFromValueText(std::string_view text) {
    std::string out;
    // A '+' is dropped, a '-' kept in front of the digits.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') out += '-';
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    const auto allDigits = [](std::string_view s) {
        return s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Rejects ".5" (no whole digits) and any letter, so "OVLD" and "----" give nothing.
    if (whole.empty() || !allDigits(whole) || !allDigits(fraction)) return std::nullopt;
    // "12." has a dot but no fraction digits, which JSON does not allow.
    if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    out += whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    // Only a text of zeros and a dot after the minus counts: "-0.0000" loses its sign, "-0.5"
    // keeps it.
    if (out.starts_with("-0") && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);  // "-0.0000": a minus zero means nothing to a consumer
    return out;
}

}  // namespace zuz::publish
