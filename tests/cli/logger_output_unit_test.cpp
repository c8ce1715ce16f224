// Where each line of the logger goes and how it looks: the text lines as they have always been,
// journal entries with priority and fields (and no time stamp of their own), JSON objects.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "cli/logger_output.h"
#include "core/local_time.h"

namespace zuz::cli {
namespace {

using json = nlohmann::json;
using Fields = std::map<std::string, std::string>;

// Stands in for the journal. Send splits each "NAME=value" field at its first '=' and fails the
// test if a field has no '=' or repeats a name. It records the entry even when it refuses it, so a
// refused send still counts in entries.
class FakeJournal final : public IJournal {
public:
    bool Send(const std::vector<std::string>& fields) override {
        Fields entry;
        for (const std::string& field : fields) {
            const std::size_t eq = field.find('=');
            EXPECT_NE(eq, std::string::npos) << field;
            EXPECT_TRUE(entry.emplace(field.substr(0, eq), field.substr(eq + 1)).second)
                << "one field of each name: " << field;
        }
        entries.push_back(entry);
        // Returning up lets a test make the journal refuse an entry, as
        // ALineTheJournalRefusesGoesToStdout does by setting it to false.
        return up;
    }
    std::vector<Fields> entries;
    bool up = true;
};

// 2024-01-02 03:04:05.678 UTC.
const std::chrono::system_clock::time_point kWhen{std::chrono::milliseconds(1704164645678)};

class LoggerOutputUnitTest : public ::testing::Test {
protected:
    // With underJournal false the journal pointer is null, so output can only go to the out and
    // err lists. The port name given here is what every journal entry carries as ZUZAVADI_BUS.
    LoggerOutput Make(LogFormat format, bool print, bool underJournal) {
        return LoggerOutput(format, print,
                            LogStreams{[this](const std::string& l) { out.push_back(l); },
                                       [this](const std::string& l) { err.push_back(l); },
                                       underJournal ? &journal : nullptr},
                            "/dev/ttyUSB0");
    }
    // A channel that has read 12.3456 V.
    static ChannelReading Reading() {
        ChannelReading c;
        c.SetFlags(0x03);
        c.SetRange(0xC2);
        c.SetSerialNo(0x0012AB34);
        // With these flags and range, the raw 123456 is what the expected lines show as "12.3456"
        // with unit "V".
        c.SetValue32(123456);
        return c;
    }
    std::vector<std::string> out, err;
    FakeJournal journal;
};

TEST_F(LoggerOutputUnitTest, TextOutsideJournaldIsTheLinesAsTheyWereOnStdout) {
    LoggerOutput output = Make(LogFormat::Text, true, false);
    output.Status({kWhen,
                   "串口连接丢失: /dev/ttyUSB0 (端口已移除或挂断)",
                   {StatusLevel::Warning, StatusSubject::PortLost}});
    output.Status({kWhen, "打开存储文件失败", kError});
    const ChannelReading c = Reading();
    output.OnChannelEvent({0, ChannelEventKind::Value, kWhen, 3, c});
    output.OnChannelEvent({0, ChannelEventKind::Stale, kWhen, 3, c});  // prints nothing
    EXPECT_EQ(out, (std::vector<std::string>{
                       FormatStatusLine(kWhen, "串口连接丢失: /dev/ttyUSB0 (端口已移除或挂断)"),
                       FormatStatusLine(kWhen, "打开存储文件失败"),
                       LocalTimeWithMs(kWhen) + ",1," + c.TitleText() + ",12.3456,V",
                   }));
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(LoggerOutputUnitTest, UnderJournaldEachLineIsAnEntryWithItsPriorityAndFieldsAndNoTimeStamp) {
    LoggerOutput output = Make(LogFormat::Text, true, true);
    struct Case {
        StatusNote note;
        std::string priority, event, channel;  // channel "": no field
    };
    // The priorities are syslog levels: 3 for an error, 4 for a warning, 6 for info, and 6 for an
    // empty note. Only the alarm case names a channel, so only it expects a ZUZAVADI_CHANNEL
    // field.
    const Case cases[] = {
        {{}, "6", "status", ""},
        {kError, "3", "status", ""},
        {kWarning, "4", "status", ""},
        {{StatusLevel::Warning, StatusSubject::PortLost}, "4", "lost", ""},
        {{StatusLevel::Info, StatusSubject::PortRestored}, "6", "recovered", ""},
        {{StatusLevel::Warning, StatusSubject::Alarm, 3}, "4", "alarm", "3"},
        {{StatusLevel::Info, StatusSubject::RowsStored}, "6", "stored", ""},
    };
    // A text with a line break stays one line, as on the status line.
    for (const Case& c : cases) output.Status({kWhen, "某事\n发生", c.note});
    // ASSERT rather than EXPECT, so the loop below never indexes past the recorded entries.
    ASSERT_EQ(journal.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The line break in the text arrives as the two characters backslash and n, so the message
        // stays one line.
        Fields expected = {{"MESSAGE", "某事\\n发生"},
                           {"PRIORITY", cases[i].priority},
                           {"SYSLOG_IDENTIFIER", "zuzavadi-log"},
                           {"ZUZAVADI_BUS", "/dev/ttyUSB0"},
                           {"ZUZAVADI_EVENT", cases[i].event}};
        if (!cases[i].channel.empty()) expected["ZUZAVADI_CHANNEL"] = cases[i].channel;
        EXPECT_EQ(journal.entries[i], expected);
    }

    const ChannelReading c = Reading();
    output.OnChannelEvent({1, ChannelEventKind::Value, kWhen, 3, c});
    output.Found(2, 7, c, kWhen);
    // The value event and Found each add one entry; neither writes to stdout.
    ASSERT_EQ(journal.entries.size(), std::size(cases) + 2);
    const Fields& reading = journal.entries[std::size(cases)];
    // Event index 1 becomes channel "2" here, and the message has no time stamp because the
    // journal stamps entries itself.
    EXPECT_EQ(reading.at("MESSAGE"), "2," + c.TitleText() + ",12.3456,V");
    EXPECT_EQ(reading.at("ZUZAVADI_EVENT"), "reading");
    EXPECT_EQ(reading.at("ZUZAVADI_CHANNEL"), "2");
    EXPECT_EQ(reading.at("PRIORITY"), "6");
    const Fields& found = journal.entries.back();
    EXPECT_EQ(found.at("MESSAGE"), "通道2 设备: 地址 7, 序列号 0012AB34, 量程 DC 20V");
    EXPECT_EQ(found.at("ZUZAVADI_EVENT"), "found");
    EXPECT_EQ(found.at("ZUZAVADI_CHANNEL"), "2");
    // print is true, yet stdout stays empty: under the journal, readings and status lines all go
    // to the journal.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(err.empty());
}

// A journal that does not take an entry (journald restarting) loses no line: it goes to stdout,
// which journald reads as well.
TEST_F(LoggerOutputUnitTest, ALineTheJournalRefusesGoesToStdout) {
    LoggerOutput output = Make(LogFormat::Text, false, true);
    // print is false, but a refused status line still reaches stdout, so print governs only
    // readings.
    journal.up = false;
    output.Status({kWhen, "串口已恢复: /dev/ttyUSB0", {}});
    EXPECT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(out, std::vector<std::string>{FormatStatusLine(kWhen, "串口已恢复: /dev/ttyUSB0")});
}

// JSON: stdout holds only JSON objects; the status lines as text go to stderr, and readings
// only with --print.
TEST_F(LoggerOutputUnitTest, JsonKeepsStdoutForObjectsAndPutsTheTextLinesOnStderr) {
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print);
        // out and err belong to the fixture and are shared by both passes, so each pass clears
        // them.
        out.clear();
        err.clear();
        LoggerOutput output = Make(LogFormat::Json, print, false);
        const ChannelReading c = Reading();
        output.Status({kWhen, "连接串口成功，正在扫描设备", {}});
        output.Status(
            {kWhen, "通道1 报警: 超上限", {StatusLevel::Warning, StatusSubject::Alarm, 1}});
        output.OnChannelEvent({0, ChannelEventKind::Identity, kWhen, 3, c});
        output.OnChannelEvent({0, ChannelEventKind::Value, kWhen, 3, c});
        output.OnChannelEvent({0, ChannelEventKind::Stale, kWhen, 3, c});
        std::vector<std::string> kinds;
        // json::parse throws on any line that is not JSON, so this loop also checks that stdout
        // holds nothing but objects.
        for (const std::string& line : out) kinds.push_back(json::parse(line).at("kind"));
        // The alarm's object comes with its event (Logger::OnAlarmEvent), not with its line.
        const std::vector<std::string> expected =
            print ? std::vector<std::string>{"status", "reading", "stale"}
                  : std::vector<std::string>{"status", "stale"};
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(err, (std::vector<std::string>{
                           FormatStatusLine(kWhen, "连接串口成功，正在扫描设备"),
                           FormatStatusLine(kWhen, "通道1 报警: 超上限"),
                       }));
    }
}

}  // namespace
}  // namespace zuz::cli
