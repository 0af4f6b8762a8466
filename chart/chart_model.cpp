/*
 * Turns a chart's data, axis settings and drawing operations into pixels, and registers the engine
 * objects under handles for as long as they live. The work runs in three cached stages: layout
 * fixes the plot area, axis ranges and ticks; the base image takes the static content; the output
 * is either the base itself or a copy with the dynamic layer painted over it. render() walks these
 * stages and redoes those marked invalid, so a moved cursor need not repaint the data. Pixel
 * conversions and labels read what layout stored, so layout must run first. Image buffers and
 * circle sprites sit in two process-wide caches shared by the charts.
 */
#include "chart/chart_model.h"

#include "chart/line_raster.h"
#include "chart/value_format.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace chart {
namespace {

// NaN, infinities and the kNoValue marker all count as "no value". Scaling, index search and line
// drawing share this test, so a gap in the data neither stretches an axis nor gets drawn.
bool usable(double v) { return std::isfinite(v) && v != kNoValue; }

// Pixel positions far outside the image are pulled in, so that the rasteriser never sees
// coordinates that overflow its fixed-point arithmetic.
double clampPixel(double p) { return std::clamp(p, -1.0e5, 1.0e5); }

// Without a precision argument to_chars writes the shortest text that reads back as the same
// double, independent of the locale. The 64 characters are ample for that form, so the result code
// needs no check.
std::string number(double v)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// Image buffers of charts that are gone, kept for the next charts of the same size. A fresh
// image of a wide chart comes from the system page by page, which cost several times its drawing
// whenever the allocator had given memory back after a chart of another size.
class ImagePool {
public:
    // Hands out the newest buffer of exactly this size. Its pixels are those of an earlier chart,
    // or uninitialised if it is new, so the caller must overwrite the whole image: renderBase
    // fills it and render copies the base over it.
    QImage take(int width, int height)
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_images.rbegin(); it != m_images.rend(); ++it) {
            if (it->width() == width && it->height() == height) {
                QImage image = std::move(*it);
                // A reverse iterator refers to the element before its base(), so the base of the
                // next one is the forward iterator to this very element.
                m_images.erase(std::next(it).base());
                return image;
            }
        }
        return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    }
    // Keeps an image nobody else holds; the oldest go beyond the limits.
    void give(QImage&& image)
    {
        // A pooled image is later written in place, so one that still shares its pixels is
        // refused; the other holder would see them change. A refused image stays with the caller,
        // since nothing has been moved from it yet.
        if (image.isNull() || !image.isDetached()
            || image.format() != QImage::Format_ARGB32_Premultiplied)
            return;
        std::lock_guard lock(m_lock);
        m_images.push_back(std::move(image));
        qsizetype bytes = 0;
        for (const QImage& i : m_images)
            bytes += i.sizeInBytes();
        // Both limits hold after this loop. The newest image sits at the back and goes last, but
        // even it is dropped if it alone exceeds the byte limit.
        while (m_images.size() > kMaxImages || bytes > kMaxBytes) {
            bytes -= m_images.front().sizeInBytes();
            m_images.erase(m_images.begin());
        }
    }

private:
    // Three graphs, each with a base and a composed image, and one chart being built.
    static constexpr std::size_t kMaxImages = 8;
    // 64 MiB. At 4 bytes a pixel eight images of 1920 x 1080 (66,355,200 bytes) just fit, while of
    // 2560 x 1440 only four do.
    static constexpr qsizetype kMaxBytes = 64 << 20;
    std::mutex m_lock;
    std::vector<QImage> m_images;
};

ImagePool& imagePool()
{
    static ImagePool pool;
    return pool;
}

// Antialiased circles of plain colours, drawn once and then copied: the cursors' markers are
// redrawn with every move of a cursor, and tracing an ellipse cost more than all else there.
// The sprite's centre lies on a whole pixel, as the circles' centres do, so the copy is the same
// as drawing in place.
class CircleSprites {
public:
    // Room around the ellipse for the outer half of the pen and the antialiased rim. paintOps
    // subtracts the same margin when it places the sprite.
    static constexpr int kMargin = 2;
    // The key holds radii and colours but neither pen width nor dash pattern, so callers must pass
    // solid pens of one common width; paintOps uses 1. The returned image shares the cached pixels
    // and stays valid when the cache is emptied.
    QImage get(int rx, int ry, const QPen& pen, const QColor& fill)
    {
        std::lock_guard lock(m_lock);
        const auto key = std::make_tuple(rx, ry, pen.style() == Qt::NoPen ? 0u : pen.color().rgba(),
                                         pen.style() == Qt::NoPen, fill.rgba());
        auto it = m_sprites.find(key);
        if (it != m_sprites.end())
            return it->second;
        // At the limit the whole cache is dropped instead of tracking ages; sprites still in use
        // are drawn again at their next request.
        if (m_sprites.size() >= 256)
            m_sprites.clear();
        // An odd size gives a true centre pixel. Radius 3 makes 11 pixels with the centre at index
        // 5 and five pixels on either side.
        QImage sprite(2 * (rx + kMargin) + 1, 2 * (ry + kMargin) + 1,
                      QImage::Format_ARGB32_Premultiplied);
        sprite.fill(Qt::transparent);
        QPainter painter(&sprite);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        painter.setBrush(fill.alpha() ? QBrush(fill) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(rx + kMargin, ry + kMargin), rx, ry);
        // The painter must let go of the image before it is moved into the map.
        painter.end();
        return m_sprites.emplace(key, std::move(sprite)).first->second;
    }

private:
    std::mutex m_lock;
    std::map<std::tuple<int, int, QRgb, bool, QRgb>, QImage> m_sprites;
};

CircleSprites& circleSprites()
{
    static CircleSprites sprites;
    return sprites;
}

} // namespace

// Rounds to 1, 2 or 5 times a power of ten: upwards to the next such step, or downwards to the
// largest one not above raw. For 0.03 the base is 0.01 and f is 3, giving 0.05 up and 0.02 down.
// Zero, negative and non-finite input gives 1, so callers can divide by the result. The 1e-9 slack
// keeps a value that is 2 but for rounding from becoming 5.
double nice125(double raw, bool up)
{
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double exponent = std::floor(std::log10(raw));
    const double base = std::pow(10.0, exponent);
    const double f = raw / base;
    double step;
    if (up)
        step = f <= 1 + 1e-9 ? 1 : f <= 2 + 1e-9 ? 2 : f <= 5 + 1e-9 ? 5 : 10;
    else
        step = f < 2 ? 1 : f < 5 ? 2 : f < 10 ? 5 : 10;
    return step * base;
}

DrawArea::DrawArea(Chart* owner, bool isDynamic) : chart(owner), dynamic(isDynamic)
{
    handle = handles().add(this, Kind::DrawArea);
}

DrawArea::~DrawArea() { handles().remove(handle); }

// Static operations are part of the base image, so adding one discards every stage. Dynamic ones
// are painted over the finished base and are reported separately through dynamicChanged.
void DrawArea::add(DrawOp op)
{
    ops.push_back(std::move(op));
    if (dynamic)
        chart->dynamicChanged();
    else
        chart->invalidate();
}

// The area is kept as a number, not a pointer, so a text that outlives its area holds nothing
// dangling. The rich text itself is shared, not copied.
TTFText::TTFText(uint32_t area, std::shared_ptr<const RichText> t) : drawArea(area), text(t)
{
    handle = handles().add(this, Kind::TTFText);
}

TTFText::~TTFText() { handles().remove(handle); }

Box::Box(Chart* owner, Kind kind) : chart(owner) { handle = handles().add(this, kind); }
Box::~Box() { handles().remove(handle); }

Axis::Axis(Chart* owner, bool isVertical) : chart(owner), vertical(isVertical)
{
    handle = handles().add(this, Kind::Axis);
    labelColor = kPaletteBase + kPaletteText;
}

Axis::~Axis() { handles().remove(handle); }

// Uses the step that layoutAxis chose, so the axis must be laid out before its default labels are
// right. A label format, when set, replaces the derived number of decimals.
std::string Axis::label(double value) const
{
    if (!labelFormat.empty())
        return formatTemplate(value, labelFormat);
    int decimals = 0;
    // As many decimals as the step needs: 0.05 gives -log10 = 1.30, rounded up to 2. The small
    // subtraction keeps 0.1 at 1 decimal if the logarithm comes out slightly above 1. Steps of 1
    // and more get none.
    if (step > 0 && step < 1)
        decimals = std::min(15, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A rounding residue such as -1e-17 at step 0.1 becomes plain zero, so that no minus sign
    // reaches the formatter.
    if (std::fabs(value) < step * 1e-9)
        value = 0;
    return formatField(value, std::to_string(decimals));
}

DataSet::DataSet(Chart* owner, Layer* l) : chart(owner), layer(l)
{
    handle = handles().add(this, Kind::DataSet);
}

DataSet::~DataSet() { handles().remove(handle); }

Layer::Layer(Chart* owner, Kind kind) : chart(owner) { handle = handles().add(this, kind); }

Layer::~Layer()
{
    // Data sets hold a pointer back to this layer, so they go first, while the layer and its
    // handle still exist.
    dataSets.clear();
    handles().remove(handle);
}

// Without x data the index itself is the x value, unchecked. With x data an index out of range
// answers kNoValue, which usable() rejects, so callers treat it like a gap.
double Layer::xAt(int i) const
{
    if (!xData.empty())
        return i >= 0 && i < static_cast<int>(xData.size()) ? xData[static_cast<std::size_t>(i)]
                                                            : kNoValue;
    return i;
}

// Index of the usable x value nearest to x among the first n points, or -1 if there is none. Ties
// go to the lower index on both paths. The order found is remembered in m_xOrder, so whoever
// changes xData must set it back to Unknown, or a binary search may run on unsorted data.
int Layer::nearestIndex(double x, int n) const
{
    // pointCount() never exceeds the size of non-empty x data, which keeps xData.begin() + n below
    // within the vector.
    n = std::min(n, pointCount());
    if (m_xOrder == Order::Unknown) {
        // Scope data come in time order: sorted x data with values everywhere are searched.
        const bool ascending = !xData.empty() && std::all_of(xData.begin(), xData.end(), usable)
                               && std::is_sorted(xData.begin(), xData.end());
        m_xOrder = ascending ? Order::Ascending : Order::Other;
    }
    // A NaN x is left to the scan: no later distance compares smaller there, so the first usable
    // index comes back.
    if (m_xOrder == Order::Ascending && n > 0 && !std::isnan(x)) {
        const auto end = xData.begin() + n;
        auto it = std::lower_bound(xData.begin(), end, x);
        // lower_bound finds the first value not below x, and its left neighbour may be as near or
        // nearer. For 10, 20, 30 and x = 25 it finds 30; both distances are 5, so the step back to
        // 20 is taken. Beyond the last value the last point wins.
        if (it == end || (it != xData.begin() && x - *(it - 1) <= *it - x))
            --it;
        // Equal values: the first of them, as a scan from the front finds.
        while (it != xData.begin() && *(it - 1) == *it)
            --it;
        return static_cast<int>(it - xData.begin());
    }
    int best = -1;
    double bestDistance = -1;
    for (int i = 0; i < n; ++i) {
        const double v = xAt(i);
        if (!usable(v))
            continue;
        const double d = std::fabs(v - x);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The longest data set decides, cut to the x values there are: sets of 100 and 80 values with 90 x
// values give 90. A shorter set may still end before this count, so loops over a set's values need
// their own limit.
int Layer::pointCount() const
{
    std::size_t n = 0;
    for (const auto& set : dataSets)
        n = std::max(n, set->values.size());
    if (!xData.empty())
        n = dataSets.empty() ? xData.size() : std::min(n, xData.size());
    return static_cast<int>(n);
}

PlotArea::PlotArea(Chart* owner) : chart(owner) { handle = handles().add(this, Kind::PlotArea); }
PlotArea::~PlotArea() { handles().remove(handle); }

// Sizes below 1 are raised to 1, so that the image and the default plot area have at least one
// pixel.
Chart::Chart(Kind k, int w, int h, uint32_t bg, uint32_t edge, int r)
    : kind(k), width(std::max(1, w)), height(std::max(1, h)), bgColor(bg), edgeColor(edge),
      raised(r)
{
    handle = handles().add(this, k);
}

Chart::~Chart()
{
    handles().remove(handle);
    // Members free their own handles: layers and data sets, legends, axes, draw areas.
    dynamicLayer.reset();
    layers.clear();
    legends.clear();
    imagePool().give(std::move(m_output));
    imagePool().give(std::move(m_base));
}

// A chart is registered under the kind it was created as, so a handle of unknown kind has to be
// looked up under both.
Chart* findChart(uint32_t h)
{
    if (auto* c = static_cast<Chart*>(handles().find(h, Kind::XYChart)))
        return c;
    return static_cast<Chart*>(handles().find(h, Kind::PieChart));
}

// Each stage builds on the one before, so all three are dropped. Nothing is redone here: a series
// of setters costs a single repaint at the next render.
void Chart::invalidate()
{
    m_layoutValid = false;
    m_baseValid = false;
    m_outputValid = false;
}

// Runs before anything that reads axis ranges or ticks, and costs nothing while the layout is
// valid. The plot area must be settled first, because the tick steps depend on its size in pixels.
void Chart::ensureLayout()
{
    if (m_layoutValid)
        return;
    // The default leaves margins of 30 left, 20 top, 20 right and 30 below: a chart of 400 x 300
    // gets a plot of 350 x 250 at (30, 20). As it is not marked as set, it follows later changes
    // of the chart's size.
    if (!plotArea.set) {
        plotArea.x = std::min(30, width - 1);
        plotArea.y = std::min(20, height - 1);
        plotArea.width = std::max(1, width - 50);
        plotArea.height = std::max(1, height - 50);
    }
    layoutAxis(xAxis, true);
    layoutAxis(yAxis, false);
    m_layoutValid = true;
}

// Finds the range, widens it, picks a step from the desired pixel spacing, rounds the ends to that
// step and lists the ticks. For y data from 12 to 87 on a plot 200 pixels high, with no extensions
// and the default spacing, 75 * 30 / 200 = 11.25 rounds up to a step of 20, and the axis runs from
// 0 to 100 with six ticks.
void Chart::layoutAxis(Axis& axis, bool horizontal)
{
    const double length = std::max(1, horizontal ? plotArea.width : plotArea.height);
    const double spacing = axis.majorSpacing > 0 ? axis.majorSpacing : (horizontal ? 50 : 30);
    double lo = 0;
    double hi = 0;
    bool haveData = false;
    if (axis.explicitScale) {
        lo = axis.explicitLow;
        hi = axis.explicitHigh;
        haveData = true;
    } else {
        auto take = [&](double v) {
            if (!usable(v))
                return;
            lo = haveData ? std::min(lo, v) : v;
            hi = haveData ? std::max(hi, v) : v;
            haveData = true;
        };
        for (const auto& layer : layers) {
            if (horizontal) {
                const int n = layer->pointCount();
                if (!layer->xData.empty()) {
                    for (int i = 0; i < n; ++i)
                        take(layer->xData[static_cast<std::size_t>(i)]);
                } else if (n > 0) {
                    // Without x data the points lie at 0 to n - 1, so the two ends are enough.
                    take(0);
                    take(n - 1);
                }
            } else {
                for (const auto& set : layer->dataSets)
                    if (set->yAxis == &axis)
                        for (double v : set->values)
                            take(v);
            }
        }
        if (!haveData) {
            lo = 0;
            hi = 10;
        }
    }
    // Explicit limits may come in either order.
    if (hi < lo)
        std::swap(lo, hi);
    // The threshold is relative, so a range that is mere rounding noise around a large value also
    // counts as empty. Zero alone becomes -0.5 to 0.5, and 40 alone becomes 38 to 42.
    if (!(hi - lo > std::max(std::fabs(hi), std::fabs(lo)) * 1e-12)) {
        // No division by a zero range: a single value gets a unit range around it.
        const double pad = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    // Explicit limits stay exactly as given, and so does an x range unless auto scaling was asked
    // for: the data then reach from edge to edge of the plot.
    const bool autoExtend = !axis.explicitScale && (!horizontal || axis.autoScaleSet);
    if (autoExtend) {
        const double span = hi - lo;
        hi += span * axis.topExtension;
        lo -= span * axis.bottomExtension;
        // Pulls the near end to zero when the data start close enough to it in proportion. With an
        // affinity of 0.8 a range of 70 to 100 starts at 0, since 70 <= 80, while 90 to 100 does
        // not. The other branch mirrors this for negative ranges.
        if (lo > 0 && lo <= hi * axis.zeroAffinity)
            lo = 0;
        else if (hi < 0 && hi >= lo * axis.zeroAffinity)
            hi = 0;
    }
    double step = axis.explicitScale && axis.explicitStep > 0
                      ? axis.explicitStep
                      : nice125((hi - lo) * spacing / length, true);
    // The minimum is itself rounded up to the 1-2-5 row, so a minimum of 3 gives a step of 5.
    if (axis.minTickInc > 0 && step < axis.minTickInc)
        step = nice125(axis.minTickInc, true);
    // Bounds the tick list, even against an explicit step: a range of 100000 with step 1 is drawn
    // with step 50.
    if ((hi - lo) / step > 2000)
        step = nice125((hi - lo) / 2000, true);
    if (autoExtend) {
        // Both ends move outwards to multiples of the step. The slack stops an end already on a
        // multiple from moving a whole step further: 0.3 / 0.1 comes out just below 3 and must
        // still count as 3.
        lo = std::floor(lo / step + 1e-9) * step;
        hi = std::ceil(hi / step - 1e-9) * step;
    }
    // A value axis shows at least two labelled ticks, so the size of what it shows can be read:
    // the next smaller step of the 1-2-5 row until two fall inside.
    const auto ticksInside = [&](double s) {
        // Counts the multiples of s from lo to hi. An explicit range of 38 to 42 holds one
        // multiple of 5 (40), but three of 2 (38, 40, 42).
        return std::floor(hi / s + 1e-9) - std::ceil(lo / s - 1e-9) + 1;
    };
    // A step the caller set is kept even if it shows fewer ticks. Twelve tries bound the search.
    if (axis.vertical && !(axis.explicitScale && axis.explicitStep > 0))
        for (int i = 0; i < 12 && ticksInside(step) < 2; ++i) {
            // Rounding down keeps a step that is already in the row, so it is first made slightly
            // smaller: 5 becomes 4.995 and then 2. The minimum tick distance still wins over the
            // wish for two ticks.
            const double smaller = nice125(step * 0.999, false);
            if (smaller < axis.minTickInc)
                break;
            step = smaller;
        }
    axis.low = lo;
    axis.high = hi;
    axis.step = step;
    axis.ticks.clear();
    // A tick within half a pixel of an end is on the axis: a time axis starting a few
    // nanoseconds after 0 still shows 0.
    const double halfPixel = std::max(step * 1e-9, (hi - lo) / length * 0.5);
    const double first = std::ceil((lo - halfPixel) / step) * step;
    for (int i = 0;; ++i) {
        // Each tick is computed from the first instead of adding up steps, so rounding errors do
        // not build up along the axis.
        const double t = first + i * step;
        // The count also ends the loop when a NaN makes the comparison false.
        if (t > hi + halfPixel || i > 2000)
            break;
        axis.ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
    }
}

// The low end falls on the plot's first pixel and the high end on its last, hence width - 1. With
// an axis of 0 to 100 and a plot 350 wide at x = 30, the value 50 lies at 204.5. The result is
// neither rounded nor limited to the plot, and the axis must be laid out.
double Chart::xToPixel(double value) const
{
    const double range = xAxis.high - xAxis.low;
    return plotArea.x + (value - xAxis.low) / range * (plotArea.width - 1);
}

// Pixel rows grow downwards, so the low end lies on the bottom row and larger values are
// subtracted from it.
double Chart::yToPixel(double value, const Axis& axis) const
{
    const double range = axis.high - axis.low;
    return plotArea.bottom() - (value - axis.low) / range * (plotArea.height - 1);
}

// Inverse of xToPixel. A plot one pixel wide would divide by zero, so the span is at least 1.
// Pixels outside the plot give values beyond the axis ends.
double Chart::pixelToX(double pixel) const
{
    const double span = std::max(1, plotArea.width - 1);
    return xAxis.low + (pixel - plotArea.x) / span * (xAxis.high - xAxis.low);
}

double Chart::pixelToY(double pixel, const Axis& axis) const
{
    const double span = std::max(1, plotArea.height - 1);
    return axis.low + (plotArea.bottom() - pixel) / span * (axis.high - axis.low);
}

// Describes the layout as text: key=values parts separated by semicolons, each axis as low then
// high. A parser depends on these keys and their order. The axis limits are written so that they
// read back without loss.
std::string Chart::metrics()
{
    ensureLayout();
    return "chart=" + std::to_string(width) + "," + std::to_string(height)
           + ";plot=" + std::to_string(plotArea.x) + "," + std::to_string(plotArea.y) + ","
           + std::to_string(plotArea.width) + "," + std::to_string(plotArea.height)
           + ";x=" + number(xAxis.low) + "," + number(xAxis.high) + ";y=" + number(yAxis.low) + ","
           + number(yAxis.high);
}

// Brings the image up to date and returns the chart's own buffer. A caller that keeps a QImage
// copy shares its pixels; the next composition then sees the buffer is not detached and takes
// another one, so the kept image does not change.
const QImage& Chart::render()
{
    ensureLayout();
    if (!m_baseValid)
        renderBase();
    if (!m_outputValid) {
        if (dynamicLayer && !dynamicLayer->ops.empty()) {
            // The last composition's buffer is reused unless someone still holds that image.
            if (m_output.size() == m_base.size() && m_output.isDetached()
                && m_output.cacheKey() != m_base.cacheKey())
                std::memcpy(m_output.bits(), m_base.constBits(),
                            static_cast<std::size_t>(m_base.sizeInBytes()));
            else {
                m_output = imagePool().take(m_base.width(), m_base.height());
                std::memcpy(m_output.bits(), m_base.constBits(),
                            static_cast<std::size_t>(m_base.sizeInBytes()));
            }
            QPainter painter(&m_output);
            paintOps(painter, *dynamicLayer);
        } else {
            // Without dynamic operations both images share one set of pixels, and no copy is made.
            m_output = m_base;
        }
        m_outputValid = true;
    }
    return m_output;
}

// Expects a finished layout, which render() provides. The painting order is the stacking order:
// background, bands and grid lie below the data; the plot's edge, axes, legends and static
// operations lie above.
void Chart::renderBase()
{
    // The base is written in place below: it must not be shared.
    if (m_output.cacheKey() == m_base.cacheKey())
        m_output = QImage();
    if (m_base.width() != width || m_base.height() != height || !m_base.isDetached()) {
        imagePool().give(std::move(m_base));
        m_base = imagePool().take(width, height);
    }
    const QColor bg = toQColor(bgColor, gradients);
    // fill() replaces pixels rather than blending, so nothing of an earlier chart shows through
    // even when the background is transparent.
    m_base.fill(bg.alpha() == 0 ? QColor(0, 0, 0, 0) : bg);
    QPainter painter(&m_base);
    if (!isTransparent(edgeColor, gradients)) {
        painter.setPen(QPen(toQColor(edgeColor, gradients), 1));
        // A rectangle drawn with a pen one pixel wide covers one pixel more than its size, so
        // width - 1 puts the right edge on the last column.
        painter.drawRect(0, 0, width - 1, height - 1);
    }
    if (kind == Kind::XYChart) {
        const QRect plot(plotArea.x, plotArea.y, plotArea.width, plotArea.height);
        painter.fillRect(plot, toBrush(plotArea.bgColor, gradients));
        if (!isTransparent(plotArea.altBgColor)) {
            const QColor alt = toQColor(plotArea.altBgColor, gradients);
            // Shades every second interval between ticks: ticks at 0, 20, 40 and 60 give bands 0
            // to 20 and 40 to 60. The higher tick has the smaller row and is thus the top. The
            // intersection is needed as a tick may lie half a pixel outside the plot.
            for (std::size_t i = 0; i + 1 < yAxis.ticks.size(); i += 2) {
                const int y1 = static_cast<int>(std::lround(yToPixel(yAxis.ticks[i + 1], yAxis)));
                const int y2 = static_cast<int>(std::lround(yToPixel(yAxis.ticks[i], yAxis)));
                painter.fillRect(QRect(plot.left(), y1, plot.width(), y2 - y1).intersected(plot),
                                 alt);
            }
        }
        if (!isTransparent(plotArea.hGridColor)) {
            painter.setPen(QPen(toQColor(plotArea.hGridColor), 1));
            for (double t : yAxis.ticks) {
                // Rounded just as paintAxes rounds its tick marks, so grid line and tick meet on
                // the same pixel.
                const int y = static_cast<int>(std::lround(yToPixel(t, yAxis)));
                painter.drawLine(plot.left(), y, plot.right(), y);
            }
        }
        if (!isTransparent(plotArea.vGridColor)) {
            painter.setPen(QPen(toQColor(plotArea.vGridColor), 1));
            for (double t : xAxis.ticks) {
                const int x = static_cast<int>(std::lround(xToPixel(t)));
                painter.drawLine(x, plot.top(), x, plot.bottom());
            }
        }
        paintLayers(painter);
        if (!isTransparent(plotArea.edgeColor)) {
            painter.setPen(QPen(toQColor(plotArea.edgeColor), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(plot.adjusted(0, 0, -1, -1));
        }
        paintAxes(painter);
    }
    paintLegends(painter);
    paintOps(painter, drawArea);
    m_baseValid = true;
    // An output composed from the old base is out of date, even if the dynamic layer did not
    // change.
    m_outputValid = false;
}

// Draws each data set as runs of connected points, broken where a value is missing. In fast line
// mode a set is first reduced to a few points per pixel column.
void Chart::paintLayers(QPainter& painter)
{
    // The clip, pen and hint set here must not reach the axes and legends painted next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QRect clip = m_base.rect();
    // A negative margin means no clipping beyond the image; 0 clips to the plot area itself. The
    // rectangle also goes to LineRaster, which writes to the image directly and is not bound by
    // the painter's clip.
    if (clipMargin >= 0) {
        clip = QRect(plotArea.x - clipMargin, plotArea.y - clipMargin,
                     plotArea.width + 2 * clipMargin, plotArea.height + 2 * clipMargin)
               & m_base.rect();
        painter.setClipRect(clip);
    }
    // Qt 6.4's QList gives its memory back on clear(): a vector keeps it for the next set.
    std::vector<QPointF> line;
    line.reserve(1024);
    for (const auto& layer : layers) {
        const int n = layer->pointCount();
        // Reducing pays only when there are more points than pixel columns.
        const bool reduce = layer->fastLine && n > plotArea.width;
        for (const auto& set : layer->dataSets) {
            const QColor color = toQColor(set->color, gradients);
            if (color.alpha() == 0)
                continue;
            const int penWidth = std::max(1, layer->lineWidth);
            // Opaque lines are written straight into the image; others go through QPainter,
            // whose odd pens cover the pixel a coordinate falls in: half a pixel more makes
            // that the rounded coordinate, the pixel that getXCoor and getYCoor name.
            const bool direct = color.alpha() == 255;
            LineRaster raster(m_base, clip, color.rgba(), penWidth);
            const double offset = !direct && penWidth % 2 == 1 ? 0.5 : 0.0;
            if (!direct)
                painter.setPen(QPen(color, penWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            const Axis& axis = set->yAxis ? *set->yAxis : yAxis;
            const int count = std::min(n, static_cast<int>(set->values.size()));
            line.clear();
            // Draws the run collected so far and empties it. Called at each gap and after the last
            // point, so points on either side of a gap are never joined.
            auto flush = [&] {
                if (line.empty())
                    return;
                if (direct) {
                    raster.moveTo(line.front());
                    for (const QPointF& p : line)
                        raster.lineTo(p);
                } else {
                    // A polyline needs two points, so a lone value between gaps is given twice.
                    if (line.size() == 1)
                        line.push_back(line.front());
                    for (QPointF& p : line)
                        p += QPointF(offset, offset);
                    painter.drawPolyline(line.data(), static_cast<int>(line.size()));
                }
                line.clear();
            };
            // Fast line mode: one pixel column carries its first, lowest, highest and last
            // point, so the shape stays exact while the point count is bounded by the width.
            bool haveColumn = false;
            double column = 0, first = 0, last = 0, low = 0, high = 0;
            // Adds the finished column to the run as at most four points. Rows 5, 9, 2, 7 become
            // 5, 2, 9, 7: first, lowest, highest, last. First and last keep the joins to the
            // neighbouring columns exact, and a lowest or highest that equals one of them is left
            // out.
            auto flushColumn = [&] {
                if (!haveColumn)
                    return;
                line.emplace_back(column, first);
                if (low != first && low != last)
                    line.emplace_back(column, low);
                if (high != first && high != last)
                    line.emplace_back(column, high);
                if (last != first)
                    line.emplace_back(column, last);
                haveColumn = false;
            };
            for (int i = 0; i < count; ++i) {
                const double xv = layer->xAt(i);
                const double yv = set->values[static_cast<std::size_t>(i)];
                if (!usable(xv) || !usable(yv)) {
                    // The column must be flushed before the run, because it adds its points to
                    // that run.
                    flushColumn();
                    flush();
                    continue;
                }
                const double px = clampPixel(xToPixel(xv));
                const double py = clampPixel(yToPixel(yv, axis));
                if (!reduce) {
                    line.emplace_back(px, py);
                    continue;
                }
                // Whole numbers, so the equality test on doubles below is exact.
                const double col = std::floor(px + 0.5);
                if (haveColumn && col == column) {
                    last = py;
                    low = std::min(low, py);
                    high = std::max(high, py);
                } else {
                    flushColumn();
                    haveColumn = true;
                    column = col;
                    first = last = low = high = py;
                }
            }
            // The last column and the last run have no following point that would flush them.
            flushColumn();
            flush();
        }
    }
    painter.restore();
}

void Chart::paintAxes(QPainter& painter)
{
    for (Axis* axis : {&xAxis, &yAxis}) {
        const bool horizontal = axis == &xAxis;
        const QColor lineColor = toQColor(axis->axisColor, gradients);
        // A tick colour of 0xFFFFFFFF (-1 in the C calls) means the ticks take the colour of the
        // axis line.
        const QColor tickColor =
            axis->tickColor == 0xFFFFFFFFu ? lineColor : toQColor(axis->tickColor, gradients);
        const QColor labelColor = toQColor(axis->labelColor, gradients);
        if (lineColor.alpha() > 0) {
            painter.setPen(QPen(lineColor, 1));
            // The line runs one pixel outside the plot, below or to its left, so it covers no
            // data.
            if (horizontal)
                painter.drawLine(plotArea.x, plotArea.bottom() + 1, plotArea.right(),
                                 plotArea.bottom() + 1);
            else
                painter.drawLine(plotArea.x - 1, plotArea.y, plotArea.x - 1, plotArea.bottom());
        }
        if (axis->tickLength > 0 && tickColor.alpha() > 0) {
            painter.setPen(QPen(tickColor, 1));
            for (double t : axis->ticks) {
                const double p = horizontal ? xToPixel(t) : yToPixel(t, *axis);
                const int pi = static_cast<int>(std::lround(p));
                if (horizontal)
                    painter.drawLine(pi, plotArea.bottom() + 1, pi,
                                     plotArea.bottom() + axis->tickLength);
                else
                    painter.drawLine(plotArea.x - axis->tickLength, pi, plotArea.x - 1, pi);
            }
        }
        if (labelColor.alpha() == 0)
            continue;
        const QFont& font = fontFor(axis->labelFont, axis->labelSize);
        const QFontMetricsF fm(font);
        painter.setFont(font);
        painter.setPen(labelColor);
        // Labels carry the top of their text, while text is drawn from its baseline; the ascent is
        // the difference.
        for (const AxisLabel& label : axisLabels(*axis))
            drawTextRun(painter, QPointF(label.left, label.top + fm.ascent()), label.text, font);
    }
}

// Decides which tick labels are shown and where, without drawing them. It makes sure of the layout
// itself, so it may be called outside a render. Vertical labels are all kept; horizontal ones that
// would collide are thinned out.
std::vector<Chart::AxisLabel> Chart::axisLabels(const Axis& axis)
{
    ensureLayout();
    const bool horizontal = &axis == &xAxis;
    const QFont& font = fontFor(axis.labelFont, axis.labelSize);
    const QFontMetricsF fm(font);
    const int gap = std::max(0, axis.tickLength) + 2;
    std::vector<AxisLabel> out;
    // Expects a to lie left of b and asks for at least 4 pixels between them.
    const auto overprints = [](const AxisLabel& a, const AxisLabel& b) {
        return b.left < a.left + a.width + 4;
    };
    for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
        const double t = axis.ticks[i];
        AxisLabel label;
        label.text = axis.label(t);
        label.value = t;
        label.width = textRunWidth(label.text, font);
        label.height = fm.height();
        if (!horizontal) {
            const double p = yToPixel(t, axis);
            // Right-aligned against the ticks and centred on the tick's row.
            label.left = plotArea.x - gap - 2 - label.width;
            label.top = p - fm.height() / 2;
            out.push_back(std::move(label));
            continue;
        }
        label.top = plotArea.bottom() + 1 + gap;
        // Centred under its tick, moved inwards where it would stand out beyond the plot.
        label.left = std::min(xToPixel(t) - label.width / 2, plotArea.right() + 1 - label.width);
        // Applied second, so it wins for a label wider than the plot: its beginning stays in
        // place.
        label.left = std::max(label.left, static_cast<double>(plotArea.x));
        const bool last = i + 1 == axis.ticks.size();
        if (!out.empty() && overprints(out.back(), label)) {
            if (!last)
                continue; // never overprint the previous label
            // The last label stays; inner labels it would overprint give way, the first never.
            while (out.size() > 1 && overprints(out.back(), label))
                out.pop_back();
            if (overprints(out.back(), label))
                continue;
        }
        out.push_back(std::move(label));
    }
    return out;
}

// Lists the named data sets of all layers in every legend. Entries are measured first and drawn
// afterwards, since the box behind them must be painted before the text and needs their total
// size.
void Chart::paintLegends(QPainter& painter)
{
    for (const auto& legend : legends) {
        const QFont& font = fontFor(legend->font, legend->fontSize);
        const QFontMetricsF fm(font);
        struct Entry {
            // Points into the data set, which is not changed while the legend is painted.
            const std::string* name;
            QColor color;
            int width;
            double textWidth;
        };
        std::vector<Entry> entries;
        for (const auto& layer : layers)
            for (const auto& set : layer->dataSets)
                if (!set->name.empty())
                    entries.push_back({&set->name, toQColor(set->color, gradients),
                                       layer->lineWidth, textRunWidth(set->name, font)});
        // Without a named set no empty box is drawn.
        if (entries.empty())
            continue;
        const double keyWidth = legend->lineStyleKey ? 20 : 9;
        const double pad = 3;
        const double rowHeight = fm.height();
        double w = 0;
        double h = 0;
        for (const Entry& e : entries) {
            const double ew = keyWidth + 4 + e.textWidth;
            if (legend->vertical) {
                w = std::max(w, ew);
                h += rowHeight;
            } else {
                // The gap of 10 goes between entries, not before the first. Two entries with texts
                // 30 wide and line keys take 54 + 10 + 54 = 118, and the box is 124 wide with its
                // padding. The advance in the drawing loop must add up the same parts.
                w += ew + (w > 0 ? 10 : 0);
                h = rowHeight;
            }
        }
        const QRectF box(legend->x, legend->y, w + 2 * pad, h + 2 * pad);
        painter.fillRect(box, toBrush(legend->bgColor, gradients));
        if (!isTransparent(legend->edgeColor)) {
            painter.setPen(QPen(toQColor(legend->edgeColor, gradients), 1));
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        }
        painter.setFont(font);
        double x = box.left() + pad;
        double y = box.top() + pad;
        for (const Entry& e : entries) {
            const double mid = y + rowHeight / 2;
            if (legend->lineStyleKey) {
                painter.setPen(QPen(e.color, std::max(1, e.width)));
                painter.drawLine(QPointF(x, mid), QPointF(x + keyWidth, mid));
            } else {
                painter.fillRect(QRectF(x, mid - 4, 9, 9), e.color);
            }
            painter.setPen(toQColor(kPaletteBase + kPaletteText));
            drawTextRun(painter, QPointF(x + keyWidth + 4, y + fm.ascent()), *e.name, font);
            if (legend->vertical)
                y += rowHeight;
            else
                x += keyWidth + 4 + e.textWidth + 10;
        }
    }
}

// Paints the operations in the order they were added, later ones on top. It serves the static area
// and the dynamic layer alike.
void Chart::paintOps(QPainter& painter, const DrawArea& area) const
{
    for (const DrawOp& op : area.ops) {
        QPen pen;
        const uint32_t dash = op.color;
        // 0xFFFD0000 + n refers to entry n of the chart's dash styles, which holds the real colour
        // and the pattern. An index beyond the list is passed on as an ordinary colour.
        if ((dash & 0xFFFF0000u) == 0xFFFD0000u && (dash & 0xFFFF) < dashes.size()) {
            const DashStyle& style = dashes[dash & 0xFFFF];
            pen = QPen(toQColor(style.color, gradients), 1);
            if (!style.pattern.isEmpty())
                pen.setDashPattern(style.pattern);
        } else {
            pen = QPen(toQColor(op.color, gradients), 1);
        }
        switch (op.type) {
        // Here a and b are the centre, c and d the radii.
        case DrawOp::Circle: {
            const QBrush brush = toBrush(op.fill, gradients);
            const bool plain = (brush.style() == Qt::SolidPattern || brush.style() == Qt::NoBrush)
                               && pen.style() == Qt::SolidLine;
            // Only solid pens with a plain or no fill can come from the cache: a gradient's look
            // depends on where the circle lies. The radius limit keeps the sprites small.
            if (plain && op.c >= 0 && op.d >= 0 && op.c <= 64 && op.d <= 64) {
                const QImage sprite = circleSprites().get(
                    op.c, op.d, pen.color().alpha() ? pen : QPen(Qt::NoPen),
                    brush.style() == Qt::NoBrush ? QColor(Qt::transparent) : brush.color());
                // Puts the sprite's centre pixel on the circle's centre. For radius 3 at (100, 50)
                // the corner is (95, 45), and the sprite's centre at index 5 lands on (100, 50).
                painter.drawImage(QPoint(op.a - op.c - CircleSprites::kMargin,
                                         op.b - op.d - CircleSprites::kMargin),
                                  sprite);
                break;
            }
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(pen.color().alpha() ? pen : QPen(Qt::NoPen));
            painter.setBrush(brush);
            painter.drawEllipse(QPointF(op.a, op.b), op.c, op.d);
            // Switched off again so that lines painted after the circle stay sharp.
            painter.setRenderHint(QPainter::Antialiasing, false);
            break;
        }
        // For lines a and b are the two ends and c is the fixed row, or the fixed column for
        // VLine.
        case DrawOp::HLine:
            if (pen.color().alpha() == 0)
                break;
            painter.setPen(pen);
            painter.drawLine(op.a, op.c, op.b, op.c);
            break;
        case DrawOp::VLine:
            if (pen.color().alpha() == 0)
                break;
            painter.setPen(pen);
            painter.drawLine(op.c, op.a, op.c, op.b);
            break;
        case DrawOp::Text:
            if (op.text) {
                painter.setRenderHint(QPainter::TextAntialiasing, true);
                op.text->draw(painter, alignedOrigin(op.a, op.b, op.text->size(), op.alignment),
                              op.color);
            }
            break;
        }
    }
}

} // namespace chart
