/*
 * Checks how chart colours resolve and how marked-up text is parsed, measured and painted. The
 * colour tests call the conversion functions directly. The RichText tests build an object from
 * markup, a font file name and a size, then read its plain text or its size, or draw it and look
 * at pixels. Expected widths and heights come from other RichText objects, so they do not depend
 * on the metrics of the font in use.
 */
#include "chart/colors.h"
#include "chart/rich_text.h"
#include "tests/chart/images_near.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using chart::RichText;

TEST(Colors, AlphaIsInvertedAndPaletteEntriesResolve)
{
    // The top byte counts transparency, so alpha is 255 minus it: 0x80FFFFFF gives 255 - 128 =
    // 127. The two 0xFFFF.... entries resolve to opaque colours although their top byte is 0xFF,
    // while 0xFFFFFFFF stays transparent.
    struct Case {
        uint32_t color;
        int alpha;
        QRgb rgb;
    } const cases[] = {
        {0x000000u, 255, qRgb(0, 0, 0)},
        {0xD5D5D5u, 255, qRgb(0xD5, 0xD5, 0xD5)},
        {0xFF000000u, 0, qRgb(0, 0, 0)},
        {0xFFFFFFFFu, 0, qRgb(0xFF, 0xFF, 0xFF)}, // -1
        {0x80FFFFFFu, 127, qRgb(0xFF, 0xFF, 0xFF)},
        {0xFFFF0002u, 255, qRgb(0, 0, 0)}, // the text colour: black, not transparent
        {0xFFFF0000u, 255, qRgb(0xFF, 0xFF, 0xFF)},
    };
    for (const auto& c : cases) {
        const QColor q = chart::toQColor(c.color);
        EXPECT_EQ(q.alpha(), c.alpha) << std::hex << c.color;
        // The rgb column has no effect in the rows with alpha 0: an invisible colour is checked
        // for its alpha alone.
        if (c.alpha > 0) {
            EXPECT_EQ(q.rgb() & 0xFFFFFF, c.rgb & 0xFFFFFF) << std::hex << c.color;
        }
    }
    // A gradient colour is kGradientBase plus an index into the list passed along. Both ends of
    // this gradient are black, so the test does not fix which end toQColor takes.
    const std::vector<chart::Gradient> gradients = {{0, 0, 0, 0, 0x000000u, 0x000000u, false}};
    EXPECT_EQ(chart::toQColor(chart::kGradientBase, gradients), QColor(0, 0, 0));
    EXPECT_FALSE(chart::isTransparent(chart::kGradientBase, gradients));
    EXPECT_TRUE(chart::isTransparent(chart::kGradientBase + 5, gradients)); // no such gradient
}

TEST(Colors, HexTextOfMarkup)
{
    // The text is read as one hexadecimal number of one to eight digits, so "c000" is 0x00C000.
    // What a refused call leaves in c is not checked.
    uint32_t c = 0;
    EXPECT_TRUE(chart::parseHexColor("ff00ff", c));
    EXPECT_EQ(c, 0xFF00FFu);
    EXPECT_TRUE(chart::parseHexColor("80ffffff", c));
    EXPECT_EQ(c, 0x80FFFFFFu);
    EXPECT_TRUE(chart::parseHexColor("c000", c)); // no leading zeros
    EXPECT_EQ(c, 0x00C000u);
    EXPECT_FALSE(chart::parseHexColor("", c));
    EXPECT_FALSE(chart::parseHexColor("123456789", c));
    EXPECT_FALSE(chart::parseHexColor("zz0000", c));
}

TEST(RichText, MarkupTheScopeWritesLeavesOnlyItsText)
{
    // Spaces around the text survive, and blocks standing side by side are joined with nothing
    // between them: "A: " and "1.000" meet as "A: 1.000".
    struct Case {
        const char* markup;
        const char* text;
    } const cases[] = {
        {"<*font,bgColor=000000*> 00:01.500 <*/font*>", " 00:01.500 "},
        {"<*font,bgColor=ff8000*> 1.235 <*font*>", " 1.235 "}, // the stray closing tag
        {"<*block,bgColor=FFFFDD,margin=3,edgeColor=000000*>2.500<*/*>", "2.500"},
        {"<*block,bgColor=80ffffff,margin=4*><*block*>Time: \nA: <*/*>"
         "<*block,halign=right*>1.000\n2.000<*/*><*/*>",
         "Time: \nA: 1.000\n2.000"},
        {"<*unknown,x=1*>plain<*/unknown*>", "plain"},
        {"a<*br*>b", "a\nb"},
        {"no markup", "no markup"},
        {"<*font", "<*font"}, // an unclosed tag is text
    };
    for (const auto& c : cases)
        EXPECT_EQ(RichText(c.markup, "arial.ttf", 10).plainText(), c.text) << c.markup;
}

TEST(RichText, BlocksSideBySideAndMarginsSizeTheBox)
{
    // The outer margin of 4 counts on both sides, which gives the 8 added to each dimension. The
    // inner blocks share one line, so their widths add up but their heights do not.
    const RichText left("<*block*>Time: <*/*>", "arial.ttf", 10);
    const RichText right("<*block*>1.000<*/*>", "arial.ttf", 10);
    const RichText both("<*block,margin=4*><*block*>Time: <*/*><*block*>1.000<*/*><*/*>",
                        "arial.ttf", 10);
    EXPECT_NEAR(both.size().width(), left.size().width() + right.size().width() + 8, 2);
    EXPECT_NEAR(both.size().height(), left.size().height() + 8, 1);
}

// Draws the markup at the top left corner of a white 200 x 60 image and returns one pixel without
// its alpha byte, ready to compare with an RRGGBB number. White means that nothing visible was
// painted there. The point must lie inside the image.
QRgb pixelAfterDrawing(const char* markup, QPoint at)
{
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    RichText(markup, "arialbd.ttf", 10).draw(painter, QPointF(0, 0), 0xFFFFFF);
    // The painter is ended before the pixel is read, so the drawing is complete.
    painter.end();
    return image.pixel(at) & 0xFFFFFF;
}

TEST(RichText, BackgroundColoursOfTagsArePainted)
{
    // The points avoid the letter: (1, 3) falls in the leading spaces, and (1, 1) in the margin of
    // the block.
    EXPECT_EQ(pixelAfterDrawing("<*font,bgColor=ff0000*>  x  <*/font*>", QPoint(1, 3)), 0xFF0000u);
    EXPECT_EQ(pixelAfterDrawing("<*block,bgColor=00ff00,margin=4*>x<*/*>", QPoint(1, 1)),
              0x00FF00u);
    // A fully transparent background leaves what was there.
    EXPECT_EQ(pixelAfterDrawing("<*font,bgColor=ff0000ff*>  x  <*/font*>", QPoint(1, 3)),
              0xFFFFFFu);
    // An unknown tag draws nothing of its own.
    EXPECT_EQ(pixelAfterDrawing("<*whatever*>", QPoint(1, 3)), 0xFFFFFFu);
}

// Joins copies of the piece, reserving the full length first. The count must not be negative,
// because it is converted to an unsigned size.
std::string repeated(std::string_view piece, int times)
{
    std::string out;
    out.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(RichText, NestingStopsAtAThousandLevelsAndKeepsTheText)
{
    // Five thousand nested blocks of margin 1: a thousand of them frame the text.
    const RichText plain("x", "arial.ttf", 10);
    const RichText deep(repeated("<*block,margin=1*>", 5000) + "x" + repeated("<*/*>", 5000),
                        "arial.ttf", 10);
    // Each block that is kept adds 1 on the left and 1 on the right, so a thousand add 2000.
    // Without the cap the width would grow by 10000.
    EXPECT_NEAR(deep.size().width(), plain.size().width() + 2000, 2);
    EXPECT_EQ(deep.plainText(), "x");

    // An opening tag beyond the cap is dropped, and so is its closing tag.
    const std::string thousandFonts = repeated("<*font*>", 999);
    // The plain font tag is the thousandth level, so the green one after it is dropped and the
    // spaces stay white.
    EXPECT_EQ(pixelAfterDrawing((thousandFonts + "<*font*><*font,bgColor=00ff00*>  x  ").c_str(),
                                QPoint(1, 3)),
              0xFFFFFFu);
    // Here red is the thousandth level and green is dropped. If the closing tag ended red instead
    // of the dropped green, the spaces would come out white.
    EXPECT_EQ(pixelAfterDrawing(
                  (thousandFonts + "<*font,bgColor=ff0000*><*font,bgColor=00ff00*><*/font*>  x  ")
                      .c_str(),
                  QPoint(1, 3)),
              0xFF0000u);
}

TEST(RichText, LongMarkupIsReadInOnePass)
{
    // Every tag takes constant time: nested fonts, closing tags without an open element, and
    // blocks closed from inside fonts.
    const std::string text = repeated("<*font,color=ff0000*>a", 200000)
                             + repeated("<*/block*>", 200000)
                             + repeated("<*block*><*font*>b<*/block*>", 100000);
    const RichText rich(text, "arial.ttf", 10);
    // 200000 letters "a" and 100000 letters "b"; the tags add no text. No time limit is asserted,
    // so work growing with the square of the length would show only as a very slow run.
    EXPECT_EQ(rich.plainText().size(), 300000u);
    EXPECT_GT(rich.size().width(), 0);
}

TEST(RichText, AHalfTransparentBoxBlendsAsQPainterDoesOverItsOwnPixels)
{
    // The block holds a single space, so no glyph disturbs the comparison. The image is 4 pixels
    // larger than the box, which leaves a strip of background on every side that must stay
    // unchanged.
    const RichText text("<*block,bgColor=80ffffff,margin=4*> <*/*>", "arial.ttf", 10);
    const QSize size = text.size().toSize();
    QImage drawn(size + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(40, 80, 120));
    QImage expected = drawn;
    {
        // Both painters end with this block, before the images are compared.
        QPainter painter(&drawn);
        text.draw(painter, QPointF(1, 1), 0);
        QPainter reference(&expected);
        // 0x7f is the opacity that matches the 80 in the markup: 255 - 128 = 127.
        reference.fillRect(QRect(QPoint(1, 1), size), QColor(255, 255, 255, 0x7f));
    }
    EXPECT_TRUE(ImagesNear(drawn, expected, 1));
}

TEST(RichText, AlignmentCodesFollowTheKeypad)
{
    // The digit names the part of the box that lands on the given point. Code 8 is top centre, so
    // x is 100 - 40 / 2 = 80; code 3 is bottom right, so the origin is (100 - 40, 50 - 10).
    const QSizeF size(40, 10);
    EXPECT_EQ(chart::alignedOrigin(100, 50, size, 7), QPointF(100, 50));
    EXPECT_EQ(chart::alignedOrigin(100, 50, size, 8), QPointF(80, 50));
    EXPECT_EQ(chart::alignedOrigin(100, 50, size, 4), QPointF(100, 45));
    EXPECT_EQ(chart::alignedOrigin(100, 50, size, 6), QPointF(60, 45));
    EXPECT_EQ(chart::alignedOrigin(100, 50, size, 3), QPointF(60, 40));
}

} // namespace
