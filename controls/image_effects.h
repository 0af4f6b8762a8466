#pragma once
// Pixel-by-pixel copies of small images that the bitmap button and the owner-drawn menu draw: a
// grey copy, a darker copy, the embossed look of a disabled image and a faded one. Every copy
// keeps the source's transparency; black pixels stay black in the grey and darker copies.
#include <QColor>
#include <QImage>

namespace imagefx {

// Each other pixel becomes grey g = R x 0.299 + G x 0.587 + B x 0.114, truncated.
QImage Grayscale(const QImage& source);
// Each channel of every other pixel becomes 75 % of itself, truncated.
QImage Darker(const QImage& source);
// The image's shape twice: moved by (+1, +1) in the highlight colour, then in place in the
// shadow colour; the result is one pixel wider and higher than the source.
QImage Embossed(const QImage& source, const QColor& highlight, const QColor& shadow);
// The image painted onto the face colour, turned grey and lightened halfway towards the face.
QImage Faded(const QImage& source, const QColor& face);

} // namespace imagefx
