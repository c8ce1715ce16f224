#include "storage/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/storage_texts.h"

namespace zuz {
namespace {

namespace fs = std::filesystem;

const char* const kMessyText =
    "; settings of the furnace line\r\n"
    "\r\n"
    "[Addr01]\r\n"
    "Addr = 3\r\n"
    "  info\t=  1\u53F7\u7089  \r\n"
    "this line means nothing\r\n"
    "[Other]\n"  // a lone LF in the middle of CR LF lines
    "Colour=blue\r\n"
    "# hash comment\r\n"
    "[addr01]\r\n"
    "Addr=99\r\n"
    "[broken\r\n"
    "=no key\r\n"
    "[ Addr02 ]\r\n"
    "Addr=\r\n"
    "Addr=5\r\n";

TEST(IniFile, LooksUpNamesIgnoringCaseAndBlanks) {
    const IniFile ini = IniFile::Parse(kMessyText);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Addr01", "Addr", "3"},
        {"ADDR01", "addr", "3"},              // first of two sections with the same name wins
        {"Addr01", "Info", "1\u53F7\u7089"},  // blanks around name and value dropped
        {"Addr02", "Addr", ""},               // present and empty; the first key wins
        {" Addr02", "ADDR ", ""},
        {"Other", "colour", "blue"},
        {"Other", "Addr", std::nullopt},  // key of another section
        {"Addr01", "Colour", std::nullopt},
        {"Addr03", "Addr", std::nullopt},
        {"broken", "Addr", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(c.section, c.key), c.value);
    }
}

TEST(IniFile, ListsEntriesAndMalformedLinesWithLineNumbers) {
    const IniFile ini = IniFile::Parse(kMessyText);
    const auto entries = ini.Entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].section, "Addr01");
    EXPECT_EQ(entries[1].key, "info");
    EXPECT_EQ(entries[1].value, "1\u53F7\u7089");
    EXPECT_EQ(entries[1].line, 5);
    EXPECT_EQ(entries[3].section, "addr01");
    EXPECT_EQ(entries[3].line, 11);
    EXPECT_EQ(entries[5].section, "Addr02");
    EXPECT_EQ(entries[5].line, 16);

    const std::vector<std::pair<int, std::string>> malformed = {
        {6, "this line means nothing"}, {12, "[broken"}, {13, "=no key"}};
    EXPECT_EQ(ini.MalformedLines(), malformed);
}

// A write must leave every line it does not own as it was, line ends included.
TEST(IniFile, SerializeGivesBackTheBytesItParsed) {
    const std::string texts[] = {
        kMessyText,
        "[A]\nk=v",      // no line end on the last line
        "[A]\r\nk=v\r",  // a carriage return at the very end
        "\r\n\n\r\r\n", "; \x81\xFF\xC2\r\n[A]\r\nk=\x80\r\n", "",
    };
    for (const std::string& text : texts)
        for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Gb18030}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(IniFile::Parse(text, encoding).Serialize(), text);
        }
    const std::string withBom = "\xEF\xBB\xBF[A]\r\nk=v\r\n";
    EXPECT_EQ(IniFile::Parse(withBom, TextEncoding::Utf8Bom).Serialize(), withBom);
    EXPECT_EQ(IniFile::Parse(withBom, TextEncoding::Utf8Bom).Value("A", "k"), "v");
}

TEST(IniFile, SetValueReplacesInPlaceAndAppendsWhatIsMissing) {
    IniFile ini = IniFile::Parse(kMessyText);
    ASSERT_TRUE(ini.SetValue("addr01", "INFO", "2\u53F7\u7089"));  // in place, layout kept
    ASSERT_TRUE(ini.SetValue("Addr01", "Addr", ""));               // emptied, key kept
    ASSERT_TRUE(ini.SetValue("Other", "Size", "7"));               // appended to the section
    ASSERT_TRUE(ini.SetValue("Addr20", "Addr", "100"));            // new section at the end
    ASSERT_TRUE(ini.SetValue("Addr20", "Info", ""));

    const std::string expected =
        "; settings of the furnace line\r\n"
        "\r\n"
        "[Addr01]\r\n"
        "Addr = \r\n"
        "  info\t=  2\u53F7\u7089\r\n"
        "this line means nothing\r\n"
        "[Other]\n"
        "Colour=blue\r\n"
        "Size=7\r\n"
        "# hash comment\r\n"
        "[addr01]\r\n"
        "Addr=99\r\n"
        "[broken\r\n"
        "=no key\r\n"
        "[ Addr02 ]\r\n"
        "Addr=\r\n"
        "Addr=5\r\n"
        "[Addr20]\r\n"
        "Addr=100\r\n"
        "Info=\r\n";
    EXPECT_EQ(ini.Serialize(), expected);
    // What was written reads back, and the entries follow the inserted line.
    const IniFile again = IniFile::Parse(ini.Serialize());
    EXPECT_EQ(again.Value("Addr01", "Addr"), "");
    EXPECT_EQ(again.Value("Addr01", "Info"), "2\u53F7\u7089");
    EXPECT_EQ(again.Value("Other", "Size"), "7");
    EXPECT_EQ(again.Value("Addr20", "Addr"), "100");
    EXPECT_EQ(ini.Value("Other", "Size"), "7");
    EXPECT_EQ(ini.Value("addr20", "info"), "");
    // Every key still names its own section after lines were inserted before it.
    for (const IniFile::Entry& e : ini.Entries()) {
        SCOPED_TRACE(e.line);
        const auto& a = again.Entries();
        const auto same = std::find_if(a.begin(), a.end(),
                                       [&](const IniFile::Entry& x) { return x.line == e.line; });
        ASSERT_NE(same, a.end());
        EXPECT_EQ(e.section, same->section);
        EXPECT_EQ(e.key, same->key);
    }
    EXPECT_EQ(ini.Entries().size(), 9u);
}

// New lines end like the text's lines; a last line without a line end gets one before a new
// line follows it.
TEST(IniFile, NewLinesEndLikeTheTextsLines) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    const Case cases[] = {
        {"lf", "[A]\nk=v\n", "[A]\nk=v\nn=1\n[B]\nn=2\n"},
        {"crlf_no_last_end", "[A]\r\nk=v", "[A]\r\nk=v\r\nn=1\r\n[B]\r\nn=2\r\n"},
        {"lone_line", "[A]", "[A]\r\nn=1\r\n[B]\r\nn=2\r\n"},
        {"cr_at_end", "[A]\r", "[A]\r\nn=1\r\n[B]\r\nn=2\r\n"},
        {"empty", "", "[A]\r\nn=1\r\n[B]\r\nn=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = IniFile::Parse(c.before);
        ASSERT_TRUE(ini.SetValue("A", "n", "1"));
        ASSERT_TRUE(ini.SetValue("B", "n", "2"));
        EXPECT_EQ(ini.Serialize(), c.after);
    }
}

// In GBK the second byte of a Chinese character can be ']' or an ASCII letter: a name holding
// such a character is neither cut there nor matched ignoring the letter's case.
TEST(IniFile, GbkNamesAreReadCharacterByCharacter) {
    // 乚 is 81 5D ("\x81]"), 丄 is 81 41 ("\x81A"), 乤 is 81 61 ("\x81a").
    const std::string text = "[\x81]]\r\nk=1\r\n[\x81\x41]\r\nk=2\r\n[\x81\x61]\r\nk=3\r\n";
    IniFile ini = IniFile::Parse(text, TextEncoding::Gb18030);
    EXPECT_EQ(ini.Value("\u4E5A", "k"), "1");
    EXPECT_EQ(ini.Value("\u4E04", "k"), "2");
    EXPECT_EQ(ini.Value("\u4E64", "k"), "3");
    EXPECT_TRUE(ini.MalformedLines().empty());
    ASSERT_TRUE(ini.SetValue("\u4E64", "k", "4"));
    EXPECT_EQ(ini.Serialize(), "[\x81]]\r\nk=1\r\n[\x81\x41]\r\nk=2\r\n[\x81\x61]\r\nk=4\r\n");
    EXPECT_EQ(ini.Entries()[2].section, "\u4E64");
}

// Values and names are UTF-8 in memory and the file's own bytes on disk.
TEST(IniFile, ConvertsOnlyTheTextsItReadsAndWrites) {
    IniFile ini =
        IniFile::Parse("; \x81\r\n[Addr01]\r\nInfo=1\xBA\xC5\xC2\xAF\r\n", TextEncoding::Gb18030);
    EXPECT_EQ(ini.Value("Addr01", "Info"), "1\u53F7\u7089");
    EXPECT_EQ(ini.Entries()[0].value, "1\u53F7\u7089");
    ASSERT_TRUE(ini.SetValue("Addr01", "Info", "2K\u03A9"));
    EXPECT_EQ(ini.Serialize(), "; \x81\r\n[Addr01]\r\nInfo=2K\xA6\xB8\r\n");
    EXPECT_FALSE(ini.SetValue("Addr01", "Info", "\xC2"));  // no UTF-8 text: nothing to store
    // A GBK text cannot become UTF-8 while a line holds a byte that is no character.
    EXPECT_FALSE(ini.ConvertTo(TextEncoding::Utf8));
    EXPECT_EQ(ini.Encoding(), TextEncoding::Gb18030);

    IniFile utf8 = IniFile::Parse("\xEF\xBB\xBF; \u4E00\r\n[Addr01]\nInfo=1\u53F7\u7089\n",
                                  TextEncoding::Utf8Bom);
    ASSERT_TRUE(utf8.ConvertTo(TextEncoding::Gb18030));
    EXPECT_EQ(utf8.Serialize(), "; \xD2\xBB\r\n[Addr01]\nInfo=1\xBA\xC5\xC2\xAF\n");
    EXPECT_EQ(utf8.Value("addr01", "INFO"), "1\u53F7\u7089");
}

TEST(IniFile, SetValueRefusesTextsThatWouldNotReadBack) {
    struct Case {
        const char* name;
        std::string section, key, value;
    };
    const Case cases[] = {
        {"empty_section", "", "Addr", "1"},        {"blank_section", "  ", "Addr", "1"},
        {"empty_key", "Addr01", "", "1"},          {"bracket_in_section", "A]b", "Addr", "1"},
        {"equals_in_key", "Addr01", "a=b", "1"},   {"comment_key", "Addr01", ";Addr", "1"},
        {"section_key", "Addr01", "[Addr", "1"},   {"newline_in_value", "Addr01", "Info", "a\nb"},
        {"cr_in_value", "Addr01", "Info", "a\rb"}, {"newline_in_key", "Addr01", "In\nfo", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = IniFile::Parse("[Addr01]\r\nAddr=3\r\n");
        EXPECT_FALSE(ini.SetValue(c.section, c.key, c.value));
        EXPECT_EQ(ini.Serialize(), "[Addr01]\r\nAddr=3\r\n");
    }
}

// The cut counts the bytes the value takes in a settings file, that is in GB18030, where a
// Chinese character takes two bytes (three in UTF-8).
TEST(IniFile, ValuesAreCutAt259BytesOfTheFileWithoutSplittingACharacter) {
    const std::string furnaceGbk = "\xC2\xAF", furnace = "\u7089";  // 炉
    const std::string emojiGb = "\x94\x39\xFC\x36", emoji = "\U0001F600";
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        TextEncoding encoding;
        std::string value;     // as stored
        std::string expected;  // UTF-8
    };
    const Case cases[] = {
        {"ascii_300", TextEncoding::Utf8, std::string(300, 'x'), std::string(259, 'x')},
        {"ascii_259", TextEncoding::Utf8, std::string(259, 'x'), std::string(259, 'x')},
        {"ascii_260_trimmed", TextEncoding::Utf8, std::string(259, 'x') + " ",
         std::string(259, 'x')},
        {"utf8_cut_inside", TextEncoding::Utf8, std::string(258, 'x') + furnace,
         std::string(258, 'x')},
        {"utf8_fits", TextEncoding::Utf8, std::string(257, 'x') + furnace,
         std::string(257, 'x') + furnace},
        {"utf8_100_chinese", TextEncoding::Utf8, times(furnace, 100),
         times(furnace, 100)},  // 200 bytes in GBK
        {"utf8_150_chinese", TextEncoding::Utf8, times(furnace, 150), times(furnace, 129)},
        {"gbk_300", TextEncoding::Gb18030, times(furnaceGbk, 150), times(furnace, 129)},
        {"gbk_301", TextEncoding::Gb18030, "x" + times(furnaceGbk, 150), "x" + times(furnace, 129)},
        {"gbk_four_byte_cut", TextEncoding::Gb18030, std::string(256, 'x') + emojiGb,
         std::string(256, 'x')},
        {"gbk_four_byte_fits", TextEncoding::Gb18030, std::string(255, 'x') + emojiGb,
         std::string(255, 'x') + emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini = IniFile::Parse("[S]\r\nk=" + c.value + "\r\n", c.encoding);
        EXPECT_EQ(ini.Value("S", "k"), c.expected);
    }
}

class IniDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zuz-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    fs::path dir;
};

// Settings files are read in the encoding their bytes show and always written in GB18030; a UTF-8
// file is converted as a whole (its texts kept, its byte-order mark dropped).
TEST_F(IniDiskTest, ReadsWhatTheBytesShowAndWritesGb18030) {
    struct Case {
        const char* name;
        std::string onDisk;
        TextEncoding encoding;
        std::string info;  // read from the file
    };
    const std::string gbkRest = "; \xD2\xBB\r\n[Addr01]\r\nInfo=";  // "; 一"
    const std::string utf8Rest = "; \u4E00\r\n[Addr01]\r\nInfo=";
    const Case cases[] = {
        {"gbk", gbkRest + "1\xBA\xC5\xC2\xAF\r\n", TextEncoding::Gb18030, "1\u53F7\u7089"},
        // 炉 alone is C2 AF in GBK, which is also well-formed UTF-8 ("¯").
        {"gbk_that_is_utf8", gbkRest + "\xC2\xAF\r\n", TextEncoding::Gb18030, "\u7089"},
        {"utf8", utf8Rest + "1\u53F7\u7089\r\n", TextEncoding::Utf8, "1\u53F7\u7089"},
        {"utf8_bom", "\xEF\xBB\xBF" + utf8Rest + "2K\u03A9\r\n", TextEncoding::Utf8Bom, "2K\u03A9"},
        {"ascii", "; a\r\n[Addr01]\r\nInfo=1\r\n", TextEncoding::Gb18030, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "Settings.ini";
        Put(path, c.onDisk);
        IniFile ini;
        TextEncoding found{};
        const IniReadResult read =
            ReadIniFile(path.string(), ini, &found, EncodingRule::Gb18030First);
        ASSERT_TRUE(read.ok()) << IniReadFailureText(path.string(), read);
        EXPECT_EQ(found, c.encoding);
        EXPECT_EQ(ini.Encoding(), c.encoding);
        EXPECT_EQ(ini.Value("Addr01", "Info"), c.info);
        ASSERT_TRUE(ini.SetValue("Addr01", "Info", "2\u53F7\u7089"));
        const FileReplaceResult written = WriteIniFile(path.string(), ini);
        ASSERT_TRUE(written.ok()) << FileReplaceFailureText(path.string(), written);
        const std::string comment = c.name == std::string("ascii") ? "; a" : "; \xD2\xBB";
        EXPECT_EQ(Slurp(path), comment + "\r\n[Addr01]\r\nInfo=2\xBA\xC5\xC2\xAF\r\n");
    }
    // No temporary files are left beside the settings file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(IniDiskTest, ReportsFilesThatCannotBeReadOrWritten) {
    IniFile ini;
    const std::string missing = (dir / "missing.ini").string();
    const IniReadResult notThere = ReadIniFile(missing, ini);
    EXPECT_FALSE(notThere.ok());
    EXPECT_NE(IniReadFailureText(missing, notThere).find("missing.ini"), std::string::npos);

    // A folder in the file's place can be neither read nor replaced.
    fs::create_directory(dir / "Settings.ini");
    const IniReadResult folder = ReadIniFile((dir / "Settings.ini").string(), ini);
    EXPECT_FALSE(folder.ok());
    EXPECT_FALSE(IniReadFailureText((dir / "Settings.ini").string(), folder).empty());
    const FileReplaceResult folderWritten =
        WriteIniFile((dir / "Settings.ini").string(), IniFile::Parse("[A]\r\nk=v\r\n"));
    EXPECT_FALSE(folderWritten.ok());
    EXPECT_FALSE(FileReplaceFailureText((dir / "Settings.ini").string(), folderWritten).empty());
    EXPECT_FALSE(WriteIniFile((dir / "no-folder" / "Settings.ini").string(), ini).ok());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(IniDiskTest, ReadsOnlyRegularFilesUpToTheLimit) {
    const fs::path fifo = dir / "fifo.ini", big = dir / "big.ini", limit = dir / "limit.ini",
                   link = dir / "null.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/null", link);
    Put(limit, "[A]\r\nk=v\r\n");
    fs::resize_file(limit, kIniFileMaxBytes);
    Put(big, "[A]\r\nk=v\r\n");
    fs::resize_file(big, kIniFileMaxBytes + 1);
    struct Case {
        fs::path path;
        IniReadFailure failure;
    };
    const Case cases[] = {
        {dir / "missing.ini", IniReadFailure::CannotOpen},
        {dir, IniReadFailure::NotARegularFile},
        {fifo, IniReadFailure::NotARegularFile},
        {link, IniReadFailure::NotARegularFile},
        {big, IniReadFailure::TooLarge},
        {limit, IniReadFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        IniFile ini;
        const IniReadResult read = ReadIniFile(c.path.string(), ini);
        EXPECT_EQ(read.ok(), c.failure == IniReadFailure::None);
        EXPECT_EQ(read.code, c.failure);
        if (c.failure != IniReadFailure::None) {
            const std::string error = IniReadFailureText(c.path.string(), read);
            EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        }
    }
    // Nor is anything but a regular file replaced.
    for (const fs::path& p : {fifo, link})
        EXPECT_FALSE(WriteIniFile(p.string(), IniFile::Parse("[A]\r\n")).ok());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace zuz
