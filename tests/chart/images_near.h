#pragma once
// Comparing drawn images with reference drawings made by QPainter.
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

// Whether two images of one size differ by at most `tolerance` in every colour channel of every
// pixel; the first pixel that differs more is named.
inline testing::AssertionResult ImagesNear(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16}) {
                const int pa = int((a.pixel(x, y) >> shift) & 0xFF);
                const int pb = int((b.pixel(x, y) >> shift) & 0xFF);
                if (std::abs(pa - pb) > tolerance)
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << ": " << pa << " against " << pb;
            }
    return testing::AssertionSuccess();
}
