/*
 * Drives the button and menu classes through their public calls and real Qt events, then checks
 * return codes, colours, geometry and painted pixels. The first tests feed tables of cases to
 * static helpers, so they need no window. Tests of hover, focus, palettes and tooltips share a
 * fixture with a shown, active window holding a line edit and two buttons. Painted looks are read
 * back by grabbing the widget into an image. Process-wide state, namely the application palette
 * and the URL opener, is saved by the fixtures and put back in TearDown, so one test doesn't
 * colour the next.
 */
#include "controls/bc_menu.h"
#include "controls/button_st.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QUrl>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The offset is cut for all three channels together, so the differences between them, and with
// them the hue, survive. For (200, 220, 250) and 30 the highest channel has room for only 5, so
// each channel gains 5. For (10, 20, 30) and -50 the lowest channel allows only -10, which gives
// (0, 10, 20).
TEST(ButtonShade, OffsetShrinksSoNoChannelLeavesItsRange)
{
    struct Case {
        QColor in;
        int offset;
        QColor out;
    } const cases[] = {
        {QColor(240, 240, 240), 30, QColor(255, 255, 255)},
        {QColor(200, 220, 250), 30, QColor(205, 225, 255)},
        {QColor(10, 20, 30), -50, QColor(0, 10, 20)},
        {QColor(10, 20, 30), 0, QColor(10, 20, 30)},
        {QColor(0, 0, 0), 255, QColor(255, 255, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CButtonST::Shade(c.in, c.offset), c.out) << c.in.name().toStdString();
}

// A refused call must report its own code and leave the button as it was, so a caller can go on
// after an error without resetting anything.
TEST(ButtonShade, BadIndexOrOffsetChangesNothing)
{
    CButtonST button;
    // Taken before the refused calls so that the later comparison proves none of them shaded the
    // colour on its way to the error.
    const QColor before = button.GetColor(0);
    EXPECT_EQ(button.ShadeColor(6, 30, true), CButtonST::kInvalidIndex);
    // 255 is the widest step a channel can make, so 256 and -256 are the first values outside the
    // range on either side.
    EXPECT_EQ(button.ShadeColor(0, 256, true), CButtonST::kBadParam);
    EXPECT_EQ(button.ShadeColor(0, -256, true), CButtonST::kBadParam);
    EXPECT_EQ(button.GetColor(0), before);
    EXPECT_EQ(button.SetAlignment(4, true), CButtonST::kInvalidAlign);
    EXPECT_EQ(button.SetPressedStyle(2, true), CButtonST::kInvalidPressedStyle);
    EXPECT_EQ(button.SetIcons(QIcon()), CButtonST::kInvalidIcon);
}

// The item is 60 by 50 and the icon 24 by 24, so centring gives x = (60 - 24) / 2 = 18 and y = (50
// - 24) / 2 = 13. With a caption at alignment 0 the icon sits 3 from the left and the caption
// starts at 3 + 24 = 27. At alignment 2 the icon's left edge is 60 - 3 - 24 = 33 and the caption
// ends at 32. A press moves the icon by one pixel both ways.
TEST(ButtonLayout, ImageRectangleByAlignment)
{
    const QRect item(0, 0, 60, 50);
    struct Case {
        int align;
        bool caption;
        bool pressed;
        bool checkBox;
        QPoint image;
        // The caption rectangle is passed in as the whole item and narrowed by the call. The
        // corners are inclusive, so (59, 49) is the last pixel of a 60 by 50 item.
        QRect captionAfter;
    } const cases[] = {
        {0, true, false, false, {3, 13}, QRect(QPoint(27, 0), QPoint(59, 49))},
        {0, false, false, false, {18, 13}, item},
        // Vertical: the icon's top at 3, the caption begins the icon's height below the top.
        {1, true, false, false, {18, 3}, QRect(QPoint(0, 24), QPoint(59, 49))},
        {1, false, false, false, {18, 13}, item},
        {2, true, false, false, {33, 13}, QRect(QPoint(3, 0), QPoint(32, 49))},
        {2, false, false, false, {18, 0}, item},
        {3, true, false, false, {0, 0}, item},
        {1, false, true, false, {19, 14}, item}, // pressed offset
        {1, false, true, true, {18, 13}, item},  // none in check-box mode
    };
    for (const auto& c : cases) {
        CButtonST::Layout layout;
        layout.align = c.align;
        layout.checkBox = c.checkBox;
        // Reset for each case, because the call writes to it and a narrowed rectangle would
        // otherwise leak into the next row.
        QRect caption = item;
        const QRect image =
            CButtonST::PrepareImageRect(layout, c.caption, item, caption, c.pressed, 24, 24);
        EXPECT_EQ(image.topLeft(), c.image) << c.align << c.caption << c.pressed;
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_EQ(caption, c.captionAfter) << c.align << c.caption;
    }
}

// Index 0 is the in image and 1 the out image. Outside check-box mode the out image needs a button
// that is neither pressed nor hovered, and it must exist, otherwise the index falls back to 0. In
// check-box mode only the pressed flag picks the in image.
TEST(ButtonLayout, ImageIndexByState)
{
    // checkBox, pressed, hovered, has out image -> index
    EXPECT_EQ(CButtonST::ImageIndex(false, false, false, true), 1);
    EXPECT_EQ(CButtonST::ImageIndex(false, false, false, false), 0);
    EXPECT_EQ(CButtonST::ImageIndex(false, false, true, true), 0);
    EXPECT_EQ(CButtonST::ImageIndex(false, true, false, true), 0);
    EXPECT_EQ(CButtonST::ImageIndex(true, false, true, true), 1); // hover alone is not "in"
    EXPECT_EQ(CButtonST::ImageIndex(true, true, false, true), 0);
}

// Style values 2 and 3 in the low bits turn check-box mode on, and the higher window style bits
// must not disturb that choice. A button outside this mode ignores SetCheck, so its state stays 0
// throughout. In check-box mode SetCheck gives 1 and the click toggles it back, which is why the
// last expectation is 0 for every row.
TEST(ButtonCheck, CheckBoxModeComesFromTheStyle)
{
    struct Case {
        unsigned style;
        bool checkBox;
    } const cases[] = {
        {0x0, false},
        {0x1, false},
        {0x2, true},
        {0x3, true},
        {0x4, false},
        {0x9, false},
        {0x50010000 | 0x9, false}, // radio button with window style bits
    };
    for (const auto& c : cases) {
        CButtonST button;
        // The mode is derived from the style here, so this has to come before SetCheck, whose
        // effect depends on it.
        button.PreSubclassWindow(c.style);
        EXPECT_EQ(button.IsCheckBox(), c.checkBox) << std::hex << c.style;
        button.SetCheck(1, true);
        EXPECT_EQ(button.GetCheck(), c.checkBox ? 1 : 0) << std::hex << c.style;
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(button.GetCheck(), 0) << std::hex << c.style;
    }
}

// The widgets are children of the window, which deletes them when the fixture goes; the raw
// pointers own nothing. The line edit gives the focus test a holder that is not a button.
class ButtonWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        first = new CButtonST(&window);
        second = new CButtonST(&window);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(first),
                           static_cast<QWidget*>(second)})
            layout->addWidget(w);
        // A fixed size keeps the layout from stretching the button, so tests can rely on where its
        // edges are.
        first->setFixedSize(32, 32);
        window.show();
        // A widget reports keyboard focus only inside the active window, so without this the
        // hasFocus checks would fail.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // Sends a move with no button held straight to the widget, so the hover state is set when the
    // call returns and the real pointer's position plays no part.
    void hover(CButtonST* b)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &move);
    }

    // Initialised when the fixture is constructed, before SetUp or a test body can change the
    // application palette.
    QPalette saved = QApplication::palette();
    QWidget window;
    QLineEdit* edit = nullptr;
    CButtonST* first = nullptr;
    CButtonST* second = nullptr;
};

// Shading must be kept as an offset and applied anew to whatever base colour a palette brings. The
// new button colour (200, 220, 250) with offset 30 has room for 5, so the hovered background
// becomes (205, 225, 255) while the resting one takes the palette colour as it is. Hover and
// alignment must outlast the change too.
TEST_F(ButtonWindow, ShadingAndHoverSurviveThePalettesOfTheLooks)
{
    first->ShadeColor(0, 30, true);
    first->SetAlignment(1, true);
    hover(first);
    EXPECT_TRUE(first->IsHovered());
    QPalette look = QApplication::palette();
    look.setColor(QPalette::Button, QColor(200, 220, 250));
    look.setColor(QPalette::ButtonText, QColor(10, 10, 10));
    QApplication::setPalette(look);
    // Handles events still queued by the palette change before the colours are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(first->GetColor(CButtonST::kColorBkIn), QColor(205, 225, 255));
    EXPECT_EQ(first->GetColor(CButtonST::kColorBkOut), QColor(200, 220, 250));
    EXPECT_EQ(first->GetColor(CButtonST::kColorFgIn), QColor(10, 10, 10));
    EXPECT_TRUE(first->IsHovered());
    EXPECT_EQ(first->Alignment(), 1);
    // Asking for the defaults themselves drops the shading.
    first->SetDefaultColors(true);
    EXPECT_EQ(first->GetColor(CButtonST::kColorBkIn), QColor(200, 220, 250));
}

// At rest a flat button is one even face, so a border or a stray pixel anywhere fails the scan.
// The test then hovers, which must change the corner, and leaves again.
TEST_F(ButtonWindow, HoverEndsOnLeavingAndAFlatButtonAtRestHasNoBorder)
{
    first->ShadeColor(0, 30, true);
    const QColor face = first->GetColor(CButtonST::kColorBkOut);
    QImage rest = first->grab().toImage();
    // Compares through rgb(), which drops the alpha, so only the visible colour counts. The
    // assertion stops at the first wrong pixel and prints its place instead of reporting up to
    // 1024 failures.
    for (int y = 0; y < rest.height(); ++y)
        for (int x = 0; x < rest.width(); ++x)
            ASSERT_EQ(rest.pixelColor(x, y).rgb(), face.rgb()) << x << "," << y;
    hover(first);
    const QImage hot = first->grab().toImage();
    EXPECT_NE(hot.pixelColor(0, 0).rgb(), face.rgb()); // the raised edge
    // Hover ends on the Leave event itself; moving the pointer away isn't simulated, so the button
    // must not depend on a later move.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    EXPECT_FALSE(first->IsHovered());
}

// Qt's checked flag and the button's own check state are separate. Painting has to follow the Qt
// flag, while GetCheck still reports 0 because check-box mode is off. The image taken before
// checking is the reference for the look after unchecking.
TEST_F(ButtonWindow, ACheckedModeButtonShowsThePressedLook)
{
    // A radio-style mode button, checked through Qt and not in check-box mode.
    second->setCheckable(true);
    second->setAutoExclusive(true);
    second->setFixedSize(32, 32);
    second->ShadeColor(0, 30, true);
    const QImage off = second->grab().toImage();
    second->setChecked(true);
    const QImage on = second->grab().toImage();
    EXPECT_EQ(second->GetCheck(), 0);
    const QPalette pal = second->palette();
    // Sunken edges and the pressed face.
    EXPECT_EQ(on.pixelColor(0, 0).rgb(), pal.color(QPalette::Dark).rgb());
    // With a size of 32 by 32, (31, 31) is the bottom right pixel. Dark at the top left and light
    // here make the edge look sunken.
    EXPECT_EQ(on.pixelColor(31, 31).rgb(), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(on.pixelColor(16, 16).rgb(), second->GetColor(CButtonST::kColorBkIn).rgb());
    EXPECT_EQ(off.pixelColor(0, 0).rgb(), second->GetColor(CButtonST::kColorBkOut).rgb());
    EXPECT_EQ(off.pixelColor(16, 16).rgb(), second->GetColor(CButtonST::kColorBkOut).rgb());
    // Qt refuses to uncheck the checked button of an auto-exclusive group, but a lone
    // auto-exclusive button among its siblings forms no group, so this call takes effect.
    second->setChecked(false);
    // Compares whole images, so anything left over from the pressed look would show, not only at
    // the sampled pixels.
    EXPECT_EQ(second->grab().toImage(), off);
}

// Fast clicking must not lose every second click: the double-click event has to act as a press so
// that the release after it completes another click.
TEST_F(ButtonWindow, ADoubleClickIsTwoClicks)
{
    QSignalSpy clicks(first, &QPushButton::clicked);
    // What the window system delivers for a double click: the second press comes as a
    // double-click event.
    const QPointF at(10, 10);
    // The held argument is the button state after the event: left while pressed, none once
    // released.
    auto send = [this, at](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent e(type, at, first->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(first, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 2);
}

// The tooltip keeps its trailing blank, while the accessible name is trimmed. An inactive tooltip
// leaves Qt's own property empty, so Qt has nothing to show, yet the text can still be read
// through TooltipText.
TEST_F(ButtonWindow, TooltipsKeepTheirTextAndCanBeInactive)
{
    first->SetTooltip("Read buffer repeatedly ", true);
    EXPECT_EQ(first->toolTip(), "Read buffer repeatedly ");
    EXPECT_EQ(first->accessibleName(), "Read buffer repeatedly");
    first->SetTooltip(QString(), true); // a null text changes nothing
    EXPECT_EQ(first->toolTip(), "Read buffer repeatedly ");
    second->SetTooltip("Read buffer", false);
    EXPECT_TRUE(second->toolTip().isEmpty());
    EXPECT_EQ(second->TooltipText(), "Read buffer");
}

namespace {

// The tooltip window shown now, or null.
QLabel* shownTooltip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

// Asks the button for its tooltip as the pointer resting on it does.
QLabel* hoverForTooltip(CButtonST* button)
{
    // A tooltip shown before goes after a short delay.
    QToolTip::hideText();
    // Waits up to two seconds for the old window to go. Otherwise the search below could return
    // the previous tooltip, and the check of an inactive one would find a window.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownTooltip() == nullptr; }, 2000));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    // The event is handled before sendEvent returns, so the search can follow directly with no
    // waiting for the hover delay.
    QApplication::sendEvent(button, &help);
    return shownTooltip();
}

} // namespace

// A long tooltip shows in lines of at most 400 pixels, broken between words, every word kept; a
// short one shows as it is; an inactive one shows nothing.
TEST_F(ButtonWindow, ALongTooltipWrapsAt400Pixels)
{
    const QString long_ =
        "Reads the capture buffer of the selected drive again and again, each time the drive "
        "reports a finished capture, until the button is pressed once more or the connection "
        "ends; the samples of every read are shown as they come.";
    const QFontMetrics metrics(QToolTip::font());
    // Makes sure the text really needs wrapping with the font in use. More than twice the width
    // can't fit in two lines, which is what justifies expecting at least three.
    ASSERT_GT(metrics.horizontalAdvance(long_), 2 * CButtonST::kTooltipWidth);
    first->SetTooltip(long_, true);
    QLabel* tip = hoverForTooltip(first);
    ASSERT_NE(tip, nullptr);
    const QStringList lines = tip->text().split('\n');
    EXPECT_GE(lines.size(), 3);
    int widest = 0;
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), CButtonST::kTooltipWidth) << line.toStdString();
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    EXPECT_GT(widest, CButtonST::kTooltipWidth * 3 / 4); // wrapped at the width, not narrower
    // Joining with single blanks restores the text only if each break replaced exactly one blank
    // and no word was lost or split.
    EXPECT_EQ(lines.join(' '), long_);
    // The window may be wider than its text by its margins, for which 40 pixels are allowed.
    EXPECT_LT(tip->width(), CButtonST::kTooltipWidth + 40);
    // The line breaks belong to the shown text only; the stored text stays as it was given.
    EXPECT_EQ(first->TooltipText(), long_);

    first->SetTooltip("Read buffer repeatedly ", true);
    tip = hoverForTooltip(first);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), "Read buffer repeatedly ");

    first->SetTooltip(long_, false);
    EXPECT_EQ(hoverForTooltip(first), nullptr);
}

// Disabling a button from program code must not pull the cursor out of a field in which someone is
// typing. Only when the button itself holds the focus does it pass to the next widget.
TEST_F(ButtonWindow, DisablingHandsOnOnlyTheButtonsOwnFocus)
{
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    second->setEnabled(false);
    EXPECT_TRUE(edit->hasFocus()); // typing in the field goes on
    // Must be enabled again before the second half, because a disabled widget can't receive the
    // focus that the first button gives up.
    second->setEnabled(true);
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
}

// Covers a menu object that never got a menu: queries answer null or false, destroying it fails
// quietly, and nothing is left in the shared list of submenus. Menus made elsewhere, and null,
// must not be taken for own ones.
TEST(BCMenu, AnEmptyMenuDestroysCleanlyAndOwnsNoHandle)
{
    QMenu foreign;
    {
        // Lives in an inner block so that its destructor has run before the shared list is
        // checked.
        BCMenu menu;
        EXPECT_FALSE(menu.HoldsMenu());
        EXPECT_EQ(menu.GetSubMenuAt(0), nullptr);
        EXPECT_FALSE(menu.DestroyMenu());
    }
    EXPECT_TRUE(BCMenu::SubMenus().empty());
    EXPECT_FALSE(BCMenu::IsOwnMenuHandle(&foreign));
    EXPECT_FALSE(BCMenu::IsOwnMenuHandle(nullptr));
    EXPECT_FALSE(BCMenu::IsOwnMenu(&foreign));
    EXPECT_EQ(BCMenu::FindMenuAccelerator('a', 0x10, &foreign), 0);
    CButtonST button;
    EXPECT_FALSE(button.PopupMenu().HoldsMenu());
}

} // namespace

namespace {

// The button is 32 by 32 and the icon 24 by 24, so a centred icon starts at (4, 4), and its pixel
// (12, 2) lands on (16, 6) of the button. That is why the icon's pixel is first checked to be
// visible: a transparent one there would make the later comparison meaningless.
TEST(ButtonIcons, TheScopeToolbarIconsLoadAndArePainted)
{
    for (const char* name : {"scope_scroll", "scope_zoom_in", "scope_zoom_out", "scope_start",
                             "scope_stop", "scope_read_buffer", "scope_read_repeat"}) {
        const QIcon icon(QStringLiteral(TRELM_SOURCE_DIR "/resources/icons/%1.svg").arg(name));
        const QImage image = icon.pixmap(24, 24).toImage();
        // A file that is missing or can't be read gives a null image, and the assertion names the
        // icon concerned.
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GT(qAlpha(image.pixel(12, 2)), 0) << name;
        CButtonST button;
        button.resize(32, 32);
        EXPECT_EQ(button.SetIcons(icon), CButtonST::kOk);
        button.SetAlignment(CButtonST::kAlignVertical, true);
        const QImage face = button.grab().toImage();
        // Without a caption the icon is centred: its pixels differ from the button face.
        EXPECT_NE(face.pixelColor(16, 6).rgb(), button.GetColor(CButtonST::kColorBkOut).rgb())
            << name;
    }
}

} // namespace

namespace {

// One flat colour makes the sampled position irrelevant and the expected result of a conversion
// easy to work out.
QIcon solidIcon(QColor colour, QSize size = QSize(24, 24))
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Grey weighs the channels by 0.299, 0.587 and 0.114: (200, 100, 50) gives 59.8 + 58.7 + 5.7 =
// 124.2, so 124. Qt's qGray uses other weights and would give 126. The darker copy takes three
// quarters of each channel with the fraction cut off, so 50 becomes 37 and 255 becomes 191.
TEST(ButtonIcons, DerivedOutIconsFollowTheInIconPixelByPixel)
{
    QImage source(4, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(200, 100, 50, 255));
    source.setPixel(1, 0, qRgba(0, 0, 0, 255)); // black stays black
    source.setPixel(2, 0, qRgba(255, 255, 255, 255));
    source.setPixel(3, 0, qRgba(9, 200, 30, 0)); // a transparent pixel stays transparent
    const QIcon in(QPixmap::fromImage(source));
    struct Case {
        QIcon (*derive)(const QIcon&, QSize);
        QRgb expected[4];
    } const cases[] = {
        {CButtonST::CreateGrayscaleIcon,
         {qRgba(124, 124, 124, 255), qRgba(0, 0, 0, 255), qRgba(255, 255, 255, 255), 0}},
        {CButtonST::CreateDarkerIcon,
         {qRgba(150, 75, 37, 255), qRgba(0, 0, 0, 255), qRgba(191, 191, 191, 255), 0}},
    };
    for (const auto& c : cases) {
        const QImage out = c.derive(in, QSize(4, 1))
                               .pixmap(QSize(4, 1))
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(out.size(), QSize(4, 1));
        // Stops before the fourth pixel, whose colour has no meaning once it is fully transparent;
        // only its alpha is checked below.
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.pixel(x, 0), c.expected[x]) << x;
        EXPECT_EQ(qAlpha(out.pixel(3, 0)), 0);
    }
}

// The out argument may be a code asking for a derived copy instead of an icon. The calls run on
// one button in sequence, so each failure must also clear the images that the success before it
// had set.
TEST(ButtonIcons, OutIconCodesGiveTheCopyOrNoImagesAtAll)
{
    CButtonST button;
    const QIcon red = solidIcon(QColor(200, 0, 0));
    ASSERT_EQ(button.SetIcons(red, CButtonST::kOutGrayscale), CButtonST::kOk);
    // Pure red of 200 gives 200 x 0.299 = 59.8, cut to 59 rather than rounded to 60.
    EXPECT_EQ(button.Icon(1).pixmap(24, 24).toImage().pixelColor(5, 5), QColor(59, 59, 59));
    ASSERT_EQ(button.SetIcons(red, CButtonST::kOutDarker), CButtonST::kOk);
    EXPECT_EQ(button.Icon(1).pixmap(24, 24).toImage().pixelColor(5, 5), QColor(150, 0, 0));
    // A code that names no copy is no icon: the button then holds no images.
    EXPECT_EQ(button.SetIcons(red, -7), CButtonST::kInvalidIcon);
    EXPECT_TRUE(button.Icon(0).isNull());
    EXPECT_TRUE(button.Icon(1).isNull());
    EXPECT_EQ(button.SetIcons(QIcon(), CButtonST::kOutGrayscale), CButtonST::kInvalidIcon);
    EXPECT_TRUE(button.Icon(0).isNull());
    // 0 and nullptr mean no out icon: the in icon is kept and shown alone.
    EXPECT_EQ(button.SetIcons(red, 0), CButtonST::kOk);
    EXPECT_FALSE(button.Icon(0).isNull());
    EXPECT_TRUE(button.Icon(1).isNull());
    EXPECT_EQ(button.SetIcons(red, nullptr), CButtonST::kOk);
    EXPECT_FALSE(button.Icon(0).isNull());
    EXPECT_TRUE(button.Icon(1).isNull());
}

// The icon's own colour must vanish when the button is disabled, with the palette's dark and light
// colours drawn in its place.
TEST(ButtonIcons, ADisabledButtonShowsItsIconEmbossed)
{
    QWidget window;
    auto* button = new CButtonST(&window);
    button->setGeometry(0, 0, 40, 40);
    button->SetIcons(solidIcon(QColor(200, 0, 0), QSize(16, 16)), QIcon(), QSize(16, 16));
    window.show();
    // Collects the colours around the icon. A 16 pixel icon centred in 40 covers 12 to 27; the
    // scan runs to 28, one pixel further, and stays well inside the button's edges.
    auto colours = [button] {
        QSet<QRgb> seen;
        const QImage face = button->grab().toImage();
        for (int y = 12; y < 29; ++y)
            for (int x = 12; x < 29; ++x)
                seen.insert(face.pixel(x, y));
        return seen;
    };
    EXPECT_TRUE(colours().contains(qRgb(200, 0, 0)));
    button->setEnabled(false);
    const QPalette pal = button->palette();
    const QSet<QRgb> disabled = colours();
    EXPECT_FALSE(disabled.contains(qRgb(200, 0, 0)));
    EXPECT_TRUE(disabled.contains(pal.color(QPalette::Dark).rgb()));
    EXPECT_TRUE(disabled.contains(pal.color(QPalette::Light).rgb()));
}

// The window messages must have the same effect as the direct calls. The states are ordered so
// that the answers alternate 1, 0, 1, 0, and a set message that did nothing would be noticed.
TEST(ButtonMessages, CheckAndStyleByMessage)
{
    CButtonST box;
    box.PreSubclassWindow(0x3);
    struct Case {
        fw::WPARAM state;
        int check;
    } const cases[] = {
        {CButtonST::BST_CHECKED, 1}, {0, 0}, {CButtonST::BST_INDETERMINATE, 1}, {3, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(fw::SendMessage(&box, CButtonST::BM_SETCHECK, c.state), 0);
        EXPECT_EQ(fw::SendMessage(&box, CButtonST::BM_GETCHECK), c.check) << c.state;
    }
    CButtonST push;
    // A button that never entered check-box mode takes the message but stays unchecked.
    fw::SendMessage(&push, CButtonST::BM_SETCHECK, CButtonST::BST_CHECKED);
    EXPECT_EQ(fw::SendMessage(&push, CButtonST::BM_GETCHECK), 0);

    EXPECT_FALSE(push.IsDefault());
    fw::SendMessage(&push, CButtonST::BM_SETSTYLE, CButtonST::BS_DEFPUSHBUTTON, 1);
    EXPECT_TRUE(push.IsDefault());
    // The own flag and Qt's default property must agree, since Qt acts on the latter when Enter is
    // pressed in a dialog.
    EXPECT_TRUE(push.isDefault());
    fw::SendMessage(&push, CButtonST::BM_SETSTYLE, 0x3, 1); // other types leave the flag
    EXPECT_TRUE(push.IsDefault());
    fw::SendMessage(&push, CButtonST::BM_SETSTYLE, CButtonST::BS_PUSHBUTTON, 1);
    EXPECT_FALSE(push.IsDefault());
}

// Replaces the opener with one that only records, so clicking never starts a browser or viewer.
// The opener is shared by all buttons and the lambda holds this fixture's pointer, so TearDown has
// to restore the former one before the fixture is destroyed.
class ButtonUrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = CButtonST::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        button.resize(40, 30);
        button.show();
    }
    void TearDown() override { CButtonST::SetUrlOpener(previous); }

    CButtonST::UrlOpener previous;
    std::vector<QUrl> opened;
    CButtonST button;
};

TEST_F(ButtonUrl, AClickOpensTheAddressWithTheDesktopsHandler)
{
    QTest::mouseClick(&button, Qt::LeftButton); // no address: nothing opens
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(button.SetURL("https://example.org/manual"), CButtonST::kOk);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.org/manual"));
    // A null text removes the address again, so the next click adds nothing and the count stays at
    // 1.
    button.SetURL(QString());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
}

// A longer address is cut, here from 300 characters to 259, not refused. In check-box mode a click
// toggles the check state and leaves the address alone, even though one is set.
TEST_F(ButtonUrl, TheAddressHoldsAtMost259CharactersAndACheckBoxOpensNothing)
{
    button.SetURL(QString(300, 'a'));
    EXPECT_EQ(button.URL().size(), 259);
    button.SetURL("/tmp/trelm-manual.pdf");
    button.PreSubclassWindow(0x2);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(button.GetCheck(), 1);
}

} // namespace
