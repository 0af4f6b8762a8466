#pragma once
// Thick aliased polylines of one opaque colour written straight into a 32-bit image. QPainter's
// stroker costs tens of milliseconds for a few thousand points at a pen width of 2; the scope
// draws up to 6 x 1000 points on three charts every 20 ms. A pen of width w covers the w x w
// pixels ending at the rounded point, as QPainter's aliased pens do.
#include <QImage>
#include <QPointF>
#include <QRect>

#include <cstdint>

namespace chart {

class LineRaster {
public:
    // image must be Format_ARGB32_Premultiplied and not shared; clip lies within the image.
    LineRaster(QImage& image, QRect clip, QRgb color, int width);
    void moveTo(QPointF p);
    void lineTo(QPointF p);

private:
    void plot(int x, int y);
    void segment(double x0, double y0, double x1, double y1);

    uchar* m_bits;
    qsizetype m_stride;
    QRect m_clip;
    uint32_t m_pixel;
    int m_width;
    QPointF m_last;
};

} // namespace chart
