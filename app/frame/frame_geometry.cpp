#include "app/frame/frame_geometry.h"

#include <algorithm>

namespace app::frame {

double ScreenScale(double dpiX) { return dpiX / 96.0; }

QRect FrameRect(double scale, const QRect& available, const QMargins& frame)
{
    const int w = static_cast<int>(1600 * scale);
    const int h = static_cast<int>(900 * scale);
    const int outerW = w + frame.left() + frame.right();
    const int outerH = h + frame.top() + frame.bottom();
    const int x = std::max(available.width() / 2 - outerW / 2, 0);
    const int y = std::max(available.height() / 2 - outerH / 2, 0);
    return FitFrameRect(
        QRect(available.x() + x + frame.left(), available.y() + y + frame.top(), w, h), available,
        frame);
}

QRect FitFrameRect(const QRect& inner, const QRect& available, const QMargins& frame)
{
    // Whatever the area, the inner rectangle keeps at least one dot each way.
    const int w =
        std::clamp(inner.width(), 1, std::max(available.width() - frame.left() - frame.right(), 1));
    const int h = std::clamp(inner.height(), 1,
                             std::max(available.height() - frame.top() - frame.bottom(), 1));
    // The outer frame's corner: no further right or down than the area's far edge allows, and
    // never before its near edge (which wins on an area smaller than the decorations).
    const int outerW = w + frame.left() + frame.right();
    const int outerH = h + frame.top() + frame.bottom();
    int x = std::min(inner.x() - frame.left(), available.x() + available.width() - outerW);
    int y = std::min(inner.y() - frame.top(), available.y() + available.height() - outerH);
    x = std::max(x, available.x());
    y = std::max(y, available.y());
    return QRect(x + frame.left(), y + frame.top(), w, h);
}

QSize MinTrackSize(double scale)
{
    return QSize(static_cast<int>(1200 * scale), static_cast<int>(650 * scale));
}

} // namespace app::frame
