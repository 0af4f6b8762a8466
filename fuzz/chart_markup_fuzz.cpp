// The chart's text markup: any text measures to a finite box and draws; text outside the tags is
// kept as it is, and a text without tags is its own plain text.
#include "chart/rich_text.h"

#include "fuzz/fuzz_support.h"

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdlib>

namespace {

bool finiteBox(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 0
           && size.height() >= 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Kept to the end of the process: Qt's own statics go before a static application object.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const double points = 4 + input.byte() % 40;
    const std::string_view markup = input.restText();

    const chart::RichText text(markup, (input.byte() & 1) ? "arialbd.ttf" : "arial.ttf", points);
    FUZZ_CHECK(finiteBox(text.size()));
    const std::string plain = text.plainText();
    FUZZ_CHECK(plain.size() <= markup.size());
    if (markup.find("<*") == std::string_view::npos)
        FUZZ_CHECK(plain == markup);

    // The plain text wrapped in a font tag reads back as itself.
    if (plain.find("<*") == std::string::npos && plain.find('*') == std::string::npos) {
        const chart::RichText wrapped("<*font,color=FF0000*>" + plain + "<*/font*>", "arial.ttf",
                                      points);
        FUZZ_CHECK(wrapped.plainText() == plain);
    }

    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    text.draw(painter, QPointF(2, 2), 0xFF000000u);
    return 0;
}
