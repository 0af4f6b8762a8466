/*
 * Draws connected line segments by stamping a square pen along a Bresenham path. moveTo sets the
 * start, and each lineTo cuts its segment to the visible area, rounds the ends, draws it and keeps
 * the unclipped end as the next start. Pixels go through a pointer taken at construction, so the
 * image must outlive the raster and keep its buffer.
 */
#include "chart/line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace chart {
namespace {

// std::lround without the library call: half away from zero, for values well inside int.
int roundToInt(double v) { return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(0.5 - v); }

} // namespace

// Intersecting the clip with the image keeps plot's writes inside the buffer; a width below 1
// becomes 1.
LineRaster::LineRaster(QImage& image, QRect clip, QRgb color, int width)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_clip(clip & image.rect()),
      m_pixel(qPremultiply(color)), m_width(std::max(1, width))
{}

void LineRaster::moveTo(QPointF p) { m_last = p; }

void LineRaster::lineTo(QPointF p)
{
    segment(m_last.x(), m_last.y(), p.x(), p.y());
    m_last = p;
}

void LineRaster::plot(int x, int y)
{
    // At x = 10 a pen of width 2 covers columns 9 and 10, and one of width 3 covers 9 to 11.
    const int x0 = std::max(x - m_width / 2, m_clip.left());
    const int x1 = std::min(x - m_width / 2 + m_width - 1, m_clip.right());
    const int y0 = std::max(y - m_width / 2, m_clip.top());
    const int y1 = std::min(y - m_width / 2 + m_width - 1, m_clip.bottom());
    for (int row = y0; row <= y1; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(m_bits + row * m_stride);
        for (int col = x0; col <= x1; ++col)
            line[col] = m_pixel;
    }
}

void LineRaster::segment(double x0, double y0, double x1, double y1)
{
    // Cut the segment to the clip rectangle grown by the pen (Liang-Barsky), so that points far
    // outside cost nothing.
    const double pad = m_width + 1;
    const double left = m_clip.left() - pad, right = m_clip.right() + pad;
    const double top = m_clip.top() - pad, bottom = m_clip.bottom() + pad;
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it is either outside for its whole length or not
        // limited by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return;
            continue;
        }
        // Negative p means entering across the edge, positive p leaving. From x = -100 to 100 with
        // left at -3, t is -97 / -200 = 0.485, which is x = -3.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return;
    }
    int ax = roundToInt((x0 + t0 * dx));
    int ay = roundToInt((y0 + t0 * dy));
    const int bx = roundToInt((x0 + t1 * dx));
    const int by = roundToInt((y0 + t1 * dy));
    // Bresenham over the rounded end points.
    const int sx = ax < bx ? 1 : -1;
    const int sy = ay < by ? 1 : -1;
    const int ddx = std::abs(bx - ax);
    // Kept negative so that one error term serves flat and steep lines alike.
    const int ddy = -std::abs(by - ay);
    int err = ddx + ddy;
    while (true) {
        // Plotting before the end test gives a zero-length segment one stamp.
        plot(ax, ay);
        if (ax == bx && ay == by)
            break;
        const int e2 = 2 * err;
        if (e2 >= ddy) {
            err += ddy;
            ax += sx;
        }
        if (e2 <= ddx) {
            err += ddx;
            ay += sy;
        }
    }
}

} // namespace chart
