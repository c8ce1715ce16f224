// An earlier recording read back: the writer's own rows (header, values, overloads, stale
// fields, placeholders, gap marks) come back as they were meant, in pieces of any size; a cut
// last line, another channel count and bytes that are no GBK are taken without harm.
#include "storage/recording_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "storage/recording_rows.h"
#include "storage/text_encoding.h"

namespace zuz {
namespace {

using namespace std::chrono;

// Holds what one complete read produced: the channels, every row given to the callback, and the
// reader's counters taken after Finish.
struct ReadBack {
    std::vector<RecordedChannel> channels;
    std::vector<RecordedRow> rows;
    std::uint64_t skipped = 0, invalid = 0, damaged = 0;
    bool cut = false;
};

// Feeds `file` in pieces of `piece` bytes (0: whole).
ReadBack Read(const std::string& file, std::size_t piece = 0) {
    ReadBack out;
    // The callback copies each row as it is delivered, so the rows keep the order in which the
    // reader emits them.
    RecordingReader reader([&out](const RecordedRow& row) { out.rows.push_back(row); });
    // A piece one byte longer than the file makes the loop feed everything in one call. substr
    // clamps the last piece to the bytes that remain.
    if (piece == 0) piece = file.size() + 1;
    for (std::size_t at = 0; at < file.size(); at += piece)
        reader.Feed(std::string_view(file).substr(at, piece));
    // Channels, counters and LastLineCut are read only after Finish, once every byte has been fed.
    reader.Finish();
    out.channels = reader.Channels();
    out.skipped = reader.LinesSkipped();
    out.invalid = reader.FieldsInvalid();
    out.damaged = reader.RowsDamaged();
    out.cut = reader.LastLineCut();
    // Every row the callback received must also be counted by RowsRead, so the two cannot drift
    // apart.
    EXPECT_EQ(reader.RowsRead(), out.rows.size());
    return out;
}

std::int64_t EpochMs(system_clock::time_point t) {
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// Three channels as the window has them: a 2 V instrument with a remark that needs quoting, a
// 20 mV one without remark, and a channel that never had a reading.
class WrittenRecording : public ::testing::Test {
protected:
    // Channels 0 and 1 get flags, range and serial number. Channel 2 keeps its defaults, and its
    // data fields read back as Placeholder. The header comes from these same channels, converted
    // with Utf8ToGb18030 like every data row.
    void SetUp() override {
        channels[0].SetFlags(0x03);
        channels[0].SetRange(0xC1);  // 2V
        channels[0].SetSerialNo(0x20240001);
        // The comma, quote and line break force the header to quote this remark, and the reader
        // must return it whole.
        channels[0].SetRemark("1号炉, \"上\"\n层");
        channels[1].SetFlags(0x03);
        channels[1].SetRange(0xC2);
        channels[1].SetSerialNo(0x20240002);
        const auto header = RecordingHeaderRows(channels);
        for (const std::string& row : header) file += Utf8ToGb18030(row);
    }
    // Writes one data row from the channels' current state. The test changes the channels between
    // calls to vary each row.
    void AddRow(system_clock::time_point when) {
        std::string row;
        AppendRecordingDataRow(row, when, channels);
        file += Utf8ToGb18030(row);
    }

    std::array<ChannelReading, 3> channels;
    std::string file;
    const system_clock::time_point t0{milliseconds(1704164645678)};
};

TEST_F(WrittenRecording, TheWritersRowsComeBackInPiecesOfAnySize) {
    // On the 2V range, 123456 reads back as 1.23456, which is checked at the end of each pass.
    channels[0].SetValue32(123456);
    channels[1].SetValue32(-15000);
    // Taken before the channel changes, so row 0's second field is compared with the value it had
    // when written.
    const double panelValue1 = channels[1].Value();
    AddRow(t0);
    channels[0].SetValue32(ChannelReading::kOverload32);  // overload
    channels[1].SetStale(true);                           // stale: an empty field
    AddRow(t0 + milliseconds(1050));
    std::string gap;
    // The gap row gets only the channel count and is appended without conversion. It reads back
    // with gapMark set and every field Empty.
    AppendRecordingGapRow(gap, t0 + milliseconds(2001), channels.size());
    file += gap;
    channels[0].SetValue32(100000);
    channels[1].SetValue32(20);
    AddRow(t0 + seconds(3));

    // Pieces of 1 and 2 bytes split multibyte characters, CR LF pairs and the quoted remark.
    // Pieces of 7 and 64 bytes cut across fields.
    for (std::size_t piece : {0, 1, 2, 7, 64}) {
        SCOPED_TRACE(piece);
        const ReadBack r = Read(file, piece);
        ASSERT_EQ(r.channels.size(), 3u);
        EXPECT_EQ(r.channels[0].serial, "20240001");
        EXPECT_EQ(r.channels[0].remark, "1号炉, \"上\"\n层");
        EXPECT_EQ(r.channels[0].range, "2V");
        EXPECT_EQ(r.channels[0].unit, "V");
        // Channel 1's range and unit are compared with ChannelReading's own texts rather than
        // literals.
        EXPECT_EQ(r.channels[1].range, channels[1].RangeText());
        EXPECT_EQ(r.channels[1].unit, channels[1].UnitText());
        // A channel that never had a reading still reports its serial text in the header.
        EXPECT_EQ(r.channels[2].serial, channels[2].SerialNoText());
        ASSERT_EQ(r.rows.size(), 4u);
        EXPECT_FALSE(r.cut);
        EXPECT_EQ(r.skipped, 0u);
        EXPECT_EQ(r.invalid, 0u);

        // The offsets 1050, 2001 and 3000 ms match the three AddRow and gap calls, so milliseconds
        // survive the round trip.
        const std::int64_t times[] = {EpochMs(t0), EpochMs(t0) + 1050, EpochMs(t0) + 2001,
                                      EpochMs(t0) + 3000};
        // Channel 2 is Placeholder in every data row. The gap row is Empty in all three fields,
        // and the stale channel 1 gives Empty in row 1.
        const RecordedKind kinds[4][3] = {
            {RecordedKind::Value, RecordedKind::Value, RecordedKind::Placeholder},
            {RecordedKind::Overload, RecordedKind::Empty, RecordedKind::Placeholder},
            {RecordedKind::Empty, RecordedKind::Empty, RecordedKind::Empty},
            {RecordedKind::Value, RecordedKind::Value, RecordedKind::Placeholder},
        };
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.rows[i].atMs, times[i]) << i;
            EXPECT_EQ(r.rows[i].gapMark, i == 2) << i;
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(r.rows[i].fields[c].kind, kinds[i][c]);
        }
        EXPECT_DOUBLE_EQ(r.rows[0].fields[0].value, 1.23456);
        EXPECT_DOUBLE_EQ(r.rows[0].fields[1].value, panelValue1);
        // 100000 scales the same way as 123456: divided by 100000, it gives 1.0.
        EXPECT_DOUBLE_EQ(r.rows[3].fields[0].value, 1.0);
    }
}

// Files that are not quite as the writer left them.
TEST(RecordingReader, DamagedOrDifferentFilesAreReadAsFarAsTheyGo) {
    // The header names four channels. The last two ranges carry non-ASCII unit bytes, which the
    // reader turns into units.
    const std::string header4 =
        "DeviceNo,,[00000001],[00000002],[00000003],[00000004],\r\n"
        "DeviceInfo,,[a],[b],[c],[d],\r\n"
        "DeviceRange,,[2V],[20mA],[2K\xA6\xB8],[100\xA1\xE6],\r\n";
    // Only the kinds of the last row read are compared, together with the counts.
    struct Case {
        const char* name;
        std::string file;
        std::size_t channels, rows;
        bool cut;
        std::uint64_t skipped, invalid;
        std::vector<RecordedKind> lastRow;
    };
    using K = RecordedKind;
    // "0025" is still a Value. A final line without a line end is not a row, so both cut cases
    // give one row with cut set. The longer row keeps only four fields because the header named
    // four. In "no_gbk", "1.\x80" is one Invalid field, "OVLD" is Overload, an empty field is
    // Empty and "----" is Placeholder. A line without a stamp is skipped and counted. Without a
    // header, the two values of the first row give two channels.
    const Case cases[] = {
        {"four_channels_with_units",
         header4 + "2024-01-02,11:04:05:678,1.5,2,3,0025,\r\n",
         4,
         1,
         false,
         0,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
        {"cut_last_line",
         header4 + "2024-01-02,11:04:05:678,1.5,2,3,4,\r\n2024-01-02,11:04:06:0",
         4,
         1,
         true,
         0,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
        {"cut_inside_a_value",
         header4 + "2024-01-02,11:04:05:678,1.5,2,3,4,\r\n2024-01-02,11:04:06:000,1.5,2.7",
         4,
         1,
         true,
         0,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
        {"short_row_and_long_row",
         header4 + "2024-01-02,11:04:05:678,1.5,\r\n2024-01-02,11:04:06:000,1,2,3,4,5,6,\r\n",
         4,
         2,
         false,
         0,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
        {"no_gbk_in_a_value",
         header4 + "2024-01-02,11:04:05:678,1.\x80,OVLD,,----,\r\n",
         4,
         1,
         false,
         0,
         1,
         {K::Invalid, K::Overload, K::Empty, K::Placeholder}},
        {"line_without_stamp",
         header4 + "garbage,\xFF\xFE\r\n2024-01-02,11:04:05:678,1,2,3,4,\r\n",
         4,
         1,
         false,
         1,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
        {"no_header", "2024-01-02,11:04:05:678,1,2,\n", 2, 1, false, 0, 0, {K::Value, K::Value}},
        {"lf_only_and_no_closing_comma",
         header4 + "2024-01-02,11:04:05:678,1,2,3,4\n",
         4,
         1,
         false,
         0,
         0,
         {K::Value, K::Value, K::Value, K::Value}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of 5 bytes cut header cells, stamps and values mid-field.
        const ReadBack r = Read(c.file, 5);
        ASSERT_EQ(r.channels.size(), c.channels);
        ASSERT_EQ(r.rows.size(), c.rows);
        EXPECT_EQ(r.cut, c.cut);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.invalid, c.invalid);
        std::vector<RecordedKind> last;
        for (const RecordedField& f : r.rows.back().fields) last.push_back(f.kind);
        EXPECT_EQ(last, c.lastRow);
    }
}

// A double quote that does not close on its line ends its field at the line's end: the row is
// counted as damaged (its fields from there on say nothing) and the rows after it are read. The
// writer quotes fields itself, so only a damaged or hand-edited file has such a quote.
TEST(RecordingReader, AQuoteThatDoesNotCloseOnItsLineHidesNoLaterRow) {
    // A two-channel header with plain fields, so only the data lines below can be damaged.
    const std::string header2 =
        "DeviceNo,,[00000001],[00000002],\r\nDeviceInfo,,[a],[b],\r\nDeviceRange,,[2V],[2V],\r\n";
    const std::string good = "2024-01-02,11:04:06:000,1.5,2.5,\r\n";
    using K = RecordedKind;
    struct Case {
        const char* name;
        std::string file;
        std::size_t rows;  // good rows after the damaged line, each read in full
        std::uint64_t damaged, skipped;
        std::vector<RecordedKind> firstRow;  // the damaged line's row, when it is one
    };
    // A quote that opens a field runs to its line's end, so that row counts as damaged and its
    // later fields are Invalid. A quote inside a field is an ordinary character: "1\"5" is
    // Invalid, but the row is not damaged. A quote before the time leaves no stamp, so the line is
    // skipped and is no row, leaving 2 rows. In the doubled-quote case, the lines holding only
    // quotes are skipped twice.
    const Case cases[] = {
        {"quote_opens_a_value",
         header2 + "2024-01-02,11:04:05:000,\"1.5,2.5,\r\n" + good + good,
         3,
         1,
         0,
         {K::Invalid, K::Invalid}},
        {"quote_opens_the_second_value",
         header2 + "2024-01-02,11:04:05:000,1.5,\"2.5,\r\n" + good + good,
         3,
         1,
         0,
         {K::Value, K::Invalid}},
        {"quote_inside_a_value_is_a_character",
         header2 + "2024-01-02,11:04:05:000,1\"5,2.5,\r\n" + good + good,
         3,
         0,
         0,
         {K::Invalid, K::Value}},
        {"quote_opens_the_time",
         header2 + "2024-01-02,\"11:04:05:000,1.5,2.5,\r\n" + good + good,
         2,
         0,
         1,
         {}},
        {"lf_only_line_ends",
         header2 + "2024-01-02,11:04:05:000,\"1.5,2.5,\n" + good + good,
         3,
         1,
         0,
         {K::Invalid, K::Invalid}},
        {"doubled_quote_in_an_unclosed_field",
         header2 + "2024-01-02,11:04:05:000,1.5,\"2.5,\"\",\r\n\"\r\n\"\"\"\r\n" + good + good,
         3,
         1,
         2,
         {K::Value, K::Invalid}},
    };
    for (const Case& c : cases) {
        // The same expectations must hold for every piece size, including single bytes that split
        // CR LF and each doubled quote.
        for (std::size_t piece : {0, 1, 3, 16}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const ReadBack r = Read(c.file, piece);
            ASSERT_EQ(r.rows.size(), c.rows);
            EXPECT_EQ(r.damaged, c.damaged);
            EXPECT_EQ(r.skipped, c.skipped);
            EXPECT_FALSE(r.cut);
            if (!c.firstRow.empty()) {
                std::vector<RecordedKind> first;
                for (const RecordedField& f : r.rows.front().fields) first.push_back(f.kind);
                EXPECT_EQ(first, c.firstRow);
                EXPECT_FALSE(r.rows.front().gapMark);  // damage is not a lost port
            }
            // The last two rows are always the good lines, read in full after any damage above
            // them.
            for (std::size_t i = r.rows.size() - 2; i < r.rows.size(); ++i) {
                ASSERT_EQ(r.rows[i].fields.size(), 2u);
                EXPECT_EQ(r.rows[i].fields[0].kind, K::Value);
                EXPECT_DOUBLE_EQ(r.rows[i].fields[1].value, 2.5);
            }
        }
    }
}

// A header row may hold a quoted line break (a remark can), but a quote that does not close
// there takes no row with it: where the next line begins like a row, or nothing closes the
// quote, the header row ends at its own line's end.
TEST(RecordingReader, AHeaderQuoteThatDoesNotCloseTakesNoRowWithIt) {
    // The second row's "4 opens a quote that never closes, so that row's second field is Invalid,
    // and the third row must still be read.
    const std::string rows =
        "2024-01-02,11:04:05:000,1,2,\r\n2024-01-02,11:04:06:000,3,\"4,\r\n"
        "2024-01-02,11:04:07:000,5,6,\r\n";
    struct Case {
        const char* name;
        std::string header;
        std::string remark0, range1;
    };
    // An unclosed DeviceInfo quote takes the rest of its line, brackets and commas included, and
    // DeviceRange is still read as its own row. An unclosed range quote ends before the following
    // stamped row. A quote that closes on the next line keeps the CR LF inside the remark, and the
    // brackets are removed.
    const Case cases[] = {
        {"unclosed_remark",
         "DeviceNo,,[1],[2],\r\nDeviceInfo,,\"[a],[b],\r\nDeviceRange,,[2V],[20V],\r\n", "[a],[b],",
         "20V"},
        {"unclosed_range_then_rows",
         "DeviceNo,,[1],[2],\r\nDeviceInfo,,[a],[b],\r\nDeviceRange,,[2V],\"[20V],\r\n", "a",
         "[20V],"},
        {"remark_over_two_lines_closes",
         "DeviceNo,,[1],[2],\r\nDeviceInfo,,\"[a\r\nb]\",[b],\r\nDeviceRange,,[2V],[20V],\r\n",
         "a\r\nb", "20V"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {0, 1, 5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const ReadBack r = Read(c.header + rows, piece);
            ASSERT_EQ(r.channels.size(), 2u);
            EXPECT_EQ(r.channels[0].remark, c.remark0);
            EXPECT_EQ(r.channels[1].range, c.range1);
            ASSERT_EQ(r.rows.size(), 3u);
            EXPECT_DOUBLE_EQ(r.rows[2].fields[1].value, 6);
            EXPECT_EQ(r.rows[1].fields[1].kind, RecordedKind::Invalid);
        }
    }
    // Nothing closes the quote before the file ends: the rows after it are still read.
    const ReadBack r = Read("DeviceNo,,[1],[2],\r\nDeviceInfo,,\"[a],[b],\r\nnot a row\r\n" + rows);
    EXPECT_EQ(r.channels[0].remark, "[a],[b],");
    EXPECT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.skipped, 1u);
}

// Whatever the file holds, what the reader keeps is bounded: a line never ends, a header names
// a million channels, a field is huge. Rows after such a line are read as usual.
TEST(RecordingReader, WhatItKeepsIsBoundedWhateverTheFileHolds) {
    const std::string row = "2024-01-02,11:04:05:000,1,2,\r\n";
    std::string millionColumns = "DeviceNo,,";
    // A header line with a million channel cells.
    for (int i = 0; i < 1000000; ++i) millionColumns += "[1],";
    millionColumns += "\r\n";
    struct Case {
        const char* name;
        std::string file;
        std::size_t channels;
        std::uint64_t skipped;
    };
    // Each 8 MiB line, whether bare or one quoted field, is skipped as a single line, and the row
    // after it gives two channels. The million-channel header is also skipped. A thousand empty
    // columns are kept but capped at kMaxRecordedChannels.
    const Case cases[] = {
        {"eight_megabytes_without_a_line_end", std::string(8 << 20, 'x') + "\r\n" + row, 2, 1},
        {"eight_megabytes_in_one_quoted_field",
         "2024-01-02,11:04:05:000,\"" + std::string(8 << 20, 'x') + "\r\n" + row, 2, 1},
        {"a_million_channels", millionColumns + row, 2, 1},
        {"a_thousand_columns", "DeviceNo,," + std::string(1000, ',') + "\r\n" + row,
         kMaxRecordedChannels, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader reader([](const RecordedRow&) {});
        std::size_t most = 0;
        // Feeds 64 KiB pieces and records the largest HeldBytes seen after any of them.
        for (std::size_t at = 0; at < c.file.size(); at += 1 << 16) {
            reader.Feed(std::string_view(c.file).substr(at, 1 << 16));
            most = std::max(most, reader.HeldBytes());
        }
        reader.Finish();
        // Memory stays within twice kMaxRecordBytes however long the line is.
        EXPECT_LE(most, 2 * kMaxRecordBytes);
        EXPECT_EQ(reader.Channels().size(), c.channels);
        EXPECT_EQ(reader.RowsRead(), 1u);
        EXPECT_EQ(reader.LinesSkipped(), c.skipped);
    }
}

// A trend window's CSV export reads back: one channel per column, named by its header (quoted
// where the name needs it), the unit from the name, the time in one column.
TEST(RecordingReader, ATrendExportReadsBackOneChannelPerColumn) {
    // The first column holds the time. Each other header names a channel, with the unit taken from
    // a trailing parenthesised part. CsvField quotes the first name because of its comma, quote
    // and line break. The third name has no parentheses, so its unit is empty.
    const std::string file = Utf8ToGb18030("时间," + CsvField("2V-1号炉, \"上\"\n层 最小 (V)") +
                                           ",CH2 最大 (℃),无单位\r\n"
                                           "2024-01-02 11:04:05.678,1.5,-20,\r\n"
                                           "2024-01-02 11:04:06.678,,,\r\n"
                                           "2024-01-02 11:04:07.678,2.5,1e3,7\r\n");
    // A row whose value fields are all empty reads back as a gap mark. "1e3" parses as 1000.
    for (std::size_t piece : {0, 1, 4}) {
        SCOPED_TRACE(piece);
        const ReadBack r = Read(file, piece);
        ASSERT_EQ(r.channels.size(), 3u);
        EXPECT_EQ(r.channels[0].remark, "2V-1号炉, \"上\"\n层 最小");
        EXPECT_EQ(r.channels[0].unit, "V");
        EXPECT_EQ(r.channels[1].remark, "CH2 最大");
        EXPECT_EQ(r.channels[1].unit, "℃");
        EXPECT_EQ(r.channels[2].remark, "无单位");
        EXPECT_EQ(r.channels[2].unit, "");
        ASSERT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.skipped + r.invalid + r.damaged, 0u);
        std::int64_t at = 0;
        // The export stamp must give the same instant as the recording stamp for the same wall
        // time.
        ASSERT_TRUE(ParseRecordingStamp("2024-01-02", "11:04:05:678", &at));
        EXPECT_EQ(r.rows[0].atMs, at);
        EXPECT_EQ(r.rows[2].atMs, at + 2000);
        EXPECT_DOUBLE_EQ(r.rows[0].fields[1].value, -20);
        EXPECT_EQ(r.rows[0].fields[2].kind, RecordedKind::Empty);
        EXPECT_TRUE(r.rows[1].gapMark);
        EXPECT_DOUBLE_EQ(r.rows[2].fields[1].value, 1000);
        EXPECT_DOUBLE_EQ(r.rows[2].fields[2].value, 7);
    }
    std::int64_t at = 0;
    // Export stamps need a space between date and time and a dot before the milliseconds, so the
    // recording-style variants are refused.
    EXPECT_FALSE(ParseExportStamp("2024-01-02 11:04:05:678", &at));
    EXPECT_FALSE(ParseExportStamp("2024-01-02,11:04:05.678", &at));
}

// A header-only file yields channels and no rows. A remark byte that forms no character becomes
// U+FFFD instead of losing the remark. The unit is the range text after its number, so 2KΩ gives
// KΩ, and "odd" gives none.
TEST(RecordingReader, UnitsComeFromTheRangeAndABadRemarkByteBecomesAReplacement) {
    const ReadBack r = Read(
        "DeviceNo,,[1],[2],[3],\r\nDeviceInfo,,[\xC2\xAF\xFF],[],[x],\r\n"
        "DeviceRange,,[2K\xA6\xB8],[100\xA1\xE6],[odd],\r\n");
    ASSERT_EQ(r.channels.size(), 3u);
    EXPECT_EQ(r.channels[0].remark, "炉\uFFFD");
    EXPECT_EQ(r.channels[0].range, "2KΩ");
    EXPECT_EQ(r.channels[0].unit, "KΩ");
    EXPECT_EQ(r.channels[1].unit, "℃");
    EXPECT_EQ(r.channels[2].unit, "");
    EXPECT_TRUE(r.rows.empty());
}

// The stamp is read as local time. localtime_r checks it field by field: tm_year counts from 1900,
// and the milliseconds come back as the remainder. Refused forms include a one-digit month, a dot
// before the milliseconds, month 13, hour 24 and a non-digit day.
TEST(RecordingReader, TimeStampsAreLocalTimeAndMalformedOnesAreRefused) {
    std::int64_t atMs = 0;
    ASSERT_TRUE(ParseRecordingStamp("2024-01-02", "11:04:05:678", &atMs));
    std::tm local{};
    const std::time_t t = atMs / 1000;
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year, 124);
    EXPECT_EQ(local.tm_mday, 2);
    EXPECT_EQ(local.tm_hour, 11);
    EXPECT_EQ(local.tm_sec, 5);
    EXPECT_EQ(atMs % 1000, 678);
    for (auto [date, time] : {std::pair{"2024-1-02", "11:04:05:678"},
                              {"2024-01-02", "11:04:05.678"},
                              {"2024-13-02", "11:04:05:678"},
                              {"2024-01-02", "24:04:05:678"},
                              {"2024-01-0x", "11:04:05:678"}})
        EXPECT_FALSE(ParseRecordingStamp(date, time, &atMs)) << date << " " << time;
}

}  // namespace
}  // namespace zuz
