// The recording's rows as texts, without any file: CSV quoting as a reader takes it back, and
// the local time stamp of a data row.
#include "storage/recording_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace zuz {
namespace {

using namespace std::chrono;

// 2024-01-02 03:04:05.678 UTC
const system_clock::time_point kStart{milliseconds(1704164645678)};

// The fields of one CSV row as Excel or pandas read them (quoted fields, doubled quotes),
// without its CR LF.
std::vector<std::string> ParseCsvRow(const std::string& row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A remark with a comma, a quote or a line break is one field that a CSV reader gets back
// whole, brackets included; NUL is dropped; other remarks stay byte for byte.
TEST(RecordingRows, RemarksAreQuotedOnlyWhereACsvReaderNeedsIt) {
    std::array<ChannelReading, 3> channels;
    struct Case {
        const char* name;
        std::string remark;
        std::string field;  // as written into the header row
        std::string read;   // as a CSV reader gives it back
    };
    const Case cases[] = {
        {"plain", "1\u53F7\u7089", "[1\u53F7\u7089]", "[1\u53F7\u7089]"},
        {"brackets_and_spaces", "a [b] c;d", "[a [b] c;d]", "[a [b] c;d]"},
        {"comma", "A,B", "\"[A,B]\"", "[A,B]"},
        {"quote", "say \"hi\"", "\"[say \"\"hi\"\"]\"", "[say \"hi\"]"},
        {"cr", "a\rb", "\"[a\rb]\"", "[a\rb]"},
        {"lf", "a\nb", "\"[a\nb]\"", "[a\nb]"},
        {"crlf_and_comma", "x\r\ny,z", "\"[x\r\ny,z]\"", "[x\r\ny,z]"},
        {"nul", std::string("a\0b", 3), "[ab]", "[ab]"},
        {"nul_and_comma", std::string("a\0,b", 4), "\"[a,b]\"", "[a,b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channels[1].SetRemark(c.remark);
        const std::string row = RecordingHeaderRows(channels)[1];
        EXPECT_EQ(row, "DeviceInfo,,[]," + c.field + ",[],\r\n");
        const auto fields = ParseCsvRow(row.substr(0, row.size() - 2));
        EXPECT_EQ(fields, (std::vector<std::string>{"DeviceInfo", "", "[]", c.read, "[]", ""}));
    }
}

TEST(RecordingRows, DataRowsCarryLocalDateTimeWithMilliseconds) {
    std::array<ChannelReading, 3> channels;
    struct Case {
        const char* name;
        system_clock::time_point when;
        const char* stamp;
    };
    const Case cases[] = {
        {"start", kStart, "2024-01-02,03:04:05:678,"},
        {"whole_second", kStart + milliseconds(322), "2024-01-02,03:04:06:000,"},
        {"next_day", kStart + hours(21), "2024-01-03,00:04:05:678,"},
        {"before_1970", system_clock::time_point(milliseconds(-1)), "1969-12-31,23:59:59:999,"},
    };
    channels[0].SetValue32(123456);
    const std::string values = channels[0].GetValueText() + ",----,----,\r\n";
    for (const Case& c : cases) {
        std::string row;
        AppendRecordingDataRow(row, c.when, channels);
        EXPECT_EQ(row, c.stamp + values) << c.name;
    }
}

}  // namespace
}  // namespace zuz
