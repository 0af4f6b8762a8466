#pragma once
// A flat push button that paints its own face: an icon beside or above its caption, three looks
// (normal; hovered or pressed; focused) each with its background and text colour, a hover
// highlight, a pressed offset, its own tooltip and an optional check-box mode taken from the
// dialog style it is bound with. A click opens the button's popup menu when it holds one, else
// its address through the desktop's handler.
#include "controls/bc_menu.h"
#include "framework/messages.h"

#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QUrl;

class CButtonST : public QPushButton, public fw::MessageReceiver {
public:
    // Messages the button answers (fw::SendMessage) and the command it posts to its menu parent.
    static constexpr unsigned BM_GETCHECK = 0x00F0;
    static constexpr unsigned BM_SETCHECK = 0x00F1;
    static constexpr unsigned BM_SETSTYLE = 0x00F4;
    static constexpr unsigned WM_COMMAND = 0x0111;
    static constexpr fw::WPARAM BST_CHECKED = 1;
    static constexpr fw::WPARAM BST_INDETERMINATE = 2;
    static constexpr fw::WPARAM BS_PUSHBUTTON = 0;
    static constexpr fw::WPARAM BS_DEFPUSHBUTTON = 1;
    // Results of the setters.
    static constexpr int kOk = 0;
    static constexpr int kInvalidIcon = 1;
    static constexpr int kInvalidIndex = 3;
    static constexpr int kInvalidAlign = 4;
    static constexpr int kBadParam = 5;
    static constexpr int kInvalidPressedStyle = 6;
    // Colour indexes.
    static constexpr int kColorBkIn = 0;
    static constexpr int kColorFgIn = 1;
    static constexpr int kColorBkOut = 2;
    static constexpr int kColorFgOut = 3;
    static constexpr int kColorBkFocus = 4;
    static constexpr int kColorFgFocus = 5;
    // Image placements.
    static constexpr int kAlignHorizontal = 0;
    static constexpr int kAlignVertical = 1;
    static constexpr int kAlignHorizontalRight = 2;
    static constexpr int kAlignOverlap = 3;
    // Out-icon codes of SetIcons: a grey or a darker copy of the in icon.
    static constexpr int kOutGrayscale = -2;
    static constexpr int kOutDarker = -3;

    explicit CButtonST(QWidget* parent = nullptr);
    ~CButtonST() override;

    // Binding to a dialog button: the style's type bits decide check-box mode (BS_CHECKBOX 2 and
    // BS_AUTOCHECKBOX 3; not push buttons or radio buttons) and the default-button flag (1).
    void PreSubclassWindow(unsigned style);

    // The in icon, and the out icon shown while neither hovered nor pressed (may be null).
    int SetIcons(const QIcon& in, const QIcon& out = QIcon(), QSize size = QSize(24, 24));
    // The out icon as a copy of the in icon made by kOutGrayscale or kOutDarker; 0 is no out
    // icon, as a null one is; any other code is no icon: answers kInvalidIcon and holds no
    // images.
    int SetIcons(const QIcon& in, int outCode, QSize size = QSize(24, 24));
    int SetIcons(const QIcon& in, std::nullptr_t, QSize size = QSize(24, 24))
    {
        return SetIcons(in, QIcon(), size);
    }
    static QIcon CreateGrayscaleIcon(const QIcon& source, QSize size);
    static QIcon CreateDarkerIcon(const QIcon& source, QSize size);
    // The icon (0 in, 1 out) as set, null when there is none.
    QIcon Icon(int index) const { return index == 0 || index == 1 ? m_icons[index] : QIcon(); }
    int ShadeColor(int index, int offset, bool repaint);
    int SetAlignment(int align, bool repaint);
    int SetPressedStyle(int style, bool repaint);
    int SetCheck(int check, bool repaint);
    int GetCheck() const;
    int SetDefaultColors(bool repaint);
    QColor GetColor(int index) const;
    // The tooltip shown over the button, its lines wrapped at kTooltipWidth pixels; a null text
    // changes nothing, an inactive tooltip shows nothing.
    static constexpr int kTooltipWidth = 400;
    void SetTooltip(const QString& text, bool activate = true);
    QString TooltipText() const { return m_tooltipText; }
    bool IsTooltipActive() const { return m_tooltipActive; }
    bool IsCheckBox() const { return m_isCheckBox; }
    bool IsHovered() const { return m_mouseOnButton; }
    int Alignment() const { return m_align; }
    // The popup menu a click opens (its first popup, below the button) once a menu is loaded
    // into it; the chosen command is posted to the menu parent as WM_COMMAND (id in wParam).
    BCMenu& PopupMenu() { return m_menu; }
    void SetMenuParent(fw::MessageReceiver* parent) { m_menuParent = parent; }
    // Sent to the window before the menu opens: wParam the popup (QMenu*), lParam as given.
    void SetMenuCallback(fw::MessageReceiver* window, unsigned message, fw::LPARAM lParam);
    bool IsMenuDisplayed() const { return m_menuDisplayed; }
    bool IsDefault() const { return m_isDefault; }

    // The address a click opens (at most 259 characters; a null text clears it).
    int SetURL(const QString& url);
    QString URL() const { return m_url; }
    // Opens an address with the desktop's handler; tests put a recorder in its place.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static UrlOpener SetUrlOpener(UrlOpener opener);

    // BM_SETCHECK, BM_GETCHECK and BM_SETSTYLE (lParam: repaint); anything else answers 0.
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // The image placement of step "prepare image rectangle": from the item rectangle, the image
    // rectangle for an image of w x h; the caption rectangle is moved as the alignment asks.
    struct Layout {
        int align = 0;
        bool checkBox = false;
        QPoint origin{3, 3};
        QPoint pressedOffset{1, 1};
    };
    static QRect PrepareImageRect(const Layout& layout, bool hasCaption, const QRect& item,
                                  QRect& caption, bool pressed, int w, int h);
    // 0 (in) or 1 (out): which image a state shows.
    static int ImageIndex(bool checkBox, bool pressed, bool hovered, bool hasOutImage);
    // A colour with the same offset on every channel, the offset shrunk so that none leaves
    // 0..255.
    static QColor Shade(QColor color, int offset);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnClicked();
    void TrackMenu();
    void CancelHover();
    void Repaint(bool repaint);
    void ApplyDefaults();
    void MoveFocusOnward();

    bool m_flat = true;
    bool m_mouseOnButton = false;
    bool m_isDefault = false;
    bool m_isCheckBox = false;
    int m_align = kAlignHorizontal;
    bool m_drawBorder = true;
    bool m_drawFlatFocus = false;
    QPoint m_origin{3, 3};
    QPoint m_pressedOffset{1, 1};
    std::array<QColor, 6> m_colors;
    // Shading asked by the owner, applied again over new defaults after a palette change.
    std::vector<std::pair<int, int>> m_shades;
    bool m_alwaysTrack = true;
    int m_check = 0;
    QString m_tooltipText;
    bool m_tooltipActive = false;
    QIcon m_icons[2];
    QSize m_iconSize{24, 24};
    BCMenu m_menu;
    fw::MessageReceiver* m_menuParent = nullptr;
    bool m_menuDisplayed = false;
    struct MenuCallback {
        fw::MessageReceiver* window = nullptr;
        unsigned message = 0;
        fw::LPARAM lParam = 0;
    } m_menuCallback;
    QString m_url;
};
