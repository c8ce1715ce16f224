// A channel's alarm limits as extra keys of its section in Settings.ini: the numbers they take,
// what a section gives (absent, one-sided, malformed), and that writing them adds their lines and
// changes no other byte, in memory and through the file.
#include "storage/alarm_limit_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/settings_file.h"
#include "temp_dir.h"

namespace zuz::test {
namespace {

// Accepted text is a decimal with at most one sign, blanks around it and an optional exponent.
// Rejected text includes empty or blank text, hex, inf and nan, a comma as the decimal point,
// units, doubled signs, several points, non-ASCII bytes, and 1e400, which is beyond the range of
// double and so is not taken as infinity.
TEST(AlarmNumber, TakesFiniteDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"850", 850},  {"-12.5", -12.5}, {" 3 ", 3},           {"+2", 2},
        {"1e3", 1000}, {"0.1", 0.1},     {".5", 0.5},          {"-0", 0},
        {"", {}},      {" ", {}},        {"abc", {}},          {"12,5", {}},
        {"0x10", {}},  {"inf", {}},      {"nan", {}},          {"-infinity", {}},
        {"12 V", {}},  {"+-3", {}},      {"--3", {}},          {"++3", {}},
        {"1e400", {}}, {"1.2.3", {}},    {"\xE5\x8D\x81", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlarmNumberFromText(c.text), c.value) << '"' << c.text << '"';
}

// Exact equality means the text keeps every digit needed (0.1, 1e-7, 123456789.125), yet simple
// values stay short, as "850" and "0.1" show.
TEST(AlarmNumber, TextReadsBackAsTheSameNumber) {
    for (double v : {850.0, -12.5, 0.1, 1e-7, 123456789.125, 1e20, -0.3})
        EXPECT_EQ(AlarmNumberFromText(AlarmNumberText(v)), v) << AlarmNumberText(v);
    EXPECT_EQ(AlarmNumberText(850), "850");
    EXPECT_EQ(AlarmNumberText(0.1), "0.1");
}

// The defaults of 0 hysteresis and 0 delay are what a section without those keys yields.
AlarmLimits Limits(std::optional<double> low, std::optional<double> high, double hyst = 0,
                   std::int64_t delayMs = 0) {
    AlarmLimits l;
    l.low = low;
    l.high = high;
    l.hysteresis = hyst;
    l.onDelayMs = delayMs;
    return l;
}

TEST(AlarmLimitKeys, ASectionGivesItsLimitsAndNamesWhatItCannotTake) {
    struct Case {
        const char* name;
        std::string keys;  // lines after "[Addr03]\r\nAddr=12\r\n"
        AlarmLimits limits;
        std::vector<std::string> faults;  // "key=value"
    };
    // AlarmDelay is in seconds and is stored as milliseconds: 2.5 becomes 2500 and 1 becomes 1000.
    // 86401 is over a day (86400 s) and is rejected. A rejected key is left out and reported as
    // key=value, never read as 0. When low is at or above high, both are dropped and one fault is
    // reported, named "AlarmLow>=AlarmHigh" with the value "900>=850". A key given twice keeps its
    // first value.
    const Case cases[] = {
        {"no keys: no limits", "", {}, {}},
        {"high only", "AlarmHigh=850\r\n", Limits({}, 850), {}},
        {"low only, the high key empty", "AlarmLow=-5\r\nAlarmHigh=\r\n", Limits(-5, {}), {}},
        {"all four",
         "AlarmLow=20\r\nAlarmHigh=850\r\nAlarmHyst=5\r\nAlarmDelay=2.5\r\n",
         Limits(20, 850, 5, 2500),
         {}},
        {"names ignore case, blanks around values",
         "alarmhigh = 7.5 \r\nALARMDELAY=1\r\n",
         Limits({}, 7.5, 0, 1000),
         {}},
        {"a malformed high is not taken as 0",
         "AlarmLow=1\r\nAlarmHigh=abc\r\n",
         Limits(1, {}),
         {"AlarmHigh=abc"}},
        {"a comma is no decimal point", "AlarmHigh=12,5\r\n", {}, {"AlarmHigh=12,5"}},
        {"a negative hysteresis counts as 0",
         "AlarmHigh=9\r\nAlarmHyst=-1\r\n",
         Limits({}, 9),
         {"AlarmHyst=-1"}},
        {"a delay that is no number or beyond a day",
         "AlarmHigh=9\r\nAlarmDelay=5s\r\n",
         Limits({}, 9),
         {"AlarmDelay=5s"}},
        {"a delay beyond a day",
         "AlarmHigh=9\r\nAlarmDelay=86401\r\n",
         Limits({}, 9),
         {"AlarmDelay=86401"}},
        {"low not below high: no limits at all",
         "AlarmLow=900\r\nAlarmHigh=850\r\n",
         {},
         {"AlarmLow>=AlarmHigh=900>=850"}},
        {"equal limits leave no band",
         "AlarmLow=5\r\nAlarmHigh=5\r\n",
         {},
         {"AlarmLow>=AlarmHigh=5>=5"}},
        {"the first key of a name wins", "AlarmHigh=1\r\nAlarmHigh=2\r\n", Limits({}, 1), {}},
        {"hysteresis and delay alone watch nothing",
         "AlarmHyst=1\r\nAlarmDelay=3\r\n",
         Limits({}, {}, 1, 3000),
         {}},
    };
    for (const Case& c : cases) {
        // The following [Addr04] has its own AlarmHigh, so reading Addr03 must stop at the next
        // header and never take that 1.
        const IniFile ini = IniFile::Parse("[Addr03]\r\nAddr=12\r\n" + c.keys +
                                           "[Addr04]\r\n"
                                           "AlarmHigh=1\r\n");
        const AlarmKeysReading r = AlarmLimitsFromIni(ini, "Addr03");
        EXPECT_EQ(r.limits, c.limits) << c.name;
        std::vector<std::string> faults;
        // Every fault must name the section it came from, here always Addr03.
        for (const AlarmKeyFault& f : r.faults) {
            EXPECT_EQ(f.section, "Addr03") << c.name;
            faults.push_back(f.key + "=" + f.value);
        }
        EXPECT_EQ(faults, c.faults) << c.name;
    }
}

// Settings.ini as the dialog writes it, with a remark in GBK, a comment and a section of
// another tool.
const std::string kBefore =
    "; line 2\r\n"
    "[Addr01]\r\nAddr=5\r\nInfo=\xC2\xAF\xCE\xC2\r\n"  // 炉温
    "[Addr02]\r\nAddr=9\r\nInfo=\r\n"
    "[Addr03]\r\nAddr=12\r\nInfo=pump\r\n"
    "[Other]\r\nKey=1\r\n";

TEST(AlarmLimitKeys, WritingAddsTheKeysAfterTheSectionsKeysAndChangesNothingElse) {
    // The file is parsed as Gb18030, so the GBK remark's bytes come back unchanged in Serialize.
    IniFile ini = IniFile::Parse(kBefore, TextEncoding::Gb18030);
    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr02", Limits(20, 850, 5, 2500)));
    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr03", Limits({}, 0.1)));
    const std::string added2 = "AlarmLow=20\r\nAlarmHigh=850\r\nAlarmHyst=5\r\nAlarmDelay=2.5\r\n";
    const std::string added3 = "AlarmHigh=0.1\r\n";
    std::string expected = kBefore;
    // New keys go after the section's last existing line and before the next header. Addr02's four
    // keys go before "[Addr03]". Addr03's single AlarmHigh goes before "[Other]", after its Info
    // line. The 2500 ms delay is written as 2.5.
    expected.insert(expected.find("[Addr03]"), added2);
    expected.insert(expected.find("[Other]"), added3);
    EXPECT_EQ(ini.Serialize(), expected);
    // Read back as written.
    EXPECT_EQ(AlarmLimitsFromIni(ini, "Addr02").limits, Limits(20, 850, 5, 2500));
    EXPECT_EQ(AlarmLimitsFromIni(ini, "Addr03").limits, Limits({}, 0.1));
    EXPECT_FALSE(AlarmLimitsFromIni(ini, "Addr01").limits.Watched());
}

TEST(AlarmLimitKeys, ClearedLimitsEmptyTheirKeysAndAChannelWithoutLimitsAddsNothing) {
    IniFile ini = IniFile::Parse(kBefore, TextEncoding::Gb18030);
    // Empty limits on a section with no alarm keys add no lines, not even empty keys.
    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr01", {}));
    EXPECT_EQ(ini.Serialize(), kBefore);

    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr02", Limits(20, 850, 5, 2500)));
    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr02", Limits({}, 900)));
    std::string expected = kBefore;
    // A second write that drops low, hysteresis and delay leaves those keys in place with empty
    // values rather than removing them. Reading them back, the empty values count as absent.
    expected.insert(expected.find("[Addr03]"),
                    "AlarmLow=\r\nAlarmHigh=900\r\nAlarmHyst=\r\nAlarmDelay=\r\n");
    EXPECT_EQ(ini.Serialize(), expected);
    EXPECT_EQ(AlarmLimitsFromIni(ini, "Addr02").limits, Limits({}, 900));

    ASSERT_TRUE(SetAlarmLimitsInIni(ini, "Addr02", {}));
    EXPECT_FALSE(AlarmLimitsFromIni(ini, "Addr02").limits.Watched());
    // Empty keys read as no value and produce no faults.
    EXPECT_TRUE(AlarmLimitsFromIni(ini, "Addr02").faults.empty());
}

class AlarmLimitsFileTest : public TempDirTest {};

TEST_F(AlarmLimitsFileTest, TheFileDiffersOnlyByTheAddedKeysAndTheDialogKeepsThem) {
    Put(kSettingsFileName, kBefore);
    // Channel 2 maps to section [Addr02], which is index 1 in the arrays that LoadFixedAddresses
    // fills.
    ASSERT_TRUE(WriteAlarmLimits(kSettingsFileName, 2, Limits(20, 850, 5, 2500)));
    std::string expected = kBefore;
    expected.insert(expected.find("[Addr03]"),
                    "AlarmLow=20\r\nAlarmHigh=850\r\nAlarmHyst=5\r\nAlarmDelay=2.5\r\n");
    EXPECT_EQ(Slurp(kSettingsFileName), expected);

    // The fixed-address load reads them with the addresses; the other channels have none.
    std::array<std::uint8_t, kSettingsSections> table{};
    std::array<ChannelReading, kSettingsSections> channels;
    SettingsAlarmLimits alarms;
    ASSERT_EQ(LoadFixedAddresses(kSettingsFileName, table, channels, &alarms).code,
              IniReadFailure::None);
    // Index 1 holds the 9 from Addr02's "Addr=9", read in the same load as the alarm keys.
    EXPECT_EQ(table[1], 9);
    EXPECT_EQ(alarms.limits[1], Limits(20, 850, 5, 2500));
    for (unsigned i = 0; i < kSettingsSections; ++i) {
        if (i == 1) continue;
        EXPECT_FALSE(alarms.limits[i].Watched()) << i;
    }
    EXPECT_TRUE(alarms.faults.empty());

    // The settings dialog's write of the forty fields leaves them alone.
    SettingsFields fields;
    fields.address[1] = "10";
    // WriteSettingsFromFields returns 0 on success. It rewrites the address field yet keeps the
    // alarm keys, as the read that follows shows.
    ASSERT_EQ(WriteSettingsFromFields(kSettingsFileName, fields), 0);
    SettingsAlarmLimits again;
    ASSERT_EQ(ReadAlarmLimits(kSettingsFileName, again).code, IniReadFailure::None);
    EXPECT_EQ(again.limits[1], Limits(20, 850, 5, 2500));
}

TEST_F(AlarmLimitsFileTest, ANewFileGetsTheSectionAndAFileWithoutKeysHasNoLimits) {
    // Writing into a missing file creates it with just the section header and the one key given.
    // Channels 21 and 0 are refused.
    ASSERT_TRUE(WriteAlarmLimits(kSettingsFileName, 20, Limits(-1, {})));
    EXPECT_EQ(Slurp(kSettingsFileName), "[Addr20]\r\nAlarmLow=-1\r\n");
    EXPECT_FALSE(WriteAlarmLimits(kSettingsFileName, 21, Limits(-1, {})));
    EXPECT_FALSE(WriteAlarmLimits(kSettingsFileName, 0, Limits(-1, {})));

    Put(kSettingsFileName, kBefore);
    SettingsAlarmLimits alarms;
    // The value is preset so the check shows that a successful read replaces it with no limits,
    // since the file has no alarm keys.
    alarms.limits[0] = Limits(1, 2);
    ASSERT_EQ(ReadAlarmLimits(kSettingsFileName, alarms).code, IniReadFailure::None);
    for (const AlarmLimits& l : alarms.limits) EXPECT_FALSE(l.Watched());

    // A missing file is said and changes nothing.
    std::remove(kSettingsFileName);
    alarms.limits[0] = Limits(1, 2);
    // A missing file reports CannotOpen and leaves the earlier limits untouched.
    EXPECT_EQ(ReadAlarmLimits(kSettingsFileName, alarms).code, IniReadFailure::CannotOpen);
    EXPECT_EQ(alarms.limits[0], Limits(1, 2));
}

}  // namespace
}  // namespace zuz::test
