#include "storage/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "as_nobody.h"
#include "protocol/frame.h"
#include "storage/ini_file.h"
#include "temp_dir.h"
#include "test_host.h"
#include "tests/support/core_test_access.h"

namespace zuz::test {
namespace {

struct Box {
    std::string text, caption;
    MessageIcon icon;
    bool operator==(const Box&) const = default;
    friend void PrintTo(const Box& b, std::ostream* os) {
        *os << '"' << b.text << "\" / \"" << b.caption << '"';
    }
};

// The message boxes of the settings dialog's buttons.
struct Recorder : IMessageBoxes {
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        messages.push_back({text, caption, icon});
    }
    std::vector<Box> messages;
};

const Box kWriteFailed{"写入配置出错！", "配置信息", MessageIcon::Warning};
const Box kWriteDone{"写入配置成功！", "配置信息", MessageIcon::Information};
const Box kMissing{"配置文件不存在！", "配置信息", MessageIcon::Warning};

TEST(SettingsAddress, ConvertsLikeAtoiAndKeepsTheLowEightBits) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"12", 12},    {"300", 44},          {"-1", 255},   {"abc", 0}, {"", 0},
        {" 12", 12},   {"\t 7", 7},          {"12abc", 12}, {"+5", 5},  {"256", 0},
        {"-0", 0},     {"100", 100},         {"1 2", 1},    {"- 3", 0}, {"--3", 0},
        {"-300", 212}, {"99999999999", 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressFromText(c.text), c.expected) << '"' << c.text << '"';
}

// Which values fit the address byte: 0 to 255 as atoi reads them. The others would wrap to
// another instrument's address.
TEST(SettingsAddress, OnlyValuesFromZeroTo255FitTheAddressByte) {
    struct Case {
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        {"0", true},           {"1", true},        {"100", true},
        {"101", true},         {"255", true},      {"", true},
        {"abc", true},         {"12abc", true},    {" 7", true},
        {"+5", true},          {"-0", true},       {"0255", true},
        {"256", false},        {"257", false},     {"300", false},
        {"-1", false},         {"-300", false},    {"99999999999", false},
        {"4294967296", false}, {"1000abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressTextFits(c.text), c.fits) << '"' << c.text << '"';
}

TEST(SettingsAddress, SectionNamesHaveTwoDigits) {
    EXPECT_EQ(SettingsSectionName(1), "Addr01");
    EXPECT_EQ(SettingsSectionName(20), "Addr20");
}

// The storage procedures on Settings.ini in a temporary working directory: the loading on a
// table and channels of the fixture's own, "读出配置" and "写入配置" through the monitor's core,
// whose message boxes `out` keeps.
class SettingsTest : public TempDirTest {
protected:
    std::array<std::uint8_t, kSettingsSections> table{};
    std::array<ChannelReading, kSettingsSections> channels;
    Recorder out;
    TestHost host;

    void SetUp() override {
        TempDirTest::SetUp();
        for (unsigned i = 0; i < kSettingsSections; ++i) {
            table[i] = std::uint8_t(50 + i);
            channels[i].SetRemark("old" + std::to_string(i));
        }
    }
    // True when the file was read; `loadFailure` says why not.
    bool Load() {
        loadFailure = LoadFixedAddresses(kSettingsFileName, table, channels).code;
        return loadFailure == IniReadFailure::None;
    }
    // What the monitor's status line says when it loads the file.
    std::vector<std::string> LoadStatus() {
        TestHost h;
        h.core.LoadFixedAddresses();
        return h.StatusTexts();
    }
    void Read(SettingsFields& fields) { host.core.ReadSettingsDialogFields(fields, out); }
    int Write(const SettingsFields& fields) {
        return host.core.WriteSettingsDialogFields(fields, out);
    }
    IniReadFailure loadFailure = IniReadFailure::None;
};

TEST_F(SettingsTest, OnlyThePresentKeysChangeTheirTargets) {
    Put("Settings.ini", "[Addr03]\r\nAddr=7\r\n");
    ASSERT_TRUE(Load());
    for (unsigned i = 0; i < kSettingsSections; ++i) {
        EXPECT_EQ(table[i], i == 2 ? 7 : 50 + i) << i;
        EXPECT_EQ(channels[i].GetRemark(), "old" + std::to_string(i)) << i;
    }
    EXPECT_TRUE(LoadStatus().empty());
}

TEST_F(SettingsTest, AddressValuesAndRemarksAsStored) {
    std::string text;
    const char* addrs[] = {"300", "-1", "abc", "", " 12", "12abc"};
    for (unsigned n = 1; n <= 6; ++n)
        text += "[" + SettingsSectionName(n) + "]\r\nAddr=" + addrs[n - 1] + "\r\n";
    text += "[Addr07]\r\nInfo=" + std::string(300, 'r') + "\r\n";
    text += "[Addr08]\r\nInfo=\r\n";
    text += "[Addr20]\r\nAddr=20\r\nInfo=last\r\n";
    Put("Settings.ini", text);
    ASSERT_TRUE(Load());
    // 300 and -1 fit no address byte: no address (0), said and not polled (see below).
    const std::vector<int> expected = {0, 0, 0, 0, 12, 12};
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(table[i], expected[i]) << addrs[i];
    EXPECT_EQ(channels[6].GetRemark(), std::string(259, 'r'));
    EXPECT_EQ(channels[7].GetRemark(), "");  // present and empty clears
    EXPECT_EQ(table[19], 20);
    EXPECT_EQ(channels[19].GetRemark(), "last");
    EXPECT_EQ(channels[8].GetRemark(), "old8");
}

TEST_F(SettingsTest, MissingFileChangesNothingAndSaysSo) {
    const auto before = table;
    EXPECT_FALSE(Load());
    EXPECT_EQ(loadFailure, IniReadFailure::CannotOpen);
    EXPECT_EQ(LoadStatus(), std::vector<std::string>{"配置文件不存在！"});
    EXPECT_EQ(table, before);
    EXPECT_EQ(channels[0].GetRemark(), "old0");

    SettingsFields fields;
    fields.address[0] = "keep";
    Read(fields);
    EXPECT_EQ(out.messages, std::vector<Box>{kMissing});
    EXPECT_EQ(fields.address[0], "keep");
    // A folder named like the file counts as missing too.
    std::filesystem::create_directory("Settings.ini");
    EXPECT_FALSE(Load());
}

// The encoding is decided once per file from its bytes: a UTF-8 byte-order mark, or UTF-8
// without any two-byte sequence (Chinese is three bytes a character in UTF-8), reads as UTF-8;
// anything else as GB18030. GBK remarks are often valid two-byte UTF-8 by accident.
TEST_F(SettingsTest, TheFilesBytesDecideItsEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string remark;
    };
    const Case cases[] = {
        {"gbk", "[Addr01]\r\nAddr=3\r\nInfo=1\xBA\xC5\xC2\xAF\r\n", "1\u53F7\u7089"},
        {"gbk_furnace_alone", "[Addr01]\r\nAddr=3\r\nInfo=\xC2\xAF\r\n", "\u7089"},  // "¯" in UTF-8
        {"gbk_ohms", "[Addr01]\r\nAddr=3\r\nInfo=2K\xA6\xB8 \xC2\xAF\r\n", "2K\u03A9 \u7089"},
        {"gbk_in_a_utf8_looking_file",
         "[Addr01]\r\nAddr=3\r\nInfo=\xC2\xAF\r\n[Addr02]\r\nInfo=\xD2\xBB\r\n", "\u7089"},
        {"utf8", "[Addr01]\r\nAddr=3\r\nInfo=1\u53F7\u7089\r\n", "1\u53F7\u7089"},
        {"utf8_bom", "\xEF\xBB\xBF[Addr01]\r\nAddr=3\r\nInfo=1\u53F7\u7089 2K\u03A9\r\n",
         "1\u53F7\u7089 2K\u03A9"},
        // The rule's price: UTF-8 with two-byte characters and no byte-order mark reads as GBK.
        {"utf8_two_byte_no_bom", "[Addr01]\r\nAddr=3\r\nInfo=2K\u03A9\r\n", "2K\u60DF"},
        {"case_and_blanks", "[ aDDr01 ]\nADDR = 3\n  info=1\xBA\xC5\xC2\xAF  \n", "1\u53F7\u7089"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("Settings.ini", c.bytes);
        ASSERT_TRUE(Load());
        EXPECT_EQ(table[0], 3);
        EXPECT_EQ(channels[0].GetRemark(), c.remark);
        SettingsFields fields;
        Read(fields);
        EXPECT_EQ(fields.address[0], "3");
        EXPECT_EQ(fields.remark[0], c.remark);
        EXPECT_EQ(fields.address[1], "");
    }
    EXPECT_TRUE(out.messages.empty());
}

TEST_F(SettingsTest, WritingCreatesAllTwentySectionsInOrder) {
    SettingsFields fields;
    fields.address[0] = "3";
    fields.remark[0] = "1\u53F7\u7089";
    fields.address[1] = "5";
    EXPECT_EQ(Write(fields), 0);
    EXPECT_EQ(out.messages, std::vector<Box>{kWriteDone});

    std::string expected =
        "[Addr01]\r\nAddr=3\r\nInfo=1\xBA\xC5\xC2\xAF\r\n[Addr02]\r\nAddr=5\r\nInfo=\r\n";
    for (unsigned n = 3; n <= 20; ++n)
        expected += "[" + SettingsSectionName(n) + "]\r\nAddr=\r\nInfo=\r\n";
    EXPECT_EQ(Slurp("Settings.ini"), expected);
}

// The file is always written in GB18030 and holds nothing but its sections: no comment line of
// ours. A remark whose GBK bytes are valid UTF-8 ("炉" is C2 AF) reads back as typed all the
// same, since they are two-byte sequences.
TEST_F(SettingsTest, WritesGb18030AndNoLineOfItsOwn) {
    std::string rest;  // sections 02 to 20, empty
    for (unsigned n = 2; n <= 20; ++n)
        rest += "[" + SettingsSectionName(n) + "]\r\nAddr=\r\nInfo=\r\n";
    struct Case {
        const char* name;
        std::optional<std::string> before;  // the file before, if any
        std::string remark;
        std::string after;
    };
    const Case cases[] = {
        {"new_furnace", std::nullopt, "\u7089", "[Addr01]\r\nAddr=7\r\nInfo=\xC2\xAF\r\n" + rest},
        {"new_furnace_34", std::nullopt,
         "\u7089"
         "34",
         "[Addr01]\r\nAddr=7\r\nInfo=\xC2\xAF"
         "34\r\n" +
             rest},
        {"new_furnace_twice", std::nullopt, "\u7089\u7089",
         "[Addr01]\r\nAddr=7\r\nInfo=\xC2\xAF\xC2\xAF\r\n" + rest},
        // Our own former marker line is a comment like any other and stays.
        {"gbk_with_old_marker",
         "; \xB1\xBE\xCE\xC4\xBC\xFE\xCE\xAA GB18030 "
         "\xB1\xE0\xC2\xEB\r\n[Addr01]\r\nInfo=\xC2\xAF\r\n",
         "\u7089",
         "; \xB1\xBE\xCE\xC4\xBC\xFE\xCE\xAA GB18030 "
         "\xB1\xE0\xC2\xEB\r\n[Addr01]\r\nInfo=\xC2\xAF\r\nAddr=7\r\n" +
             rest},
        // A UTF-8 file becomes GB18030 as a whole: the same texts, the byte-order mark dropped.
        {"utf8", "; \u4E00\u53F7\u7EBF\r\n[Addr01]\r\nAddr=1\r\nInfo=1\u53F7\u7089\r\n",
         "2\u53F7\u7089",
         "; \xD2\xBB\xBA\xC5\xCF\xDF\r\n[Addr01]\r\nAddr=7\r\nInfo=2\xBA\xC5\xC2\xAF\r\n" + rest},
        {"utf8_bom", "\xEF\xBB\xBF; \u4E00\u53F7\u7EBF\r\n[Addr01]\r\nAddr=1\r\nInfo=2K\u03A9\r\n",
         "2K\u03A9",
         "; \xD2\xBB\xBA\xC5\xCF\xDF\r\n[Addr01]\r\nAddr=7\r\nInfo=2K\xA6\xB8\r\n" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) Put("Settings.ini", *c.before);
        SettingsFields fields;
        fields.address[0] = "7";
        fields.remark[0] = c.remark;
        ASSERT_EQ(Write(fields), 0);
        EXPECT_EQ(Slurp("Settings.ini"), c.after);
        ASSERT_TRUE(Load());
        EXPECT_EQ(channels[0].GetRemark(), c.remark);
        SettingsFields back;
        Read(back);
        EXPECT_EQ(back.remark[0], c.remark);
        // Written again, nothing changes.
        ASSERT_EQ(Write(fields), 0);
        EXPECT_EQ(Slurp("Settings.ini"), c.after);
        ASSERT_EQ(::unlink("Settings.ini"), 0);
    }
}

// The 259-byte cut counts the file's bytes, where a Chinese character takes two: a long GBK
// remark keeps 259 bytes, and reading it into the dialog and writing it back keeps them.
TEST_F(SettingsTest, LongRemarksKeep259BytesOfTheFile) {
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string furnaceGbk = "\xC2\xAF", furnace = "\u7089";
    struct Case {
        const char* name;
        std::string stored;  // the remark's bytes in the file
        std::string remark;  // as read
        std::string after;   // the remark's bytes in the file after reading and writing back
    };
    const Case cases[] = {
        {"gbk_300_bytes", times(furnaceGbk, 150), times(furnace, 129), times(furnaceGbk, 129)},
        {"gbk_301_bytes", "x" + times(furnaceGbk, 150), "x" + times(furnace, 129),
         "x" + times(furnaceGbk, 129)},
        {"gbk_259_bytes", "x" + times(furnaceGbk, 129), "x" + times(furnace, 129),
         "x" + times(furnaceGbk, 129)},
        {"ascii_300_bytes", std::string(300, 'r'), std::string(259, 'r'), std::string(259, 'r')},
        // 100 characters are 300 bytes in UTF-8 and 200 in the GB18030 file they are written to.
        {"utf8_300_bytes", times(furnace, 100), times(furnace, 100), times(furnaceGbk, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("Settings.ini", "[Addr01]\r\nAddr=1\r\nInfo=" + c.stored + "\r\n");
        ASSERT_TRUE(Load());
        EXPECT_EQ(channels[0].GetRemark(), c.remark);
        SettingsFields fields;
        Read(fields);
        EXPECT_EQ(fields.remark[0], c.remark);
        ASSERT_EQ(Write(fields), 0);
        const std::string file = Slurp("Settings.ini");
        EXPECT_EQ(file.substr(0, file.find("\r\n[Addr02]")),
                  "[Addr01]\r\nAddr=1\r\nInfo=" + c.after);
    }
}

TEST_F(SettingsTest, FortyEmptyFieldsReadBackEmptyAndLoadAsZero) {
    Put("Settings.ini", "[Addr05]\r\nAddr=9\r\nInfo=furnace\r\n");
    EXPECT_EQ(Write(SettingsFields{}), 0);
    const IniFile ini = IniFile::Parse(Slurp("Settings.ini"));
    EXPECT_EQ(ini.Entries().size(), 40u);
    for (const IniFile::Entry& e : ini.Entries())
        EXPECT_EQ(e.value, "") << e.section << "/" << e.key;

    SettingsFields fields;
    fields.address.fill("x");
    fields.remark.fill("y");
    Read(fields);
    EXPECT_EQ(fields.address, decltype(fields.address){});
    EXPECT_EQ(fields.remark, decltype(fields.remark){});

    ASSERT_TRUE(Load());
    EXPECT_EQ(table, decltype(table){});
    for (const ChannelReading& c : channels) EXPECT_EQ(c.GetRemark(), "");
}

// Fields given without a file load exactly as the file "写入配置" writes from them: the same
// addresses (what does not fit the byte said the same way), trimmed and cut remarks, no limits.
TEST_F(SettingsTest, GivenFieldsLoadAsTheFileWrittenFromThem) {
    SettingsFields fields;
    const char* addrs[] = {"5", " 12", "300", "", "0", "abc"};
    for (unsigned i = 0; i < std::size(addrs); ++i) fields.address[i] = addrs[i];
    fields.remark[0] = " inlet ";
    fields.remark[1] = "\u7089\u6e29";
    fields.remark[2] = std::string(300, 'r');
    ASSERT_EQ(Write(fields), 0);
    std::vector<AddressKeyFault> fileFaults, givenFaults;
    SettingsAlarmLimits fileLimits, givenLimits;
    ASSERT_TRUE(
        LoadFixedAddresses(kSettingsFileName, table, channels, &fileLimits, &fileFaults).ok());

    std::array<std::uint8_t, kSettingsSections> givenTable{};
    std::array<ChannelReading, kSettingsSections> givenChannels;
    EXPECT_TRUE(
        LoadFixedAddresses(fields, givenTable, givenChannels, &givenLimits, &givenFaults).ok());
    EXPECT_EQ(givenTable, table);
    for (unsigned i = 0; i < kSettingsSections; ++i)
        EXPECT_EQ(givenChannels[i].GetRemark(), channels[i].GetRemark()) << i;
    EXPECT_EQ(givenChannels[0].GetRemark(), "inlet");
    EXPECT_EQ(givenFaults, fileFaults);
    EXPECT_EQ(givenFaults, (std::vector<AddressKeyFault>{{3, "300"}}));
    EXPECT_EQ(givenLimits.limits, fileLimits.limits);
    EXPECT_TRUE(givenLimits.faults.empty());
}

// A write replaces the forty values and adds what is missing; every other byte stays: other
// sections and keys, comments, bytes that are no GBK text, each line's own line end.
TEST_F(SettingsTest, WritingChangesOnlyTheValuesItOwns) {
    const std::string before =
        "; furnace line 2 \x81\r\n"                  // a byte that starts no character
        "[General]\n"                                // LF alone
        "Operator=\xD5\xC5\xC8\xFD  ; the boss\r\n"  // 张三 in GBK
        "\r\n"
        "\xFF\xFE junk line\r\n"
        "[ADDR01]\r\n"
        "addr = 4\r\n"
        "Colour=red\r\n"
        "; end \xC2\r\n"
        "[Addr02]\n"
        "Info = old \x80";  // no line end
    Put("Settings.ini", before);
    SettingsFields fields;
    fields.address[0] = "8";
    fields.remark[0] = "2K\u03A9";
    fields.address[1] = "5";
    fields.remark[1] = "x";
    EXPECT_EQ(Write(fields), 0);

    std::string expected =
        "; furnace line 2 \x81\r\n"
        "[General]\n"
        "Operator=\xD5\xC5\xC8\xFD  ; the boss\r\n"
        "\r\n"
        "\xFF\xFE junk line\r\n"
        "[ADDR01]\r\n"
        "addr = 8\r\n"
        "Colour=red\r\n"
        "Info=2K\xA6\xB8\r\n"
        "; end \xC2\r\n"
        "[Addr02]\n"
        "Info = x\r\n"
        "Addr=5\r\n";
    for (unsigned n = 3; n <= 20; ++n)
        expected += "[" + SettingsSectionName(n) + "]\r\nAddr=\r\nInfo=\r\n";
    EXPECT_EQ(Slurp("Settings.ini"), expected);
    EXPECT_EQ(out.messages, std::vector<Box>{kWriteDone});
}

// The write replaces the file a link leads to, in that file's folder, and the link stays; the
// file keeps its owner and permissions.
TEST_F(SettingsTest, WritingGoesThroughALinkAndKeepsOwnerAndMode) {
    namespace fs = std::filesystem;
    // Root can give the file to anyone; others can try a second group of their own.
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
        owner = group = 65534;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != group) group = groups[i];
    }
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "plain");
        fs::create_directory("conf");
        const fs::path file = link ? "conf/real.ini" : "Settings.ini";
        Put(file, "; mine\r\n[Addr01]\r\nAddr=1\r\n");
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        if (link) fs::create_symlink("conf/real.ini", "Settings.ini");

        SettingsFields fields;
        fields.address[0] = "2";
        EXPECT_EQ(Write(fields), 0);
        EXPECT_EQ(fs::is_symlink("Settings.ini"), link);
        const std::string head = "; mine\r\n[Addr01]\r\nAddr=2\r\n";
        EXPECT_EQ(Slurp(file).substr(0, head.size()), head);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        // No temporary file is left in either folder.
        EXPECT_EQ(FileCount(), 2u);
        EXPECT_EQ(std::distance(fs::directory_iterator("conf"), fs::directory_iterator()),
                  link ? 1 : 0);
        fs::remove_all("conf");
        fs::remove("Settings.ini");
    }
}

// "写入配置出错！" comes once for the one write, however many keys failed.
TEST_F(SettingsTest, FailedKeysAreReportedOnceAndTheOthersAreStored) {
    SettingsFields fields;
    fields.address[2] = "7";
    fields.remark[3] = "two\nlines";  // cannot be one line of the file
    fields.remark[9] = "a\rb";
    EXPECT_EQ(Write(fields), 2);
    EXPECT_EQ(out.messages, std::vector<Box>{kWriteFailed});
    const IniFile ini = IniFile::Parse(Slurp("Settings.ini"));
    EXPECT_EQ(ini.Value("Addr03", "Addr"), "7");
    EXPECT_EQ(ini.Value("Addr04", "Info"), std::nullopt);
    EXPECT_EQ(ini.Value("Addr04", "Addr"), "");
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenFailsEveryKeyWithOneMessage) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        // Cannot even be read.
        {"folder_in_its_place", [] { fs::create_directory("Settings.ini"); }},
        // Read fine, but no file can be made beside the file the link leads to.
        {"readable_not_writable", [] { fs::create_symlink("/proc/version", "Settings.ini"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const fs::file_status before = fs::symlink_status("Settings.ini");
        out.messages.clear();
        EXPECT_EQ(Write(SettingsFields{}), 40);
        EXPECT_EQ(out.messages, std::vector<Box>{kWriteFailed});
        EXPECT_EQ(fs::symlink_status("Settings.ini").type(), before.type());
        EXPECT_EQ(FileCount(), 1u);
        fs::remove("Settings.ini");
    }
}

// Only a regular file of at most 1 MiB is read. Anything else is never replaced either.
TEST_F(SettingsTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    namespace fs = std::filesystem;
    const std::string small = "[Addr01]\r\nAddr=3\r\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* text;  // what the failed read says; nullptr: it is read
    };
    const Case cases[] = {
        {"folder", [] { fs::create_directory("Settings.ini"); }, "配置文件不是普通文件！"},
        {"device", [] { fs::create_symlink("/dev/zero", "Settings.ini"); },
         "配置文件不是普通文件！"},
        {"too_large",
         [&] {
             Put("Settings.ini", small);
             fs::resize_file("Settings.ini", (1u << 20) + 1);
         },
         "配置文件过大！"},
        {"largest",
         [&] {
             Put("Settings.ini", small);
             fs::resize_file("Settings.ini", 1u << 20);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const fs::file_status before = fs::symlink_status("Settings.ini");
        out = Recorder{};
        table[0] = 50;
        EXPECT_EQ(Load(), c.text == nullptr);
        const std::vector<std::string> status = LoadStatus();
        EXPECT_EQ(table[0], c.text == nullptr ? 3 : 50);
        SettingsFields fields;
        Read(fields);
        if (c.text != nullptr) {
            EXPECT_EQ(status, std::vector<std::string>{c.text});
            EXPECT_EQ(out.messages, (std::vector<Box>{{c.text, "配置信息", MessageIcon::Warning}}));
            out.messages.clear();
            EXPECT_EQ(Write(SettingsFields{}), 40);
            EXPECT_EQ(out.messages, std::vector<Box>{kWriteFailed});
            EXPECT_EQ(fs::symlink_status("Settings.ini").type(), before.type());
            if (fs::is_regular_file(fs::symlink_status("Settings.ini"))) {
                EXPECT_EQ(fs::file_size("Settings.ini"), (1u << 20) + 1);
            }
        } else {
            EXPECT_TRUE(status.empty());
            EXPECT_EQ(fields.address[0], "3");
        }
        fs::remove_all("Settings.ini");
    }
}

// Runs `procedure` in a child process, beside a FIFO named Settings.ini that no one writes to.
// A procedure that opens the FIFO would wait there for ever; this process then opens it for
// writing, which lets the child go on. Gives the child's exit status, or -1 when it opened
// the FIFO.
int RunBesideAFifo(const std::function<bool()>& procedure) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(procedure() ? 0 : 1);
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
        // Opening for writing without waiting succeeds only while someone has it open for reading.
        if (const int fd = ::open("Settings.ini", O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
            ::close(fd);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(1000);
    }
}

// A FIFO as Settings.ini: neither the window (固定地址, the dialog) nor the logger (--fixed)
// may wait for a writer that never comes.
TEST_F(SettingsTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo("Settings.ini", 0644), 0);
    const std::string text = "配置文件不是普通文件！";
    struct Case {
        const char* name;
        std::function<bool()> procedure;
    };
    const Case cases[] = {
        {"load_fixed_addresses",
         [&] {
             TestHost h;
             return LoadFixedAddresses(kSettingsFileName, table, channels).code ==
                        IniReadFailure::NotARegularFile &&
                    !h.core.LoadFixedAddresses() &&
                    h.StatusTexts() == std::vector<std::string>{text};
         }},
        {"fixed_address_box",
         [&] {
             TestHost h;
             return !h.core.SetFixedAddressBox(true) && h.messages.size() == 1 &&
                    h.messages[0].text == text && h.messages[0].caption == "固定地址" &&
                    h.LastStatus() == text;
         }},
        {"read_into_dialog",
         [&] {
             TestHost h;
             Recorder r;
             SettingsFields fields;
             h.core.ReadSettingsDialogFields(fields, r);
             return r.messages == std::vector<Box>{{text, "配置信息", MessageIcon::Warning}};
         }},
        {"write_from_dialog",
         [&] {
             TestHost h;
             Recorder r;
             return h.core.WriteSettingsDialogFields(SettingsFields{}, r) == 40 &&
                    r.messages == std::vector<Box>{kWriteFailed};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunBesideAFifo(c.procedure), 0) << "-1: it opened the FIFO; 1: another outcome";
        EXPECT_TRUE(std::filesystem::is_fifo("Settings.ini"));
    }
}

// The monitor's own procedures work on Settings.ini in the working directory.
TEST_F(SettingsTest, TheMonitorReadsTheFileOfTheWorkingDirectory) {
    TestHost h;
    MonitorCoreTestAccess::Bus(h.core).SetAddressTable({0, 77});
    EXPECT_FALSE(h.core.SetFixedAddressBox(true));
    EXPECT_EQ(h.LastStatus(), "配置文件不存在！");
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "配置文件不存在！");
    EXPECT_EQ(h.messages[0].caption, "固定地址");
    EXPECT_FALSE(h.core.Bus().FixedAddressMode());

    SettingsFields fields;
    fields.address[0] = "300";
    fields.remark[0] = "1\u53F7\u7089";
    h.core.WriteSettingsDialogFields(fields);
    EXPECT_EQ(h.messages.back().text, "写入配置成功！");
    EXPECT_TRUE(h.core.SetFixedAddressBox(true));
    EXPECT_EQ(h.core.Bus().AddressTable()[0], 0) << "300 is no address, not 44";
    EXPECT_EQ(h.LastStatus(), "通道1 地址超出范围，不轮询: Addr01 Addr=300");
    EXPECT_EQ(h.core.Bus().AddressTable()[1], 0);
    EXPECT_EQ(h.core.Channels()[0].GetRemark(), "1\u53F7\u7089");

    SettingsFields back;
    h.core.ReadSettingsDialogFields(back);
    EXPECT_EQ(back.address[0], "300");
    EXPECT_EQ(back.remark[0], "1\u53F7\u7089");
}

// A Settings.ini its user may write but not replace (a folder that is not theirs, root's file
// in a shared folder) takes 写入配置 and the alarm limits all the same; one the user may not
// write either stays as it was, and every key is said not stored.
TEST_F(SettingsTest, AFileTheUserMayWriteButNotReplaceTakesTheFieldsAndTheLimits) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    if (const std::string why = AsNobodyUnavailable(dir.string()); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool stored;
    };
    const Case cases[] = {
        {"read_only_folder", 0755, 0666, true},
        {"shared_folder", 01777, 0666, true},
        {"read_only_folder_and_file", 0755, 0644, false},
    };
    const std::string old = "; kept\r\n[Addr01]\r\nAddr=3\r\nInfo=\xC2\xAF\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(c.name);
        const std::string path = std::string(c.name) + "/Settings.ini";
        Put(path, old);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(c.name, c.folderMode), 0);

        SettingsFields fields;
        fields.address[0] = "9";
        fields.remark[1] = "1\u53F7\u7089";
        AlarmLimits limits;
        limits.high = 850;
        const auto notStored =
            RunAsNobody([&] { return WriteSettingsFromFields(path, fields) == 0; });
        const auto limitsStored = RunAsNobody([&] { return WriteAlarmLimits(path, 3, limits); });
        ASSERT_TRUE(notStored.has_value() && limitsStored.has_value());
        EXPECT_EQ(*notStored, c.stored);
        EXPECT_EQ(*limitsStored, c.stored);
        if (!c.stored) {
            EXPECT_EQ(Slurp(path), old);
            continue;
        }
        const IniFile ini = IniFile::Parse(Slurp(path), TextEncoding::Gb18030);
        EXPECT_EQ(Slurp(path).substr(0, 8), "; kept\r\n");
        EXPECT_EQ(ini.Value("Addr01", "Addr"), "9");
        EXPECT_EQ(ini.Value("Addr02", "Info"), "1\u53F7\u7089");
        EXPECT_EQ(ini.Value("Addr03", "AlarmHigh"), "850");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    }
}

// Addresses 3, 300, 257, -1, 255 and abc for channels 1 to 6.
const char* const kOddAddresses =
    "[Addr01]\r\nAddr=3\r\n[Addr02]\r\nAddr=300\r\n[Addr03]\r\nAddr=257\r\n"
    "[Addr04]\r\nAddr=-1\r\n[Addr05]\r\nAddr=255\r\n[Addr06]\r\nAddr=abc\r\n";

// The load says which values do not fit the address byte, and gives their channels no address.
TEST_F(SettingsTest, AddressesBeyondTheByteAreReportedAndBecomeNoAddress) {
    Put("Settings.ini", kOddAddresses);
    std::vector<AddressKeyFault> faults;
    ASSERT_EQ(LoadFixedAddresses(kSettingsFileName, table, channels, nullptr, &faults).code,
              IniReadFailure::None);
    EXPECT_EQ(faults, (std::vector<AddressKeyFault>{{2, "300"}, {3, "257"}, {4, "-1"}}));
    EXPECT_EQ(std::vector(table.begin(), table.begin() + 7),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 255, 0, 56}));
}

// An "Addr" that does not fit the address byte names no instrument: it is said once per reading
// of the file, naming the channel, its entry is 0 and the channel gets no request (not the
// instrument at 300 mod 256 = 44). Values 0 to 255 load and poll exactly as before, 0 and
// addresses above 100 included.
TEST_F(SettingsTest, AnAddressBeyondTheByteIsSaidAndItsChannelIsNotPolled) {
    Put("Settings.ini", kOddAddresses);
    TestHost h;
    h.core.SetBusSettings({6, false});
    for (std::uint8_t a : {3, 44, 1, 255, 0}) h.bus.instruments[a] = {.serial = a};
    const std::vector<std::string> said = {
        "通道2 地址超出范围，不轮询: Addr02 Addr=300",
        "通道3 地址超出范围，不轮询: Addr03 Addr=257",
        "通道4 地址超出范围，不轮询: Addr04 Addr=-1",
    };
    ASSERT_TRUE(h.core.SetFixedAddressBox(true));
    EXPECT_EQ(h.StatusTexts(), said);
    ASSERT_TRUE(h.core.Connect(kDefaultBaudRate));  // the file is read again, and said again
    std::vector<std::string> twice = said;
    twice.insert(twice.end(), said.begin(), said.end());
    twice.push_back("连接串口成功，正在扫描设备");
    EXPECT_EQ(h.StatusTexts(), twice);

    h.Run(7 * 50 + 12 * 50);  // finding, then two rotations of six turns
    std::vector<int> probes, reads;
    for (const auto& r : h.bus.requests)
        (r.command == CMD_PROBE ? probes : reads).push_back(r.address);
    EXPECT_EQ(probes, (std::vector<int>{3}));
    EXPECT_EQ(reads, (std::vector<int>{3, 255, 0, 3, 255, 0}));
    EXPECT_EQ(h.core.Channels()[0].SerialNoText(), "00000003");
    for (unsigned i : {1u, 2u, 3u}) EXPECT_EQ(h.core.Channels()[i].SerialNoText(), "--------") << i;
}

}  // namespace
}  // namespace zuz::test
