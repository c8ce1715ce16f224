// The trend window's frame with a week of one channel at one reading a second (604,800
// readings, all kept reading by reading) in a 1200-pixel plot: decimation to the pixel columns,
// hand-over to the plot and drawing into an image, offscreen. Each frame pans by one column.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "bench/gui/bench_application.h"
#include "gui/trend_window.h"

namespace {

using namespace zuz;

constexpr std::int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
constexpr std::int64_t kStart = 1'780'000'020'000;

using zuz::bench::EnsureApplication;

std::unique_ptr<gui::TrendSource> WeekOfOneChannel() {
    HistoryConfig cfg;
    cfg.fullResolutionMs = 8 * kWeekMs / 7;  // every reading kept: the hardest case
    cfg.maxSamplesPerChannel = 1 << 20;
    auto h = std::make_unique<ReadingHistory>(1, cfg);
    for (std::int64_t s = 0; s < kWeekMs / 1000; ++s) {
        if (s % 86400 == 43200) h->AddGap(0, kStart + s * 1000);  // ten minutes off each day
        if (s % 86400 >= 43200 && s % 86400 < 43800) continue;
        const double noise = double((std::uint64_t(s) * 2654435761u) % 1000) / 1000.0;
        h->AddValue(0, kStart + s * 1000, 100.0 + 20.0 * std::sin(double(s) / 9000.0) + noise);
    }
    return std::make_unique<gui::RecordedTrendSource>(
        "week.csv", std::vector<RecordedChannel>{{"20240001", "1号炉", "200V", "V"}}, std::move(h));
}

void BM_TrendFrameWeekIn1200Pixels(benchmark::State& state) {
    EnsureApplication();
    gui::TrendWindow window(WeekOfOneChannel(), 0);
    window.resize(1300, 700);
    window.show();
    QCoreApplication::processEvents();
    // The plot's axis rectangle is the decimation's width: make it 1200 pixels.
    window.resize(window.width() + 1200 - window.Plot()->axisRect()->width(), 700);
    QCoreApplication::processEvents();
    QImage image(window.Plot()->size(), QImage::Format_ARGB32_Premultiplied);
    const std::int64_t column = kWeekMs / 1200;
    std::int64_t frame = 0;
    for (auto _ : state) {
        const std::int64_t from = kStart + (frame++ % 50) * column;
        window.ShowSpan(from, from + kWeekMs);  // decimates and hands the points over
        window.Plot()->replot(QCustomPlot::rpImmediateRefresh);
        QPainter painter(&image);
        window.Plot()->render(&painter);
    }
    state.counters["columns"] = double(window.Plot()->axisRect()->width());
    state.counters["points"] = double(window.Plot()->graph(0)->dataCount());
}
BENCHMARK(BM_TrendFrameWeekIn1200Pixels)->Unit(benchmark::kMillisecond);

}  // namespace
