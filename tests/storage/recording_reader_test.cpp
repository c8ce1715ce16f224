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

struct ReadBack {
    std::vector<RecordedChannel> channels;
    std::vector<RecordedRow> rows;
    std::uint64_t skipped = 0, invalid = 0;
    bool cut = false;
};

// Feeds `file` in pieces of `piece` bytes (0: whole).
ReadBack Read(const std::string& file, std::size_t piece = 0) {
    ReadBack out;
    RecordingReader reader([&out](const RecordedRow& row) { out.rows.push_back(row); });
    if (piece == 0) piece = file.size() + 1;
    for (std::size_t at = 0; at < file.size(); at += piece)
        reader.Feed(std::string_view(file).substr(at, piece));
    reader.Finish();
    out.channels = reader.Channels();
    out.skipped = reader.LinesSkipped();
    out.invalid = reader.FieldsInvalid();
    out.cut = reader.LastLineCut();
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
    void SetUp() override {
        channels[0].SetFlags(0x03);
        channels[0].SetRange(0xC1);  // 2V
        channels[0].SetSerialNo(0x20240001);
        channels[0].SetRemark("1号炉, \"上\"\n层");
        channels[1].SetFlags(0x03);
        channels[1].SetRange(0xC2);
        channels[1].SetSerialNo(0x20240002);
        const auto header = RecordingHeaderRows(channels);
        for (const std::string& row : header) file += Utf8ToGb18030(row);
    }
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
    channels[0].SetValue32(123456);
    channels[1].SetValue32(-15000);
    const double panelValue1 = channels[1].Value();
    AddRow(t0);
    channels[0].SetValue32(ChannelReading::kOverload32);  // overload
    channels[1].SetStale(true);                           // stale: an empty field
    AddRow(t0 + milliseconds(1050));
    std::string gap;
    AppendRecordingGapRow(gap, t0 + milliseconds(2001), channels.size());
    file += gap;
    channels[0].SetValue32(100000);
    channels[1].SetValue32(20);
    AddRow(t0 + seconds(3));

    for (std::size_t piece : {0, 1, 2, 7, 64}) {
        SCOPED_TRACE(piece);
        const ReadBack r = Read(file, piece);
        ASSERT_EQ(r.channels.size(), 3u);
        EXPECT_EQ(r.channels[0].serial, "20240001");
        EXPECT_EQ(r.channels[0].remark, "1号炉, \"上\"\n层");
        EXPECT_EQ(r.channels[0].range, "2V");
        EXPECT_EQ(r.channels[0].unit, "V");
        EXPECT_EQ(r.channels[1].range, channels[1].RangeText());
        EXPECT_EQ(r.channels[1].unit, channels[1].UnitText());
        EXPECT_EQ(r.channels[2].serial, channels[2].SerialNoText());
        ASSERT_EQ(r.rows.size(), 4u);
        EXPECT_FALSE(r.cut);
        EXPECT_EQ(r.skipped, 0u);
        EXPECT_EQ(r.invalid, 0u);

        const std::int64_t times[] = {EpochMs(t0), EpochMs(t0) + 1050, EpochMs(t0) + 2001,
                                      EpochMs(t0) + 3000};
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
        EXPECT_DOUBLE_EQ(r.rows[3].fields[0].value, 1.0);
    }
}

// Files that are not quite as the writer left them.
TEST(RecordingReader, DamagedOrDifferentFilesAreReadAsFarAsTheyGo) {
    const std::string header4 =
        "DeviceNo,,[00000001],[00000002],[00000003],[00000004],\r\n"
        "DeviceInfo,,[a],[b],[c],[d],\r\n"
        "DeviceRange,,[2V],[20mA],[2K\xA6\xB8],[100\xA1\xE6],\r\n";
    struct Case {
        const char* name;
        std::string file;
        std::size_t channels, rows;
        bool cut;
        std::uint64_t skipped, invalid;
        std::vector<RecordedKind> lastRow;
    };
    using K = RecordedKind;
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
