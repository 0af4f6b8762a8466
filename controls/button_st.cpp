/*
 * A push button that paints itself with two icons, six colours and a hover state, and can act as a
 * check box, open a popup menu or open a URL. Setters change the stored state and ask for a
 * repaint; paintEvent derives the whole look from that state. Mouse, focus and activation events
 * keep the hover flag up to date, and palette changes rebuild the colours and replay the recorded
 * shading. A click goes through OnClicked, where the check box comes first, then the menu, then
 * the URL.
 */
#include "controls/button_st.h"

#include "controls/image_effects.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent), fw::MessageReceiver("button")
{
    // Without tracking, Qt sends move events only while a mouse button is held, and the hover
    // state is set from move events.
    setMouseTracking(true);
    setFlat(true);
    ApplyDefaults();
    connect(this, &QPushButton::clicked, this, [this] { OnClicked(); });
}

CButtonST::~CButtonST() = default;

void CButtonST::PreSubclassWindow(unsigned style)
{
    // The low five bits hold the button type. Types 2 and 3 both have bit 0x2 and become check
    // boxes; only type 1 exactly becomes the default button.
    const unsigned type = style & 0x1F;
    m_isCheckBox = (style & 0x2) != 0;
    m_isDefault = type == 1;
    setDefault(m_isDefault);
    update();
}

int CButtonST::SetIcons(const QIcon& in, const QIcon& out, QSize size)
{
    // The old icons are dropped before the new one is tested, so a null icon leaves the button
    // without any and still reports kInvalidIcon.
    m_icons[0] = QIcon();
    m_icons[1] = QIcon();
    if (in.isNull()) {
        update();
        return kInvalidIcon;
    }
    m_icons[0] = in;
    m_icons[1] = out;
    // Only an invalid size falls back to 24 x 24; an explicit one is taken as given.
    m_iconSize = size.isValid() ? size : QSize(24, 24);
    update();
    return kOk;
}

int CButtonST::SetIcons(const QIcon& in, int outCode, QSize size)
{
    if (outCode == 0) // no out icon, written as 0
        return SetIcons(in, QIcon(), size);
    QIcon out;
    if (outCode == kOutGrayscale)
        out = CreateGrayscaleIcon(in, size);
    else if (outCode == kOutDarker)
        out = CreateDarkerIcon(in, size);
    // Reached with a null icon for an unknown code, a null source or an invalid size. The 24 x 24
    // fallback of the other overload does not apply here, because the derived icon is rendered at
    // the given size before that overload runs.
    if (out.isNull()) {
        m_icons[0] = QIcon();
        m_icons[1] = QIcon();
        update();
        return kInvalidIcon;
    }
    return SetIcons(in, out, size);
}

namespace {

QIcon derivedIcon(const QIcon& source, QSize size, QImage (*derive)(const QImage&))
{
    if (source.isNull() || !size.isValid())
        return QIcon();
    const QImage image = source.pixmap(size).toImage();
    if (image.isNull())
        return QIcon();
    // The result holds a single picture of the requested size, not the full set of sizes the
    // source icon may offer.
    return QIcon(QPixmap::fromImage(derive(image)));
}

} // namespace

QIcon CButtonST::CreateGrayscaleIcon(const QIcon& source, QSize size)
{
    return derivedIcon(source, size, imagefx::Grayscale);
}

QIcon CButtonST::CreateDarkerIcon(const QIcon& source, QSize size)
{
    return derivedIcon(source, size, imagefx::Darker);
}

// Moves all three channels by one common offset, cut back until none leaves 0..255, so the
// differences between channels stay. (200, 100, 50) with +100 is limited to +55 and gives (255,
// 155, 105); with -80 it is limited to -50 and gives (150, 50, 0).
QColor CButtonST::Shade(QColor color, int offset)
{
    const int channels[3] = {color.red(), color.green(), color.blue()};
    for (int c : channels) {
        if (offset > 0 && c + offset > 255)
            offset = std::min(offset, 255 - c);
        else if (offset <= 0 && c + offset < 0)
            offset = std::max(offset, -c);
    }
    return QColor(channels[0] + offset, channels[1] + offset, channels[2] + offset);
}

int CButtonST::ShadeColor(int index, int offset, bool repaint)
{
    if (index < 0 || index > 5)
        return kInvalidIndex;
    // Both tests come before any change, so a refused call alters neither the colour nor the
    // recorded shades.
    if (offset < -255 || offset > 255)
        return kBadParam;
    m_colors[static_cast<std::size_t>(index)] =
        Shade(m_colors[static_cast<std::size_t>(index)], offset);
    // Records the offset as asked for, not as cut back by Shade, so a palette change can limit it
    // afresh against the new colours. Repeated calls add up, and each is recorded in order.
    m_shades.emplace_back(index, offset);
    Repaint(repaint);
    return kOk;
}

int CButtonST::SetAlignment(int align, bool repaint)
{
    if (align < 0 || align > 3)
        return kInvalidAlign;
    m_align = align;
    Repaint(repaint);
    return kOk;
}

// Style 0 moves the pressed content by (1, 1), style 1 by (0, 2). Another value leaves the current
// offset in place.
int CButtonST::SetPressedStyle(int style, bool repaint)
{
    if (style == 0)
        m_pressedOffset = QPoint(1, 1);
    else if (style == 1)
        m_pressedOffset = QPoint(0, 2);
    else
        return kInvalidPressedStyle;
    Repaint(repaint);
    return kOk;
}

// Any value but 0 counts as checked. On a button that is not a check box the call changes nothing
// and still answers kOk.
int CButtonST::SetCheck(int check, bool repaint)
{
    if (m_isCheckBox) {
        m_check = check != 0 ? 1 : 0;
        Repaint(repaint);
    }
    return kOk;
}

int CButtonST::GetCheck() const { return m_isCheckBox ? m_check : 0; }

// Overwrites all six colours from the palette but leaves the recorded shades alone; the callers
// decide whether to clear or replay them.
void CButtonST::ApplyDefaults()
{
    const QPalette pal = palette();
    for (int i : {kColorBkIn, kColorBkOut, kColorBkFocus})
        m_colors[static_cast<std::size_t>(i)] = pal.color(QPalette::Button);
    for (int i : {kColorFgIn, kColorFgOut, kColorFgFocus})
        m_colors[static_cast<std::size_t>(i)] = pal.color(QPalette::ButtonText);
}

int CButtonST::SetDefaultColors(bool repaint)
{
    ApplyDefaults();
    // Without this the next palette change would bring the old shading back.
    m_shades.clear();
    Repaint(repaint);
    return kOk;
}

QColor CButtonST::GetColor(int index) const
{
    return index >= 0 && index <= 5 ? m_colors[static_cast<std::size_t>(index)] : QColor();
}

void CButtonST::SetTooltip(const QString& text, bool activate)
{
    // A null string changes nothing, whereas an empty but non-null one replaces the text and so
    // turns the tooltip off.
    if (text.isNull())
        return;
    m_tooltipText = text;
    m_tooltipActive = activate;
    setToolTip(activate ? text : QString());
    // The tooltip serves as the accessible name only while there is none or it merely repeats the
    // caption, so a name given otherwise is kept.
    if (accessibleName().isEmpty() || accessibleName() == QPushButton::text())
        setAccessibleName(text.trimmed());
}

namespace {

// The text broken into lines of at most `width` pixels at word boundaries, keeping the line
// breaks it has; a word wider than that stands on a line of its own.
QString wrapToWidth(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList parts;
        // createLine returns an invalid line once the paragraph is used up. The width must be set
        // on each line before its length is read, because that is what decides where it breaks.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            parts << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // The blanks a line was broken at are not shown.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            while (parts[i].size() > 0 && parts[i].back().isSpace())
                parts[i].chop(1);
        }
        // An empty paragraph still adds one empty line, so blank lines in the text survive the
        // wrapping.
        lines << (parts.isEmpty() ? QStringList{QString()} : parts);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Takes over tooltip requests only, so the text can be wrapped to kTooltipWidth before it is
// shown; other events go to the base class.
bool CButtonST::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QPushButton::event(event);
    if (!m_tooltipActive || m_tooltipText.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    // Passing the button's rectangle makes Qt hide the tip once the mouse leaves it.
    QToolTip::showText(help->globalPos(),
                       wrapToWidth(m_tooltipText, QToolTip::font(), kTooltipWidth), this, rect());
    return true;
}

namespace {

// One opener for all buttons of the process, created on first use with the desktop's URL handler
// as its default.
CButtonST::UrlOpener& urlOpener()
{
    static CButtonST::UrlOpener opener = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    return opener;
}

} // namespace

CButtonST::UrlOpener CButtonST::SetUrlOpener(UrlOpener opener)
{
    // Hands back the former opener, so a caller that replaces it for a while can put it back.
    return std::exchange(urlOpener(), std::move(opener));
}

int CButtonST::SetURL(const QString& url)
{
    // Text beyond 259 characters is cut off. An empty string switches the link off, since
    // OnClicked tests for it.
    m_url = url.left(259);
    return kOk;
}

fw::LRESULT CButtonST::OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam)
{
    switch (msg) {
    case BM_SETCHECK:
        // The indeterminate state counts as checked, because m_check knows only 0 and 1.
        SetCheck(wParam == BST_CHECKED || wParam == BST_INDETERMINATE ? 1 : 0, true);
        return 0;
    case BM_GETCHECK: return GetCheck();
    case BM_SETSTYLE:
        // Only the default-button flag changes; the button keeps painting itself.
        if ((wParam & 0x1F) == BS_DEFPUSHBUTTON)
            m_isDefault = true;
        else if ((wParam & 0x1F) == BS_PUSHBUTTON)
            m_isDefault = false;
        // For a type other than the two above m_isDefault keeps its value, and this passes it to
        // Qt unchanged.
        setDefault(m_isDefault);
        Repaint(lParam != 0);
        return 0;
    default: return 0;
    }
}

// update() only schedules a painting, so a caller can make several changes with false and ask for
// one repaint with the last.
void CButtonST::Repaint(bool repaint)
{
    if (repaint)
        update();
}

// Index 0 is the "in" icon, 1 the "out" icon. A check box follows its pressed state and ignores
// hovering; a push button shows "in" for either. Without an out icon the answer is 0 in all cases.
int CButtonST::ImageIndex(bool checkBox, bool pressed, bool hovered, bool hasOutImage)
{
    const bool in = checkBox ? pressed : (pressed || hovered);
    if (in)
        return 0;
    return hasOutImage ? 1 : 0;
}

// Places an image of w x h in the item and shrinks the caption rectangle to the room left beside
// it. The caption is both input and output, so it must hold its full rectangle on entry.
QRect CButtonST::PrepareImageRect(const Layout& layout, bool hasCaption, const QRect& item,
                                  QRect& caption, bool pressed, int w, int h)
{
    // Edges as the window system counts them: right and bottom lie just outside.
    int left = item.left();
    int top = item.top();
    const int width = item.width();
    const int height = item.height();
    const int right = item.left() + width;
    switch (layout.align) {
    case kAlignHorizontal:
        if (hasCaption) {
            // With an origin of 3 and a 16-pixel image in an item 24 high, the image starts at x =
            // 3 and y = 4, and the caption moves its left edge from 0 to 19.
            left += layout.origin.x();
            caption.setLeft(caption.left() + w + layout.origin.x());
        } else {
            left += (width - w) / 2;
        }
        top += (height - h) / 2;
        break;
    case kAlignVertical:
        left += (width - w) / 2;
        if (hasCaption) {
            // The top is the origin itself, not added to the item's top, which matches paintEvent
            // passing a rectangle that starts at 0.
            top = layout.origin.y();
            caption.setTop(caption.top() + h);
        } else {
            top += (height - h) / 2;
        }
        break;
    case kAlignHorizontalRight:
        if (hasCaption) {
            // Read before the edges are moved, since setRight and setLeft change the width. At a
            // width of 100, with an image 16 wide and an origin of 3, the caption spans 3 to 80
            // and the image starts at 81.
            const int captionWidth = caption.width();
            caption.setRight(captionWidth - w - layout.origin.x() - 1);
            caption.setLeft(layout.origin.x());
            left = right - w - layout.origin.x();
            top += (height - h) / 2;
        } else {
            left += (width - w) / 2;
        }
        break;
    // An alignment without a case leaves the image at the item's top left corner and the caption
    // whole.
    default: break;
    }
    QRect image(left, top, w, h);
    if (pressed && !layout.checkBox)
        image.translate(layout.pressedOffset);
    return image;
}

// Paints from the back to the front: focus or default frame, background, border, icon, caption,
// focus rectangle. Each layer covers the one before, so the order matters.
void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    // A button checked through Qt (a radio-style mode button) shows the pressed look too, and so
    // does a button while its popup menu is open.
    const bool pressed = isDown()
                         || (m_isCheckBox ? m_check == 1
                                          : (isCheckable() && isChecked())
                                                || (m_menuDisplayed && m_menu.HoldsMenu()));
    const bool focused = hasFocus();
    const bool disabled = !isEnabled();
    QRect item = rect();

    if (!m_flat && (focused || m_isDefault)) {
        p.setPen(Qt::black);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, hence the
        // -1. The item then shrinks by one on each side, so the background and border stay inside
        // the black frame.
        p.drawRect(item.adjusted(0, 0, -1, -1));
        item.adjust(1, 1, -1, -1);
    }
    // Hover and pressed come before focus, and focus before the plain look. The caption's colour
    // below is chosen in the same order, so the two colours belong together.
    const QColor background = (m_mouseOnButton || pressed) ? m_colors[kColorBkIn]
                              : focused                    ? m_colors[kColorBkFocus]
                                                           : m_colors[kColorBkOut];
    p.fillRect(item, background);

    // Border: sunken while pressed, raised while a flat button is hovered, none otherwise.
    auto frame3d = [&p](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        // The bottom and right lines are drawn second, so the two corners they share with the
        // first pair take the second colour.
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    if (pressed) {
        if (!m_flat) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawRect(item.adjusted(0, 0, -1, -1));
        } else if (m_drawBorder) {
            frame3d(item, pal.color(QPalette::Dark), pal.color(QPalette::Light));
        }
    } else if (!m_flat) {
        frame3d(item, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
        frame3d(item.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight),
                pal.color(QPalette::Dark));
    } else if (m_mouseOnButton && m_drawBorder) {
        frame3d(item, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    }

    const QString caption = text();
    QRect captionRect = rect();
    if (!m_icons[0].isNull()) {
        const int index = ImageIndex(m_isCheckBox, pressed, m_mouseOnButton, !m_icons[1].isNull());
        const Layout layout{m_align, m_isCheckBox, m_origin, m_pressedOffset};
        // Gets the whole button rather than the shrunken item, so icon and caption do not jump
        // when the black frame comes or goes.
        const QRect image = PrepareImageRect(layout, !caption.isEmpty(), rect(), captionRect,
                                             pressed, m_iconSize.width(), m_iconSize.height());
        const QPixmap pixmap = m_icons[index].pixmap(image.size());
        // The icon may deliver a smaller pixmap than asked for, so it is centred in its place. The
        // device-independent size keeps this right on screens with a scale factor.
        const QRect at = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter,
                                             pixmap.deviceIndependentSize().toSize(), image);
        // Disabled: the icon's shape embossed in the highlight and shadow colours.
        if (disabled)
            p.drawImage(at.topLeft(),
                        imagefx::Embossed(pixmap.toImage(), pal.color(QPalette::Light),
                                          pal.color(QPalette::Dark)));
        else
            p.drawPixmap(at.topLeft(), pixmap);
    }
    if (!caption.isEmpty()) {
        // A check box stays still, like its image in PrepareImageRect, because its pressed look
        // can last as long as it is checked.
        if (pressed && !m_isCheckBox)
            captionRect.translate(m_pressedOffset);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        if (disabled) {
            // The light copy, one pixel down and right, has to come before the dark text, which
            // then leaves only a light edge visible.
            p.setPen(pal.color(QPalette::Light));
            p.drawText(captionRect.translated(1, 1), flags, caption);
            p.setPen(pal.color(QPalette::Dark));
            p.drawText(captionRect, flags, caption);
        } else {
            p.setPen((m_mouseOnButton || pressed) ? m_colors[kColorFgIn]
                     : focused                    ? m_colors[kColorFgFocus]
                                                  : m_colors[kColorFgOut]);
            p.drawText(captionRect, flags, caption);
        }
    }
    if ((!m_flat || m_drawFlatFocus) && focused) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = item.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void CButtonST::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    // A left button held while the hover flag is off means that the press did not begin with a
    // hover here, so dragging across does not light the button. Buttons that are not flat have no
    // hover state.
    if (((event->buttons() & Qt::LeftButton) && !m_mouseOnButton) || !m_flat)
        return;
    // activeWindow() is null while no window of this application is active; hovering then counts
    // only with m_alwaysTrack.
    const bool active = m_alwaysTrack || QApplication::activeWindow() != nullptr;
    if (rect().contains(event->position().toPoint()) && active) {
        // Asks for a repaint only when the state changes, not on each mouse move.
        if (!m_mouseOnButton) {
            m_mouseOnButton = true;
            update();
        }
    } else {
        CancelHover();
    }
}

// Hover does not begin here but with the first move event, where the held button and the active
// window are checked.
void CButtonST::enterEvent(QEnterEvent* event) { QPushButton::enterEvent(event); }

void CButtonST::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    CancelHover();
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    CancelHover();
}

void CButtonST::MoveFocusOnward()
{
    // The focus chain is a ring, so coming back to this button means that no other widget fits.
    // Widgets of other windows, disabled or hidden ones and those not reachable by Tab are passed
    // over, and the parent gets the focus as a last resort.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->window() == window() && w->isEnabled() && w->isVisible()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void CButtonST::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // Only a button that has the focus hands it on: disabling a toolbar button must not
            // take the focus away from a field the user is typing in.
            if (hasFocus())
                MoveFocusOnward();
            // A disabled widget gets no mouse moves that could end the hover, so it is ended here.
            CancelHover();
        }
        break;
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            CancelHover();
        break;
    case QEvent::PaletteChange: {
        // The program sets its look's palette at start-up and on every look change: new default
        // colours, with the owner's shading applied over them again. Hover stays as it is.
        const auto shades = m_shades;
        // The defaults must come first, because Shade works on the current colours and would
        // otherwise add to shading already applied. The recorded list is left as it is, ready for
        // the next palette change.
        ApplyDefaults();
        for (const auto& [index, offset] : shades)
            m_colors[static_cast<std::size_t>(index)] =
                Shade(m_colors[static_cast<std::size_t>(index)], offset);
        update();
        break;
    }
    default: break;
    }
}

void CButtonST::OnClicked()
{
    setFocus(Qt::MouseFocusReason);
    // The first role that applies wins: a check box only toggles, even if it has a menu or a URL,
    // and a URL is opened only when no menu is held.
    if (m_isCheckBox) {
        m_check = m_check ? 0 : 1;
        update();
    } else if (m_menu.HoldsMenu()) {
        TrackMenu();
    } else if (!m_url.isEmpty()) {
        // A failure shows nothing: the desktop's handler reports its own problems.
        urlOpener()(QUrl::fromUserInput(m_url));
    }
}

// A null window turns the callback off, since TrackMenu tests it before sending.
void CButtonST::SetMenuCallback(fw::MessageReceiver* window, unsigned message, fw::LPARAM lParam)
{
    m_menuCallback = MenuCallback{window, message, lParam};
}

void CButtonST::TrackMenu()
{
    // The callback and the menu's own event loop may delete the button, and with it its menu.
    const QPointer<CButtonST> self(this);
    // Set before the menu opens, so that paintEvent shows the pressed look for as long as the
    // popup is up.
    m_menuDisplayed = true;
    update();
    // The popup to show is the first item of the loaded menu; null if that item is a plain
    // command. The QPointer notices if the callback rebuilds the menu and so deletes the popup.
    const QPointer<QMenu> popup = m_menu.GetSubMenuAt(0);
    if (m_menuCallback.window)
        fw::SendMessage(m_menuCallback.window, m_menuCallback.message,
                        reinterpret_cast<fw::WPARAM>(popup.data()), m_menuCallback.lParam);
    if (!self) // closed by the callback
        return;
    // Opens at the button's lower left corner and blocks in an event loop of its own until the
    // menu closes. Null means that it was dismissed without a choice.
    const QAction* chosen = popup ? popup->exec(mapToGlobal(QPoint(0, height()))) : nullptr;
    if (!self) // closed while its menu was open
        return;
    // Members may be touched only after the test above, because the button may have been deleted
    // while the menu was open.
    m_menuDisplayed = false;
    update();
    if (!chosen || !m_menuParent)
        return;
    // Keeps the low 16 bits, the size of a command id in the menu template.
    const auto command = static_cast<fw::WPARAM>(chosen->data().toInt() & 0xFFFF);
    // Queued, so the command runs after the click handling has returned and its receiver may then
    // delete the button. The parent is copied into the lambda; if the button goes first, Qt drops
    // the call with its context object.
    QMetaObject::invokeMethod(
        this, [parent = m_menuParent, command] { fw::SendMessage(parent, WM_COMMAND, command); },
        Qt::QueuedConnection);
}

// Does nothing when no hover is shown, so the many events that call it cause no needless repaints.
void CButtonST::CancelHover()
{
    if (m_flat && m_mouseOnButton) {
        m_mouseOnButton = false;
        update();
    }
}
