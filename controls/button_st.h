#pragma once
// A flat push button that paints its own face: an icon beside or above its caption, three looks
// (normal; hovered or pressed; focused) each with its background and text colour, a hover
// highlight, a pressed offset, its own tooltip and an optional check-box mode taken from the
// dialog style it is bound with.
#include "controls/bc_menu.h"

#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class CButtonST : public QPushButton {
public:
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

    explicit CButtonST(QWidget* parent = nullptr);
    ~CButtonST() override;

    // Binding to a dialog button: the style's type bits decide check-box mode (BS_CHECKBOX 2 and
    // BS_AUTOCHECKBOX 3; not push buttons or radio buttons) and the default-button flag (1).
    void PreSubclassWindow(unsigned style);

    // The in icon, and the out icon shown while neither hovered nor pressed (may be null).
    int SetIcons(const QIcon& in, const QIcon& out = QIcon(), QSize size = QSize(24, 24));
    int ShadeColor(int index, int offset, bool repaint);
    int SetAlignment(int align, bool repaint);
    int SetPressedStyle(int style, bool repaint);
    int SetCheck(int check, bool repaint);
    int GetCheck() const;
    int SetDefaultColors(bool repaint);
    QColor GetColor(int index) const;
    void SetTooltip(const QString& text, bool activate = true);
    QString TooltipText() const { return m_tooltipText; }
    bool IsTooltipActive() const { return m_tooltipActive; }
    bool IsCheckBox() const { return m_isCheckBox; }
    bool IsHovered() const { return m_mouseOnButton; }
    int Alignment() const { return m_align; }
    BCMenu& PopupMenu() { return m_menu; }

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
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnClicked();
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
};
