#include "core/recording_load.h"

#include <algorithm>

#include "core/recorded_history.h"
#include "storage/file_io.h"

namespace zuz {

namespace {

// The first pass (times only) takes about half the second's time: it gets this share of the
// progress.
constexpr int kSurveyPermille = 350;

}  // namespace

LoadedRecording LoadRecording(const std::string& path, std::size_t pieceBytes,
                              const std::function<bool(int permille)>& progress) {
    LoadedRecording result;
    int shown = -1;
    bool stopped = false;
    auto tell = [&](int permille) {
        if (permille == shown) return true;
        shown = permille;
        stopped = progress && !progress(permille);
        return !stopped;
    };

    RecordedTimeSurvey survey;
    RecordingReader times([&survey](const RecordedRow& row) { survey.Add(row.atMs); }, false);
    std::uint64_t surveyed = 0;
    result.read = ReadFileInPieces(
        path, pieceBytes, [&](std::string_view piece, std::uint64_t done, std::uint64_t size) {
            times.Feed(piece);
            surveyed = done;
            const std::uint64_t whole = std::max<std::uint64_t>(size, 1);
            return tell(int(std::min(done, whole) * kSurveyPermille / whole));
        });
    if (!result.read.ok()) return result;
    if (stopped) return result;
    times.Finish();
    const auto span = survey.Span();

    auto take = [&result](const RecordingReader& read) {
        result.ok = true;
        result.channels = read.Channels();
        result.rows = read.RowsRead();
        result.linesSkipped = read.LinesSkipped();
        result.fieldsInvalid = read.FieldsInvalid();
        result.rowsDamaged = read.RowsDamaged();
        result.lastLineCut = read.LastLineCut();
    };
    if (!span) {  // no row at all: the header (if any) still names the channels
        take(times);
        return result;
    }

    RecordedHistoryBuilder builder(*span);
    RecordingReader reader([&builder](const RecordedRow& row) { builder.Add(row); });
    // Only what the first look saw: rows that a recording still running adds meanwhile may lie
    // after the month it chose.
    result.read = ReadFileInPieces(
        path, pieceBytes, [&](std::string_view piece, std::uint64_t done, std::uint64_t) {
            const std::uint64_t before = done - piece.size();
            if (before >= surveyed) return false;
            reader.Feed(piece.substr(0, std::size_t(surveyed - before)));
            const std::uint64_t whole = std::max<std::uint64_t>(surveyed, 1);
            const int permille =
                kSurveyPermille + int(std::min(done, whole) * (1000 - kSurveyPermille) / whole);
            return tell(permille) && done < surveyed;
        });
    if (!result.read.ok()) return result;
    if (stopped) return result;
    reader.Finish();
    take(reader);
    result.rowsBefore = builder.RowsBefore();
    result.rowsAfter = builder.RowsAfter();
    result.history = builder.Take();
    return result;
}

std::string RecordingLoadFailureText(const std::string& path, const LoadedRecording& loaded) {
    if (loaded.read.ok()) return {};
    // A read in pieces has no limit: the limit is never named.
    return FileReadFailureText(path, 0, loaded.read);
}

}  // namespace zuz
