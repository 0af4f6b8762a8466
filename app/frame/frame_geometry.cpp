#include "app/frame/frame_geometry.h"

namespace app::frame {

double ScreenScale(double dpiX) { return dpiX / 96.0; }

QRect FrameRect(double scale, int fullW, int fullH)
{
    const int w = static_cast<int>(1600 * scale);
    const int h = static_cast<int>(900 * scale);
    int x = fullW / 2 - w / 2;
    int y = fullH / 2 - h / 2;
    if (x <= 0)
        x = 0;
    if (y <= 0)
        y = 0;
    return QRect(x, y, w, h);
}

QSize MinTrackSize(double scale)
{
    return QSize(static_cast<int>(1200 * scale), static_cast<int>(650 * scale));
}

} // namespace app::frame
