#pragma once
// Size and place of the main window by the screen's logical dots per inch.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace app::frame {

// The screen scale: logical dots per inch / 96.
double ScreenScale(double dpiX);
// The frame's inner rectangle (its client area, what QWidget::geometry() holds) as it opens:
// 1600 x 900 scaled, with the whole frame (the inner rectangle and the decorations `frame` adds
// around it, such as a title bar) centred in the screen's available area; a corner that would
// lie at or before the area's edge is put on it. On an area too small for the whole frame, it is
// made smaller to fit (FitFrameRect).
QRect FrameRect(double scale, const QRect& available, const QMargins& frame = {});
// The inner rectangle moved, and made smaller where the area is too small, so that the whole
// frame, decorations included, lies within the available area; one that lies within is kept.
QRect FitFrameRect(const QRect& inner, const QRect& available, const QMargins& frame);
// The smallest size the user may drag the window to: 1200 x 650 scaled.
QSize MinTrackSize(double scale);

} // namespace app::frame
