// What reading a recording for its trend costs: time and the process's peak memory.
//
//   zuzavadi-recording-load make KIND MEGABYTES FILE   writes a test recording
//   zuzavadi-recording-load load FILE                  reads it as the trend window does
//
// KIND: ordered (20 channels, a row a second), stray-quote (the same with an unclosed quote in
// its first row), wide-header (a header of a million columns, then ordered rows), newest-first
// (the rows in reverse), future-row (ordered, one row in the middle stamped half a year ahead).
// bench/recording_memory.sh runs it over every kind.
#include "core/recording_load.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "reading/channel_reading.h"
#include "storage/recording_rows.h"

namespace {

using namespace std::chrono;

constexpr std::size_t kChannels = 20;

int Make(const std::string& kind, double megabytes, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<zuz::ChannelReading> channels(kChannels);
    for (std::size_t i = 0; i < kChannels; ++i) {
        channels[i].SetFlags(0x03);
        channels[i].SetRange(0xC2);  // 20V
        channels[i].SetSerialNo(0x20240000u + unsigned(i));
    }
    if (kind == "wide-header") {
        std::string header = "DeviceNo,,";
        for (int i = 0; i < 1000000; ++i) header += "[00000000],";
        out << header << "\r\n";
    }
    for (const std::string& row : zuz::RecordingHeaderRows(channels)) out << row;
    const system_clock::time_point t0{milliseconds(1704164645000)};
    // The rows, as many as make the size (measured on the first one).
    std::string row;
    zuz::AppendRecordingDataRow(row, t0, channels);
    const auto rows = std::size_t(megabytes * 1e6 / double(row.size()));
    for (std::size_t n = 0; n < rows; ++n) {
        const std::size_t i = kind == "newest-first" ? rows - 1 - n : n;
        for (std::size_t c = 0; c < kChannels; ++c)
            channels[c].SetValue32(std::int32_t((i * 7 + c * 1000) % 200000));
        auto at = t0 + seconds(i);
        if (kind == "future-row" && n == rows / 2) at += hours(24 * 182);
        row.clear();
        zuz::AppendRecordingDataRow(row, at, channels);
        if (kind == "stray-quote" && n == 0) row.insert(row.find(',', 11) + 1, 1, '"');
        out << row;
    }
    return out ? 0 : 1;
}

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

int Load(const std::string& path) {
    const auto start = steady_clock::now();
    const zuz::LoadedRecording r = zuz::LoadRecording(path, std::size_t(1) << 20, nullptr);
    const double took = duration<double>(steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::size_t samples = 0, buckets = 0;
    if (r.history) {
        for (std::size_t ch = 0; ch < r.history->ChannelCount(); ++ch) {
            samples += r.history->Samples(ch).size();
            buckets += r.history->Buckets(ch).size();
        }
    }
    std::printf(
        "%s: %s, %zu channels, %llu rows, %zu samples + %zu minute buckets (%.1f MB), "
        "left out: %llu lines, %llu damaged, %llu outside; %.2f s (processor %.2f s), peak "
        "memory %.1f MB\n",
        path.c_str(), r.ok ? "read" : zuz::RecordingLoadFailureText(path, r).c_str(),
        r.channels.size(), (unsigned long long)r.rows, samples, buckets,
        r.history ? double(r.history->MemoryBytes()) / 1e6 : 0.0,
        (unsigned long long)r.linesSkipped, (unsigned long long)r.rowsDamaged,
        (unsigned long long)(r.rowsBefore + r.rowsAfter), took,
        Seconds(usage.ru_utime) + Seconds(usage.ru_stime), double(usage.ru_maxrss) / 1024.0);
    return r.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "make")
        return Make(args[1], std::atof(args[2].c_str()), args[3]);
    if (args.size() == 2 && args[0] == "load") return Load(args[1]);
    std::fprintf(stderr,
                 "usage: zuzavadi-recording-load make KIND MEGABYTES FILE\n"
                 "       zuzavadi-recording-load load FILE\n");
    return 2;
}
