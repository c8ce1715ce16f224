// Recording speed: one data row of twenty channels, built, locked, appended and synced to the
// local disk, as the monitor does per recording event. The need is at most 10 rows a second
// (the fastest rotation); the same without the sync shows what the sync costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/monitor_core.h"
#include "storage/recording_file.h"
#include "tests/support/core_test_access.h"

namespace {

using namespace zuz;

class QuietHost : public IMonitorHost {
public:
    void StartTimer(unsigned, unsigned) override {}
    void StopTimer(unsigned) override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    void ShowStatusLine(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
    long OpenPort(const std::string&) override { return 0; }
    std::string PortErrorText(long) const override { return {}; }
    void SetupPort(unsigned) override {}
    void ClosePort() override {}
};

// A folder on the local disk (not a memory file system), removed at the end.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = "/var/tmp/zuz-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            pattern = std::filesystem::temp_directory_path().string();
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void FillChannels(std::array<ChannelReading, kMaxChannels>& channels) {
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        channels[i].SetRange(0xC2);
        channels[i].SetFlags(0x03);
        channels[i].SetSerialNo(0x0012AB00 + i);
        channels[i].SetValue32(123456 + std::int32_t(i));
    }
}

int NoSync(int) {
    return 0;
}

// Argument 1: each row synced (as recorded); 0: left in the page cache.
void BM_WriteDataRow20Channels(benchmark::State& state) {
    const bool synced = state.range(0) != 0;
    const DataSyncCall previous = SetDataSyncCall(synced ? nullptr : NoSync);
    ScratchFolder folder;
    QuietHost host;
    SystemClock clock;
    MonitorCore core(host, clock);
    core.SetBusSettings({20, false});
    MonitorCoreTestAccess::Bus(core).SetConnected(true);
    FillChannels(MonitorCoreTestAccess::Channels(core));
    core.SetSavePath((folder.path / "bench.csv").string());
    core.ToggleRecording(true);
    for (auto _ : state) core.WriteDataRow();
    state.SetItemsProcessed(state.iterations());
    if (core.RecordCount() != state.iterations()) state.SkipWithError("rows were not stored");
    SetDataSyncCall(previous);
}
// Wall time: the disk, not this process, is what limits the rate.
BENCHMARK(BM_WriteDataRow20Channels)->ArgName("synced")->Arg(1)->Arg(0)->UseRealTime();

// The row text alone, without the file.
void BM_BuildDataRow20Channels(benchmark::State& state) {
    std::array<ChannelReading, kMaxChannels> channels;
    FillChannels(channels);
    std::string row;
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        row.clear();
        AppendRecordingDataRow(row, now, channels);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildDataRow20Channels);

}  // namespace
