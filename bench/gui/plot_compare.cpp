// QCustomPlot against Qt Charts on the trend view's work: one channel, a week at one reading a
// second (604,800 readings, a few outages), decimated to the first/min/max/last of each of
// 1200 pixel columns (ReadingHistory::Decimate), handed to the plot and drawn into a 1200x600
// image, offscreen. Each frame pans by one column, so every frame decimates afresh.
//
//   build/bin/zuzavadi-plot-compare [FRAMES [FOLDER]]
//
// Prints the median and mean time per frame for each library, and the part that is drawing;
// with FOLDER, saves each library's last frame there (qcustomplot.png, qtcharts.png) to look at.
#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "core/reading_history.h"
#include "gui/trend_series.h"

namespace {

using namespace zuz;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kWeek = 7LL * 24 * 3600 * kSecond;
constexpr std::int64_t kStart = 1'780'000'020'000;
constexpr int kWidth = 1200, kHeight = 600;

// A week of a slowly moving value with noise, an outage of ten minutes each day.
std::unique_ptr<ReadingHistory> Week() {
    HistoryConfig cfg;
    cfg.fullResolutionMs = 8 * kWeek / 7;  // every reading kept: the hardest case
    cfg.maxSamplesPerChannel = 1 << 20;
    auto h = std::make_unique<ReadingHistory>(1, cfg);
    for (std::int64_t t = kStart; t < kStart + kWeek; t += kSecond) {
        const std::int64_t s = (t - kStart) / kSecond;
        if (s % 86400 == 43200) h->AddGap(0, t);
        if (s % 86400 >= 43200 && s % 86400 < 43800) continue;
        const double noise = double((std::uint64_t(s) * 2654435761u) % 1000) / 1000.0;
        h->AddValue(0, t, 100.0 + 20.0 * std::sin(double(s) / 9000.0) + noise);
    }
    return h;
}

struct Timing {
    std::vector<double> frameMs, drawMs;
    QImage last;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

// One frame: decimate the view, hand the points over (`setData`), draw (`draw`).
Timing Measure(const ReadingHistory& h, int frames,
               const std::function<void(const gui::TrendPoints&, double, double)>& setData,
               const std::function<void(QImage&)>& draw) {
    Timing t;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const std::int64_t column = kWeek / kWidth;
    for (int f = 0; f < frames; ++f) {
        const std::int64_t from = kStart + (f % 50) * column, to = from + kWeek;
        QElapsedTimer timer;
        timer.start();
        const auto points = gui::PointsFromColumns(h.Decimate(0, from, to, kWidth));
        setData(points, gui::PlotSeconds(from), gui::PlotSeconds(to));
        const qint64 beforeDraw = timer.nsecsElapsed();
        image.fill(Qt::white);
        draw(image);
        const qint64 end = timer.nsecsElapsed();
        t.frameMs.push_back(double(end) / 1e6);
        t.drawMs.push_back(double(end - beforeDraw) / 1e6);
    }
    t.last = image;
    return t;
}

Timing QCustomPlotFrames(const ReadingHistory& h, int frames) {
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    plot.show();
    plot.addGraph();
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("MM-dd\nHH:mm");
    plot.xAxis->setTicker(ticker);
    plot.yAxis->setLabel("V");
    plot.yAxis->setRange(70, 130);
    return Measure(
        h, frames,
        [&plot](const gui::TrendPoints& p, double from, double to) {
            plot.graph(0)->setData(QVector<double>(p.keys.begin(), p.keys.end()),
                                   QVector<double>(p.values.begin(), p.values.end()), true);
            plot.xAxis->setRange(from, to);
        },
        [&plot](QImage& image) {
            plot.replot(QCustomPlot::rpImmediateRefresh);
            QPainter painter(&image);
            plot.render(&painter);
        });
}

Timing QtChartsFrames(const ReadingHistory& h, int frames) {
    // A line series has no breaks: each unbroken run is a series of its own.
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* xAxis = new QDateTimeAxis;
    xAxis->setFormat("MM-dd HH:mm");
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText("V");
    yAxis->setRange(70, 130);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    std::vector<QLineSeries*> pool;
    QChartView view(chart);
    view.resize(kWidth, kHeight);
    view.show();
    return Measure(
        h, frames,
        [&](const gui::TrendPoints& p, double from, double to) {
            std::vector<QList<QPointF>> runs(1);
            for (std::size_t i = 0; i < p.keys.size(); ++i) {
                if (std::isnan(p.values[i])) {
                    if (!runs.back().isEmpty()) runs.emplace_back();
                    continue;
                }
                runs.back().append(QPointF(p.keys[i] * 1000.0, p.values[i]));
            }
            while (pool.size() < runs.size()) {
                auto* s = new QLineSeries;
                chart->addSeries(s);
                s->attachAxis(xAxis);
                s->attachAxis(yAxis);
                pool.push_back(s);
            }
            for (std::size_t i = 0; i < pool.size(); ++i)
                pool[i]->replace(i < runs.size() ? runs[i] : QList<QPointF>());
            xAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(from * 1000)),
                            QDateTime::fromMSecsSinceEpoch(qint64(to * 1000)));
        },
        [&view](QImage& image) {
            // The chart takes changes of its series and axes in on the event loop.
            QCoreApplication::processEvents();
            QPainter painter(&image);
            view.render(&painter);
        });
}

void Report(const char* name, const Timing& t, const char* folder, const char* file) {
    std::printf("%-12s frame: median %6.2f ms, mean %6.2f ms; of it drawing: median %6.2f ms\n",
                name, Median(t.frameMs), Mean(t.frameMs), Median(t.drawMs));
    if (folder) t.last.save(QString(folder) + "/" + file);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const auto week = Week();
    std::printf("%zu readings, %d columns, %d frames each\n", week->Samples(0).size(), kWidth,
                frames);
    // One warm-up frame each (fonts, caches), then the measured ones.
    QCustomPlotFrames(*week, 1);
    const char* folder = argc > 2 ? argv[2] : nullptr;
    Report("QCustomPlot", QCustomPlotFrames(*week, frames), folder, "qcustomplot.png");
    QtChartsFrames(*week, 1);
    Report("Qt Charts", QtChartsFrames(*week, frames), folder, "qtcharts.png");
    return 0;
}
