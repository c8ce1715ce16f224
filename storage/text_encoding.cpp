/*
 * Tells ASCII, UTF-8 and GB18030 apart and converts between the two encodings through iconv.
 * DetectTextEncoding builds on IsAscii and IsValidUtf8, and CharacterLength steps over one
 * character of either encoding. TextConverter holds one iconv descriptor for its direction, the
 * bytes of a character cut by the end of a Feed, and a flag that drops once anything is replaced.
 * Feed may be called any number of times before Finish, which flushes the tail and resets the
 * descriptor. Gb18030ToUtf8 and Utf8ToGb18030 run one Feed and one Finish, and skip iconv entirely
 * for pure ASCII.
 */
#include "storage/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace zuz {

namespace {

constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";         // U+FFFD
constexpr std::string_view kGb18030Replacement = "\x84\x31\xA4\x37";  // U+FFFD

}  // namespace

bool IsAscii(std::string_view text) {
    for (const unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned lowest;  // smallest code point for this length, to refuse overlong forms
        std::uint32_t code;
        // The lead's high bits give the length and its payload bits; a stray continuation byte
        // (80-BF) or F8-FF falls to the final else.
        if ((c & 0xE0) == 0xC0) {
            length = 2, lowest = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, lowest = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, lowest = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut by the end of the text is refused: E2 82 at the end leaves end - p = 2,
        // less than 3.
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            // Each trail byte must be 10xxxxxx and adds six bits to the code point.
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // C0 80 decodes to 0, under 0x80, so it is overlong; ED A0 80 decodes to 0xD800, a
        // surrogate; F4 90 80 80 decodes to 0x110000, past the limit.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

TextEncoding DetectTextEncoding(std::string_view bytes, EncodingRule rule) {
    // The mark decides before any scan, so it wins even when the bytes after it are not valid
    // UTF-8.
    if (bytes.starts_with(kUtf8Bom)) return TextEncoding::Utf8Bom;
    // Under both rules pure ASCII reads as GB18030, which decodes those bytes the same way;
    // invalid UTF-8 can only be GB18030.
    if (IsAscii(bytes) || !IsValidUtf8(bytes)) return TextEncoding::Gb18030;
    if (rule == EncodingRule::Utf8First) return TextEncoding::Utf8;
    // In well-formed UTF-8 the bytes C2-DF occur only as the lead of a two-byte sequence.
    for (const unsigned char c : bytes)
        if (c >= 0xC2 && c <= 0xDF) return TextEncoding::Gb18030;
    return TextEncoding::Utf8;
}

std::size_t CharacterLength(std::string_view text, TextEncoding encoding) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (encoding == TextEncoding::Gb18030) {
        // Neither 80 nor FF leads a GB18030 sequence, so each counts as a character alone.
        if (lead == 0x80 || lead == 0xFF) return 1;
        // Two bytes: a trail byte 40-7E or 80-FE. Four bytes: digit, lead-range byte, digit.
        if (text.size() >= 2 &&
            ((byte(1) >= 0x40 && byte(1) <= 0x7E) || (byte(1) >= 0x80 && byte(1) <= 0xFE)))
            return 2;
        // 84 31 A4 37 fails the two-byte test because 31 is no trail byte, then passes this test
        // and gives 4.
        if (text.size() >= 4 && byte(1) >= 0x30 && byte(1) <= 0x39 && byte(2) >= 0x81 &&
            byte(2) <= 0xFE && byte(3) >= 0x30 && byte(3) <= 0x39)
            return 4;
        return 1;
    }
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 1;
    // Only a whole, well-formed sequence counts; a lone lead, a cut sequence or a bad trail gives
    // 1, so the caller steps one byte.
    if (length == 1 || text.size() < length || !IsValidUtf8(text.substr(0, length))) return 1;
    return length;
}

TextConverter::TextConverter(Direction direction) : direction_(direction) {
    const bool toUtf8 = direction == Direction::Gb18030ToUtf8;
    iconv_t cd = iconv_open(toUtf8 ? "UTF-8" : "GB18030", toUtf8 ? "GB18030" : "UTF-8");
    // iconv_open signals failure with (iconv_t)-1; storing nullptr sends Convert to its ASCII-only
    // path.
    cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

TextConverter::~TextConverter() {
    if (cd_ != nullptr) iconv_close(static_cast<iconv_t>(cd_));
}

void TextConverter::Feed(std::string_view piece, std::string& out) {
    if (pending_.empty()) {
        Convert(piece, out, false);
    } else {
        // The held bytes go first so the start of this piece completes the cut character; pending_
        // is cleared because Convert may fill it again.
        std::string joined = std::move(pending_);
        pending_.clear();
        joined.append(piece);
        Convert(joined, out, false);
    }
}

void TextConverter::Finish(std::string& out) {
    // final=true turns a held tail into replacements instead of holding it again.
    std::string rest = std::move(pending_);
    pending_.clear();
    Convert(rest, out, true);
    // iconv with null buffers returns the descriptor to its initial state, so a later Feed starts
    // afresh.
    if (cd_ != nullptr) iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
}

void TextConverter::Convert(std::string_view input, std::string& out, bool final) {
    const std::string_view replacement =
        direction_ == Direction::Gb18030ToUtf8 ? kUtf8Replacement : kGb18030Replacement;
    if (cd_ == nullptr) {
        // No converter in this C library: keep ASCII, replace the rest.
        for (const char c : input) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c);
            } else {
                out.append(replacement);
                lossless_ = false;
            }
        }
        return;
    }
    auto cd = static_cast<iconv_t>(cd_);
    // iconv's input parameter is char**, but iconv does not write through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        // Success means all input was consumed and inLeft is 0, so the loop ends.
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;  // buffer full: drain and go on
        if (errno == EINVAL && !final) {
            // A character cut by the end of this piece: keep its bytes for the next one.
            pending_.assign(in, inLeft);
            return;
        }
        // EILSEQ, or an incomplete character at the very end: replace one byte and go on.
        out.append(replacement);
        lossless_ = false;
        // Skipping a single byte lets the next call resynchronise: a final lone 81 yields one
        // replacement and the loop ends.
        ++in;
        --inLeft;
    }
}

std::string Gb18030ToUtf8(std::string_view gb, bool* lossless) {
    if (IsAscii(gb)) {
        // ASCII bytes are the same in both encodings, so they are copied without opening iconv.
        if (lossless != nullptr) *lossless = true;
        return std::string(gb);
    }
    TextConverter converter(TextConverter::Direction::Gb18030ToUtf8);
    std::string out;
    // A two-byte GB18030 character often becomes three UTF-8 bytes, so one and a half times the
    // input is a first guess; append grows past it.
    out.reserve(gb.size() * 3 / 2);
    converter.Feed(gb, out);
    converter.Finish(out);
    if (lossless != nullptr) *lossless = converter.Lossless();
    return out;
}

std::string Utf8ToGb18030(std::string_view utf8, bool* lossless) {
    if (IsAscii(utf8)) {
        if (lossless != nullptr) *lossless = true;
        return std::string(utf8);
    }
    TextConverter converter(TextConverter::Direction::Utf8ToGb18030);
    std::string out;
    // A three-byte UTF-8 character becomes two or four GB18030 bytes, so the input size is only a
    // first guess.
    out.reserve(utf8.size());
    converter.Feed(utf8, out);
    converter.Finish(out);
    if (lossless != nullptr) *lossless = converter.Lossless();
    return out;
}

}  // namespace zuz
