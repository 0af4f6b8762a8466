// The grid's drawing, scrolling and automatic sizing, each against a baseline measured in the same
// run: a full repaint of the motion list's 13 x 17 grid and of a 1,000 x 10 grid scrolled to its
// middle against the same visible cells drawn with plain QPainter calls (vs_baseline); a line-down
// step with its repaint on 20,000 rows against 1,000 rows (vs_small); AutoSize of the 1,000 x 10
// grid against measuring its texts with QFontMetrics (autosize_vs_measure).
#include "controls/grid_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Mean wall-clock seconds of one call of work, over times calls in a row. times must be above
// zero, as it is the divisor.
double SecondsPer(int times, const std::function<void()>& work)
{
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i)
        work();
    return std::chrono::duration<double>(Clock::now() - start).count() / times;
}

// Builds a shown, laid-out grid filled with text. rows and cols include the heading row 0 and
// heading column 0, so 13 x 17 leaves 12 x 16 number cells; the corner cell gets no text.
std::unique_ptr<CGridCtrl> MakeGrid(int rows, int cols)
{
    auto grid = std::make_unique<CGridCtrl>(rows, cols, 1, 1);
    for (int r = 1; r < rows; ++r)
        grid->SetItemText(r, 0, QStringLiteral("Row %1").arg(r));
    for (int c = 1; c < cols; ++c)
        grid->SetItemText(0, c, QStringLiteral("Motion %1").arg(c - 1));
    // The numbers are the same on every run and spread over -100000 to 99999, which varies the
    // text widths: row 1, column 1 gives 112648 % 200000 - 100000 = 12648. Even at 20,000 rows the
    // sum stays near 159 million, within an int.
    for (int r = 1; r < rows; ++r) {
        for (int c = 1; c < cols; ++c)
            grid->SetItemText(r, c, QString::number((r * 7919 + c * 104729) % 200000 - 100000));
    }
    grid->resize(900, 400);
    grid->show();
    // Lets the pending resize and show events run before the columns are sized and callers read
    // the viewport's size.
    QApplication::processEvents();
    grid->AutoSize();
    return grid;
}

// Calls the grid's own drawing code directly on an image, so no paint event or window system time
// enters the measurement.
void RepaintInto(CGridCtrl& grid, QImage& image, const QRect& clip)
{
    QPainter painter(&image);
    GridDC dc(&painter, grid.font(), grid.palette(), CRect::FromQRect(clip));
    grid.OnDraw(&dc);
}

// The visible cells, drawn with plain painter calls: background, text and grid lines.
void PlainPaint(CGridCtrl& grid, QImage& image)
{
    QPainter painter(&image);
    painter.setFont(grid.font());
    painter.fillRect(image.rect(), QColor(0xA0, 0xA0, 0xA0));
    // Asked on each pass, so the baseline follows the grid's current scroll position and covers
    // the cells the grid itself would show.
    const CCellRange vis = grid.GetVisibleScrollingRange();
    const int margin = int(grid.GetDefaultCell(false, false)->GetMargin());
    auto drawCell = [&](int r, int c, const QRect& rect) {
        painter.fillRect(rect, (r < grid.GetFixedRowCount() || c < grid.GetFixedColumnCount())
                                   ? QColor(0xF0, 0xF0, 0xF0)
                                   : Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(rect.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         grid.GetItemText(r, c));
        // QRect's bottom and right edges lie inside the rectangle, so the next cell's background
        // does not paint over these lines.
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
    };
    // Calls each(r, y) for the fixed rows, then for the visible scrolled rows directly below them.
    // The step adds the height of row r before r advances: with rows 20 high, row 0 lands at 0 and
    // the first scrolled row at 20.
    auto rows = [&](auto each) {
        int y = 0;
        for (int r = 0; r < grid.GetFixedRowCount(); y += grid.GetRowHeight(r), ++r)
            each(r, y);
        for (int r = vis.GetMinRow(); r <= vis.GetMaxRow(); y += grid.GetRowHeight(r), ++r)
            each(r, y);
    };
    rows([&](int r, int y) {
        int x = 0;
        auto cell = [&](int c) {
            drawCell(r, c, QRect(x, y, grid.GetColumnWidth(c), grid.GetRowHeight(r)));
            x += grid.GetColumnWidth(c);
        };
        for (int c = 0; c < grid.GetFixedColumnCount(); ++c)
            cell(c);
        for (int c = vis.GetMinCol(); c <= vis.GetMaxCol(); ++c)
            cell(c);
    });
}

void BM_GridRepaint(benchmark::State& state)
{
    const bool large = state.range(0) == 1;
    auto grid = large ? MakeGrid(1000, 10) : MakeGrid(13, 17);
    // Scrolling comes before both measurements, so the plain pass and the grid draw the same
    // cells.
    if (large)
        grid->SetScrollPosition(SB_VERT, grid->GetScrollMax(SB_VERT) / 2);
    const QSize size = grid->viewport()->size();
    QImage image(size, QImage::Format_RGB32);
    const double plain = SecondsPer(200, [&] { PlainPaint(*grid, image); });
    const auto start = Clock::now();
    for (auto _ : state)
        RepaintInto(*grid, image, QRect(QPoint(0, 0), size));
    // The loop is timed by hand because the ratio needs the mean as a number; the fallback to 1
    // avoids dividing by zero when no iteration ran.
    const double perRepaint = std::chrono::duration<double>(Clock::now() - start).count()
                              / double(state.iterations() ? state.iterations() : 1);
    state.counters["vs_baseline"] = perRepaint / plain;
    const CCellRange vis = grid->GetVisibleScrollingRange();
    // Both ends of the range are inclusive, hence the + 1: rows 5 to 14 are 10 rows. Fixed rows
    // and columns are not counted.
    state.counters["cells"] = double(vis.GetMaxRow() - vis.GetMinRow() + 1)
                              * double(vis.GetMaxCol() - vis.GetMinCol() + 1);
}

// One line down with the repaint of the band it uncovers; back to the top at the end.
void StepDown(CGridCtrl& grid, QImage& image)
{
    const int before = grid.GetScrollPosition(SB_VERT);
    grid.OnVScroll(SB_LINEDOWN);
    // An unchanged position means the end was reached; jumping to the top gives the following
    // calls room to scroll again.
    if (grid.GetScrollPosition(SB_VERT) == before)
        grid.OnVScroll(SB_TOP);
    // A vertical step leaves the fixed rows in place, so the clip starts below them.
    const int top = grid.GetFixedRowHeight();
    RepaintInto(grid, image, QRect(0, top, image.width(), image.height() - top));
}

void BM_GridLineDown(benchmark::State& state)
{
    auto small = MakeGrid(1000, 10);
    auto big = MakeGrid(20000, 10);
    // Both start in their middle, where the large grid's view lies far from its top.
    small->SetScrollPosition(SB_VERT, small->GetScrollMax(SB_VERT) / 2);
    big->SetScrollPosition(SB_VERT, big->GetScrollMax(SB_VERT) / 2);
    // Both grids paint into this one image, so the target's size cannot affect the ratio.
    QImage image(big->viewport()->size(), QImage::Format_RGB32);
    const double perSmall = SecondsPer(300, [&] { StepDown(*small, image); });
    const auto start = Clock::now();
    for (auto _ : state)
        StepDown(*big, image);
    const double perBig = std::chrono::duration<double>(Clock::now() - start).count()
                          / double(state.iterations() ? state.iterations() : 1);
    // Near 1 when the cost of a step does not depend on the number of rows.
    state.counters["vs_small"] = perBig / perSmall;
}

void BM_GridAutoSize(benchmark::State& state)
{
    auto grid = MakeGrid(1000, 10);
    const QFont font = grid->font();
    // Five passes over all 10,000 cells, headings included, each measuring every text once.
    const double measure = SecondsPer(5, [&] {
        const QFontMetrics fm(font);
        int widest = 0;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            for (int c = 0; c < grid->GetColumnCount(); ++c)
                widest = std::max(widest, fm.horizontalAdvance(grid->GetItemText(r, c)));
        }
        // Keeps the compiler from dropping the measuring loop, whose result is otherwise unused.
        benchmark::DoNotOptimize(widest);
    });
    const auto start = Clock::now();
    for (auto _ : state)
        grid->AutoSize();
    const double perAutoSize = std::chrono::duration<double>(Clock::now() - start).count()
                               / double(state.iterations() ? state.iterations() : 1);
    state.counters["autosize_vs_measure"] = perAutoSize / measure;
}

} // namespace

BENCHMARK(BM_GridRepaint)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridLineDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridAutoSize)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A window system of its own and a home folder of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp replaces the X characters in place, so home then holds the real path, which the
    // cleanup at the end uses.
    char home[] = "/tmp/trelm-bench-grid-XXXXXX";
    if (mkdtemp(home)) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
    }
    // Created after the environment is set, because Qt picks its platform while constructing it,
    // and before the benchmarks, which create widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing.
    std::filesystem::remove_all(home, ec);
    return 0;
}
