#pragma once
// Size and place of the main window by the screen's logical dots per inch.
#include <QRect>
#include <QSize>

namespace app::frame {

// The screen scale: logical dots per inch / 96.
double ScreenScale(double dpiX);
// 1600 x 900 scaled, centred in a full-screen client area of fullW x fullH; a corner that would
// lie at or left of / above the screen edge is put at 0.
QRect FrameRect(double scale, int fullW, int fullH);
// The smallest size the user may drag the window to: 1200 x 650 scaled.
QSize MinTrackSize(double scale);

} // namespace app::frame
