/*
 * Keeps the visible window of a chart as fractions of the full range: left and width across, top
 * and height down, sizes in (0, 1] and the window inside [0, 1]. Mouse pixels are turned into
 * fractions through the plot rectangle, so setChartMetrics has to supply it before drags and zooms
 * can follow the pointer. Named ranges turn fractions into axis values and back; they share the
 * one window. In the drag and zoom calls, direction 0 means horizontal, 1 vertical and other
 * values both.
 */
#include "chart/view_port.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace chart {
namespace {

constexpr double kEpsilon = 1e-12;
// A size of zero could not be zoomed out again, since dividing it by a ratio leaves zero.
constexpr double kSmallest = 1e-12;

bool changedFrom(double a, double b) { return std::fabs(a - b) > kEpsilon; }

double clampSize(double v)
{
    // NaN would pass through std::clamp, whose comparisons are false for it; it becomes the full
    // size instead.
    if (std::isnan(v))
        return 1;
    return std::clamp(v, kSmallest, 1.0);
}

} // namespace

void ViewPort::clampAll()
{
    // Sizes go first: the bounds of left and top depend on them, and a size above 1 would make the
    // upper bound negative.
    width = clampSize(width);
    height = clampSize(height);
    left = std::isnan(left) ? 0 : std::clamp(left, 0.0, 1.0 - width);
    top = std::isnan(top) ? 0 : std::clamp(top, 0.0, 1.0 - height);
}

void ViewPort::setChartMetrics(const std::string& metrics)
{
    const std::size_t at = metrics.find("plot=");
    if (at == std::string::npos) {
        hasMetrics = false;
        return;
    }
    // Defaults for numbers that are missing or unreadable.
    int values[4] = {0, 0, 1, 1};
    const char* p = metrics.data() + at + 5;
    const char* end = metrics.data() + metrics.size();
    for (int i = 0; i < 4 && p < end; ++i) {
        const auto r = std::from_chars(p, end, values[i]);
        // Steps over one separator, whichever character it is.
        p = r.ptr + 1;
    }
    plotLeft = values[0];
    plotTop = values[1];
    // At least one pixel, because drags and zooms divide by these.
    plotWidth = std::max(1, values[2]);
    plotHeight = std::max(1, values[3]);
    hasMetrics = true;
}

void ViewPort::validate() { clampAll(); }

// Call at the start of a drag; dragTo measures from the position saved here.
void ViewPort::startDrag()
{
    m_dragLeft = left;
    m_dragTop = top;
}

bool ViewPort::dragTo(int direction, int dx, int dy)
{
    const double oldLeft = left;
    const double oldTop = top;
    // dx is the whole distance since startDrag, so repeated calls don't add up and overshooting an
    // edge leaves no offset. The window moves against the pointer: 100 pixels right on a 400-pixel
    // plot with width 0.5 lowers left by 0.125.
    if (direction != 1)
        left =
            std::clamp(m_dragLeft - static_cast<double>(dx) / plotWidth * width, 0.0, 1.0 - width);
    if (direction != 0)
        top = std::clamp(m_dragTop - static_cast<double>(dy) / plotHeight * height, 0.0,
                         1.0 - height);
    return changedFrom(oldLeft, left) || changedFrom(oldTop, top);
}

bool ViewPort::canZoomIn(int direction) const
{
    // The tolerance keeps a width that reached its limit with a rounding error from counting as
    // still zoomable.
    return (direction != 1 && width > widthLimit + kEpsilon)
           || (direction != 0 && height > heightLimit + kEpsilon);
}

bool ViewPort::canZoomOut(int direction) const
{
    return (direction != 1 && width < 1 - kEpsilon) || (direction != 0 && height < 1 - kEpsilon);
}

bool ViewPort::zoomAround(int x, int y, double xRatio, double yRatio)
{
    const double oldLeft = left, oldTop = top, oldWidth = width, oldHeight = height;
    if (xRatio > 0 && std::isfinite(xRatio) && xRatio != 1) {
        const double at = static_cast<double>(x - plotLeft) / plotWidth;
        // The fraction under the pointer should stay there: with left 0.2, width 0.4 and the
        // pointer in the middle the anchor is 0.4, and ratio 2 gives width 0.2 and left 0.3. Near
        // an edge the clamp wins and the anchor shifts.
        const double anchor = left + at * width;
        double w = width / xRatio;
        // setWidth may have gone below the limit; taking the smaller of the two keeps zooming in
        // from widening such a window.
        w = std::clamp(w, std::min(widthLimit, width), 1.0);
        width = clampSize(w);
        left = std::clamp(anchor - at * width, 0.0, 1.0 - width);
    }
    if (yRatio > 0 && std::isfinite(yRatio) && yRatio != 1) {
        const double at = static_cast<double>(y - plotTop) / plotHeight;
        const double anchor = top + at * height;
        double h = height / yRatio;
        h = std::clamp(h, std::min(heightLimit, height), 1.0);
        height = clampSize(h);
        top = std::clamp(anchor - at * height, 0.0, 1.0 - height);
    }
    return changedFrom(oldLeft, left) || changedFrom(oldTop, top) || changedFrom(oldWidth, width)
           || changedFrom(oldHeight, height);
}

bool ViewPort::zoomAt(int direction, int x, int y, double ratio)
{
    // Ratio 1 makes zoomAround skip that axis.
    return zoomAround(x, y, direction == 1 ? 1.0 : ratio, direction == 0 ? 1.0 : ratio);
}

namespace {

// One axis of a rubber-band zoom: the dragged pixels [p1, p2] of a plot side that starts at
// plotStart and is plotSize wide, mapped into the visible part [start, start + size); a band
// narrower than the limit grows around its middle.
void zoomAxisTo(int p1, int p2, int plotStart, int plotSize, double limit, double& start,
                double& size)
{
    // Both ends are computed from the old start and size before either is overwritten, and the
    // band may be dragged in either direction.
    const double a = start + static_cast<double>(std::min(p1, p2) - plotStart) / plotSize * size;
    const double b = start + static_cast<double>(std::max(p1, p2) - plotStart) / plotSize * size;
    double s = b - a;
    double from = a;
    // With limit 0.1, a band of 0.04 starting at 0.30 becomes 0.1 starting at 0.27.
    if (s < limit) {
        from -= (limit - s) / 2;
        s = limit;
    }
    size = clampSize(s);
    start = std::clamp(from, 0.0, 1.0 - size);
}

} // namespace

bool ViewPort::zoomTo(int direction, int x1, int y1, int x2, int y2)
{
    const double oldLeft = left, oldTop = top, oldWidth = width, oldHeight = height;
    if (direction != 1)
        zoomAxisTo(x1, x2, plotLeft, plotWidth, widthLimit, left, width);
    if (direction != 0)
        zoomAxisTo(y1, y2, plotTop, plotHeight, heightLimit, top, height);
    return changedFrom(oldLeft, left) || changedFrom(oldTop, top) || changedFrom(oldWidth, width)
           || changedFrom(oldHeight, height);
}

bool ViewPort::inPlotArea(int x, int y) const
{
    return hasMetrics && x >= plotLeft && x < plotLeft + plotWidth && y >= plotTop
           && y < plotTop + plotHeight;
}

// The plot area with a small border, so that the edge lines themselves count as inside.
bool ViewPort::inExtendedPlotArea(int x, int y) const
{
    constexpr int border = 3;
    return hasMetrics && x >= plotLeft - border && x < plotLeft + plotWidth + border
           && y >= plotTop - border && y < plotTop + plotHeight + border;
}

ViewPort::Range* ViewPort::range(const std::string& id)
{
    auto it = m_ranges.find(id);
    return it == m_ranges.end() ? nullptr : &it->second;
}

void ViewPort::markVertical(const std::string& id, bool vertical)
{
    // Creates the entry if needed. setFullRange guesses the orientation from the id just for new
    // entries, so a mark made earlier survives.
    Range& r = m_ranges[id];
    r.vertical = vertical;
}

void ViewPort::setFullRange(const std::string& id, double min, double max)
{
    // A non-finite bound leaves the old range untouched.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    auto it = m_ranges.find(id);
    if (it == m_ranges.end()) {
        Range r;
        r.vertical = !id.empty() && (id[0] == 'y' || id[0] == 'Y');
        it = m_ranges.emplace(id, r).first;
    }
    it->second.min = min;
    it->second.max = max;
    it->second.set = true;
}

void ViewPort::updateFullRange(const std::string& id, double min, double max, bool keepSpan)
{
    Range* r = range(id);
    // Without a usable old and new span the fractions stay, and the values they show may change.
    if (!r || !r->set || !keepSpan || r->max == r->min || max == min) {
        setFullRange(id, min, max);
        clampAll();
        return;
    }
    double low = 0, high = 0;
    // Must be read before the new range replaces the old. Showing 50 to 100 of 0 to 100, then
    // growing to 0 to 200, gives size 0.25 and start 0.25, so the same values stay visible. r
    // remains valid, as setFullRange updates the existing entry.
    visibleRange(id, low, high);
    setFullRange(id, min, max);
    const double span = max - min;
    double w = (high - low) / span;
    w = clampSize(w);
    double start = (low - min) / span;
    if (r->vertical) {
        height = w;
        // start counts from the bottom, top from the upper edge.
        top = 1.0 - (start + w);
    } else {
        width = w;
        left = start;
    }
    clampAll();
}

// Clamped against the current width: at width 1 any left becomes 0. To set both, call setWidth
// first; the same goes for setTop and setHeight.
void ViewPort::setLeft(double v)
{
    left = v;
    clampAll();
}

void ViewPort::setTop(double v)
{
    top = v;
    clampAll();
}

void ViewPort::setWidth(double v)
{
    width = v;
    clampAll();
}

void ViewPort::setHeight(double v)
{
    height = v;
    clampAll();
}

void ViewPort::setZoomInWidthLimit(double v)
{
    // Other values, NaN included, are ignored, which keeps the limit usable as a lower bound in
    // the zoom clamps.
    if (v > 0 && v <= 1)
        widthLimit = v;
}

void ViewPort::setZoomInHeightLimit(double v)
{
    if (v > 0 && v <= 1)
        heightLimit = v;
}

double ViewPort::valueAt(const std::string& id, double ratio, bool log) const
{
    auto it = m_ranges.find(id);
    if (it == m_ranges.end() || !it->second.set)
        return ratio;
    const Range& r = it->second;
    // On a log axis from 1 to 100, ratio 0.5 is 10; bounds that are not positive fall back to
    // linear.
    if (log && r.min > 0 && r.max > 0)
        return r.min * std::pow(r.max / r.min, ratio);
    return r.min + ratio * (r.max - r.min);
}

double ViewPort::ratioAt(const std::string& id, double value, bool log) const
{
    auto it = m_ranges.find(id);
    if (it == m_ranges.end() || !it->second.set)
        return value;
    const Range& r = it->second;
    // Inverse of valueAt; a value without a logarithm is placed linearly, and a flat range gives
    // 0.
    if (log && r.min > 0 && r.max > 0 && value > 0 && r.max != r.min)
        return std::log(value / r.min) / std::log(r.max / r.min);
    if (r.max == r.min)
        return 0;
    return (value - r.min) / (r.max - r.min);
}

// Linear even for log axes. An unknown id yields the horizontal fractions themselves.
void ViewPort::visibleRange(const std::string& id, double& low, double& high) const
{
    auto it = m_ranges.find(id);
    const bool vertical = it != m_ranges.end() && it->second.vertical;
    if (vertical) {
        // Fractions of a vertical range count from the top, values grow upwards.
        low = valueAt(id, 1.0 - top - height, false);
        high = valueAt(id, 1.0 - top, false);
    } else {
        low = valueAt(id, left, false);
        high = valueAt(id, left + width, false);
    }
}

} // namespace chart
