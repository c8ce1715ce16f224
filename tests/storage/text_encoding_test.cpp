/*
 * Tests the conversion between UTF-8 and GB18030, both whole texts and texts fed in pieces,
 * together with UTF-8 checking, encoding detection under each of the two rules, and measuring one
 * character. The conversion tests use the lossless flag: it is set to the opposite of the expected
 * answer before each call, so a call that never writes it fails. The stream test feeds the same
 * line at every possible cut, so each character is split at every inner byte once.
 */
#include "storage/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace zuz {
namespace {

// One text in both encodings; name only labels failures through SCOPED_TRACE.
struct Pair {
    const char* name;
    std::string utf8;
    std::string gb;
};

// Characters whose GBK bytes the other tools must see unchanged, and one that GBK lacks.
const Pair kPairs[] = {
    {"ascii", "20V,12.3456,", "20V,12.3456,"},
    {"ohm", "2K\u03A9", "2K\xA6\xB8"},
    {"celsius", "\u2103", "\xA1\xE6"},
    {"furnace", "1\u53F7\u7089", "1\xBA\xC5\xC2\xAF"},
    {"euro_four_byte", "\u20AC", "\xA2\xE3"},
    {"emoji_four_byte", "\U0001F600", "\x94\x39\xFC\x36"},
    {"empty", "", ""},
};

// Each pair must convert exactly to its counterpart in both directions, empty included; lossless
// is reset to false before each call, so a converter that leaves it untouched fails.
TEST(TextEncoding, ConvertsBothWaysWithoutLoss) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.name);
        bool lossless = false;
        EXPECT_EQ(Utf8ToGb18030(p.utf8, &lossless), p.gb);
        EXPECT_TRUE(lossless);
        lossless = false;
        EXPECT_EQ(Gb18030ToUtf8(p.gb, &lossless), p.utf8);
        EXPECT_TRUE(lossless);
    }
}

// Bytes that cannot be converted become the expected replacement while the text around them is
// kept, and the flag, set to true beforehand, must come back false.
TEST(TextEncoding, ReplacesWhatCannotBeConvertedAndSaysSo) {
    bool lossless = true;
    EXPECT_EQ(Gb18030ToUtf8("a\xFF"
                            "b",
                            &lossless),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(lossless);
    lossless = true;
    // A lead byte with nothing after it at the very end of the text.
    EXPECT_EQ(Gb18030ToUtf8("a\xBA", &lossless), "a\xEF\xBF\xBD");
    EXPECT_FALSE(lossless);
    lossless = true;
    // A UTF-8 lead byte cut off at the end is replaced in the same way, not dropped.
    EXPECT_EQ(Utf8ToGb18030("x\xC3", &lossless), "x\x84\x31\xA4\x37");
    EXPECT_FALSE(lossless);
}

// A character split by the end of a piece must be completed by the next piece, wherever
// the split falls.
TEST(TextEncoding, StreamConverterKeepsCutCharactersForTheNextPiece) {
    // Built from the kPairs entries, so ASCII, multi-byte characters and the CRLF line end all
    // meet the cut.
    const std::string gb = "DeviceInfo,,[1\xBA\xC5\xC2\xAF],[2K\xA6\xB8],\x94\x39\xFC\x36\r\n";
    const std::string utf8 = "DeviceInfo,,[1\u53F7\u7089],[2K\u03A9],\U0001F600\r\n";
    // cut runs from 0 to size inclusive, so an empty first piece and an empty second piece are
    // both covered; a cut inside a multi-byte character makes the converter hold its leading bytes
    // until the next Feed.
    for (std::size_t cut = 0; cut <= gb.size(); ++cut) {
        SCOPED_TRACE(cut);
        TextConverter converter(TextConverter::Direction::Gb18030ToUtf8);
        std::string out;
        converter.Feed(std::string_view(gb).substr(0, cut), out);
        converter.Feed(std::string_view(gb).substr(cut), out);
        // Finish is needed to give out anything still held after the last Feed.
        converter.Finish(out);
        EXPECT_EQ(out, utf8);
        EXPECT_TRUE(converter.Lossless());
    }
    // The same sweep in the other direction; only the output is checked here, not Lossless.
    for (std::size_t cut = 0; cut <= utf8.size(); ++cut) {
        SCOPED_TRACE(cut);
        TextConverter converter(TextConverter::Direction::Utf8ToGb18030);
        std::string out;
        converter.Feed(std::string_view(utf8).substr(0, cut), out);
        converter.Feed(std::string_view(utf8).substr(cut), out);
        converter.Finish(out);
        EXPECT_EQ(out, gb);
    }
}

TEST(TextEncoding, RecognisesWellFormedUtf8) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "abc", true},
        {"chinese", "\u914D\u7F6E", true},
        {"four_byte", "\U0010FFFF", true},
        {"gbk_bytes", "\xC5\xE4\xD6\xC3", false},
        {"cut_at_end", "\xE9\x85", false},
        {"overlong_slash", "\xC0\xAF", false},
        {"overlong_three", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above_unicode", "\xF4\x90\x80\x80", false},
        {"lone_continuation", "\x80", false},
    };
    // The name goes into the failure message, since this loop has no SCOPED_TRACE.
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.name;
}

// Files shared with the GBK tools read as UTF-8 only where GBK is unlikely: GBK text is often
// well-formed two-byte UTF-8, Chinese in UTF-8 never is. Files of our own are UTF-8 first.
TEST(TextEncoding, TellsTheEncodingFromTheBytes) {
    // The expected encoding of the same bytes under each rule.
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding gbFirst, utf8First;
    };
    // Pure ASCII and empty text count as Gb18030 under both rules; a BOM decides under both; text
    // that is only well-formed two-byte UTF-8 counts as UTF-8 only under Utf8First; longer UTF-8
    // sequences count as UTF-8 under both; a UTF-8 sequence cut off at the end falls back to
    // Gb18030 under both.
    const Case cases[] = {
        {"ascii", "[Addr01]\r\nAddr=1\r\n", TextEncoding::Gb18030, TextEncoding::Gb18030},
        {"empty", "", TextEncoding::Gb18030, TextEncoding::Gb18030},
        {"bom",
         "\xEF\xBB\xBF"
         "2K\u03A9",
         TextEncoding::Utf8Bom, TextEncoding::Utf8Bom},
        {"gbk_furnace", "Info=\xC2\xAF", TextEncoding::Gb18030, TextEncoding::Utf8},  // 炉
        {"gbk_one", "Info=\xD2\xBB", TextEncoding::Gb18030, TextEncoding::Utf8},      // 一
        {"gbk_not_utf8", "Info=1\xBA\xC5\xC2\xAF", TextEncoding::Gb18030, TextEncoding::Gb18030},
        {"utf8_chinese", "Info=1\u53F7\u7089", TextEncoding::Utf8, TextEncoding::Utf8},
        {"utf8_four_byte", "Info=\U0001F600", TextEncoding::Utf8, TextEncoding::Utf8},
        {"utf8_two_byte", "Info=2K\u03A9 \u7089", TextEncoding::Gb18030, TextEncoding::Utf8},
        {"utf8_cut_off", "Info=\u7089\xE7\x82", TextEncoding::Gb18030, TextEncoding::Gb18030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectTextEncoding(c.bytes, EncodingRule::Gb18030First), c.gbFirst);
        EXPECT_EQ(DetectTextEncoding(c.bytes, EncodingRule::Utf8First), c.utf8First);
    }
}

// The length of one character, so that texts are cut and searched between characters.
TEST(TextEncoding, MeasuresOneCharacter) {
    // text is measured from its start; length is the expected size of its first character.
    struct Case {
        std::string text;
        TextEncoding encoding;
        std::size_t length;
    };
    // Empty text gives 0; a byte that does not begin a complete, valid sequence counts as 1, so a
    // scan always moves forward: a lead byte followed by a byte it does not accept, a sequence
    // missing its last byte, a lone trailing byte and an overlong UTF-8 form each give 1.
    const Case cases[] = {
        {"", TextEncoding::Gb18030, 0},
        {"a\xC2", TextEncoding::Gb18030, 1},
        {"\xC2\xAF", TextEncoding::Gb18030, 2},
        {"\x81]", TextEncoding::Gb18030, 2},
        {"\x81\x7F", TextEncoding::Gb18030, 1},
        {"\x94\x39\xFC\x36", TextEncoding::Gb18030, 4},
        {"\x94\x39\xFC", TextEncoding::Gb18030, 1},
        {"\x80", TextEncoding::Gb18030, 1},
        {"\xFF\xAF", TextEncoding::Gb18030, 1},
        {"\u7089x", TextEncoding::Utf8, 3},
        {"\xC2\xAF", TextEncoding::Utf8, 2},
        {"\U0001F600", TextEncoding::Utf8, 4},
        {"\xE7\x82", TextEncoding::Utf8, 1},
        {"\xC0\x80", TextEncoding::Utf8, 1},
        {"\xAF", TextEncoding::Utf8Bom, 1},
    };
    // PrintToString shows the bytes escaped when a case fails.
    for (const Case& c : cases)
        EXPECT_EQ(CharacterLength(c.text, c.encoding), c.length) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace zuz
