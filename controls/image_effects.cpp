/*
 * Makes altered copies of an image by working on its 32-bit pixels, leaving the source untouched.
 * Grayscale and Darker share one loop and differ only in the function applied to each pixel, while
 * Embossed and Faded build a new image of their own.
 */
#include "controls/image_effects.h"

#include <QPainter>

namespace imagefx {

namespace {

template <class PixelMap> QImage mapColouredPixels(const QImage& source, PixelMap map)
{
    // This format gives four bytes per pixel, which the QRgb cast needs, and colours not
    // multiplied by alpha. Writing through scanLine detaches the copy, so the source keeps its
    // pixels.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if ((p & 0x00FFFFFFu) != 0)
                line[x] = map(p);
        }
    }
    return image;
}

// Pixels that belong to the image's shape: at least half opaque.
bool inShape(QRgb p) { return qAlpha(p) >= 128; }

} // namespace

QImage Grayscale(const QImage& source)
{
    return mapColouredPixels(source, [](QRgb p) {
        // For (200, 100, 50) the sum is 124.2, so g is 124.
        const int g = static_cast<int>(qRed(p) * 0.299 + qGreen(p) * 0.587 + qBlue(p) * 0.114);
        return qRgba(g, g, g, qAlpha(p));
    });
}

QImage Darker(const QImage& source)
{
    return mapColouredPixels(source, [](QRgb p) {
        // 101 becomes 75.75 and is cut to 75.
        auto dark = [](int c) { return static_cast<int>(c - c * 0.25); };
        return qRgba(dark(qRed(p)), dark(qGreen(p)), dark(qBlue(p)), qAlpha(p));
    });
}

QImage Embossed(const QImage& source, const QColor& highlight, const QColor& shadow)
{
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    // A null source still gives one transparent pixel, 0 + 1 each way.
    QImage out(src.width() + 1, src.height() + 1, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // Shadow comes second and overwrites the highlight where both fall, so the highlight shows
    // only along the lower right rims.
    for (const auto& [offset, colour] : {std::pair{1, highlight}, std::pair{0, shadow}}) {
        for (int y = 0; y < src.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            for (int x = 0; x < src.width(); ++x)
                if (inShape(line[x]))
                    out.setPixel(x + offset, y + offset, colour.rgba());
        }
    }
    return out;
}

QImage Faded(const QImage& source, const QColor& face)
{
    QImage onFace(source.size(), QImage::Format_ARGB32);
    onFace.fill(face);
    {
        QPainter p(&onFace);
        p.drawImage(0, 0, source);
    }
    // Painting onto the face lost the source's alpha, so it is read again from here.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < onFace.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(onFace.scanLine(y));
        const auto* alpha = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < onFace.width(); ++x) {
            const QRgb p = line[x];
            const int g = static_cast<int>(qRed(p) * 0.299 + qGreen(p) * 0.587 + qBlue(p) * 0.114);
            // Grey 100 on a face channel of 240 gives 170.
            auto half = [g](int f) { return (g + f) / 2; };
            // Only the image's own pixels change; the rest stays transparent.
            line[x] =
                qRgba(half(face.red()), half(face.green()), half(face.blue()), qAlpha(alpha[x]));
        }
    }
    return onFace;
}

} // namespace imagefx
