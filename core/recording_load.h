// Reads an earlier recording into a history of its own, for the trend view: twice, a piece at a
// time (storage/file_io.h), first for the times of its rows (which month to keep,
// RecordedTimeSurvey), then for the rows themselves (RecordedHistoryBuilder). What is held is
// bounded whatever the file holds: a piece, a record (storage/recording_reader.h) and the
// history's bounds.
//
// Any thread; the caller gets progress through a callback on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/reading_history.h"
#include "storage/recording_reader.h"
#include "sys/file_read.h"

namespace zuz {

struct LoadedRecording {
    bool ok = false;
    FileReadResult read;  // when not ok and not stopped: why the file could not be read
    std::vector<RecordedChannel> channels;
    std::unique_ptr<ReadingHistory> history;
    std::uint64_t rows = 0;  // data rows read
    // What was not drawn: lines that were no row, fields that were no value, rows with a quote
    // that did not close on their line, rows outside the kept month (before it, after it).
    std::uint64_t linesSkipped = 0, fieldsInvalid = 0, rowsDamaged = 0;
    std::uint64_t rowsBefore = 0, rowsAfter = 0;
    bool lastLineCut = false;
};

// Reads `path` in pieces of `pieceBytes`. `progress` gets thousandths of the whole work as they
// change and returns false to stop (the result is then not ok, with no error).
LoadedRecording LoadRecording(const std::string& path, std::size_t pieceBytes,
                              const std::function<bool(int permille)>& progress);
// Why the file at `path` was not read (ReadWholeFile's words), or nothing when it was.
std::string RecordingLoadFailureText(const std::string& path, const LoadedRecording& loaded);

}  // namespace zuz
