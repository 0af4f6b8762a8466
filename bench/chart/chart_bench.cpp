// Chart rendering as the scope pane does it: charts with a legend, a date axis and two cursors
// with value labels and their difference box, at the pane's small and large sizes, with 2 and 6
// series of 1000 and 10000 points. The baseline, measured in the same run, is QPainter drawing
// the same polylines with the same pen on an image of the same size.
//   vs_baseline        engine time over the bare polylines of the same case
//   share_of_interval  three large charts in a row over the scope's 20 ms update interval
//   cursor_vs_full     a redraw of the cursors alone over a full render
// Every chart case runs also right after a chart of the other size (after_other, after_small).
#include "tests/scope/scope_like_chart.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bare polylines of a case: every point, mapped to the same plot area, width-2 pen.
double baselineSeconds(int width, int height, const scopelike::Series& s, int repeats)
{
    const double left = 100, top = 30, w = width - 140, h = height - 50;
    const double t0 = s.time.front(), t1 = s.time.back();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPolygonF line(static_cast<int>(s.time.size()));
    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
        image.fill(0xFFEAEAEA);
        QPainter painter(&image);
        for (std::size_t c = 0; c < s.values.size(); ++c) {
            const auto& v = s.values[c];
            for (std::size_t i = 0; i < v.size(); ++i)
                line[static_cast<int>(i)] =
                    QPointF(left + (s.time[i] - t0) / (t1 - t0) * w, top + h / 2 - v[i] / 300 * h);
            painter.setPen(QPen(QColor(scopelike::kColors[c % 6]), 2, Qt::SolidLine, Qt::FlatCap,
                                Qt::RoundJoin));
            painter.drawPolyline(line);
        }
    }
    benchmark::DoNotOptimize(image.bits());
    return seconds(Clock::now() - start) / repeats;
}

double renderOnce(int width, int height, const scopelike::Series& s)
{
    const auto start = Clock::now();
    auto c = scopelike::build(width, height, s);
    scopelike::drawCursors(*c, 120, width / 2);
    c->makeChart();
    return seconds(Clock::now() - start);
}

// The pane's small and large chart sizes; a case of one size may follow one of the other.
constexpr int kSmall[2] = {400, 250};
constexpr int kLarge[2] = {1870, 300};

void renderOtherSize(int width, const scopelike::Series& s)
{
    const int* other = width == kSmall[0] ? kLarge : kSmall;
    renderOnce(other[0], other[1], s);
}

// after_other: each timed chart comes right after an untimed one of the other size, as when a
// pane is widened; a chart must not pay for what the one before it left behind.
void BM_ScopeChart(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto s =
        scopelike::makeSeries(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    const bool afterOther = state.range(4) != 0;
    double engine = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        if (afterOther)
            renderOtherSize(width, s);
        engine += renderOnce(width, height, s);
        ++runs;
    }
    const double baseline = baselineSeconds(width, height, s, 10);
    state.counters["vs_baseline"] = engine / static_cast<double>(runs) / baseline;
}
BENCHMARK(BM_ScopeChart)
    ->ArgNames({"w", "h", "series", "points", "after_other"})
    ->ArgsProduct({{kSmall[0]}, {kSmall[1]}, {2, 6}, {1000, 10000}, {0, 1}})
    ->ArgsProduct({{kLarge[0]}, {kLarge[1]}, {2, 6}, {1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The three graphs of the pane, each rebuilt on a view-port update.
void BM_ThreeLargeCharts(benchmark::State& state)
{
    const auto s = scopelike::makeSeries(6, static_cast<int>(state.range(0)));
    const bool afterSmall = state.range(1) != 0;
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        if (afterSmall)
            renderOnce(kSmall[0], kSmall[1], s);
        for (int g = 0; g < 3; ++g)
            total += renderOnce(kLarge[0], kLarge[1], s);
        ++runs;
    }
    state.counters["share_of_interval"] = total / static_cast<double>(runs) / 0.020;
}
BENCHMARK(BM_ThreeLargeCharts)
    ->ArgNames({"points", "after_small"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Moving a cursor redraws only the dynamic layer over the kept chart.
void BM_CursorRedraw(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const auto s = scopelike::makeSeries(6, static_cast<int>(state.range(1)));
    auto c = scopelike::build(width, 300, s);
    c->makeChart();
    // Full renders are taken between the cursor redraws, so that both see the same load of the
    // machine.
    double full = 0, cursors = 0;
    int64_t fulls = 0, runs = 0;
    int x = 120;
    for (auto _ : state) {
        if (runs % 10 == 0) {
            full += renderOnce(width, 300, s);
            ++fulls;
        }
        const auto start = Clock::now();
        scopelike::drawCursors(*c, x, width / 2);
        c->makeChart();
        cursors += seconds(Clock::now() - start);
        ++runs;
        x = x == 120 ? 140 : 120;
    }
    state.counters["cursor_vs_full"] =
        cursors / static_cast<double>(runs) / (full / static_cast<double>(fulls));
}
BENCHMARK(BM_CursorRedraw)
    ->ArgNames({"w", "points"})
    ->Args({400, 1000})
    ->Args({1870, 10000})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
