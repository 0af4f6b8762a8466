#pragma once
// A view or pane whose contents another part of the program supplies; until then it shows its
// title only and ignores the private messages.
#include "framework/form_view.h"

class QMenu;

namespace app::frame {

class PlaceholderView : public fw::FormView {
    Q_OBJECT
public:
    PlaceholderView(const QString& name, const QString& title, int templateId,
                    QWidget* parent = nullptr);
};

// The document's own view: hidden behind the four views; a right click or the menu key shows
// the "Edit" menu, whose commands have no handler here.
class CNorvakTorvaneView : public PlaceholderView {
    Q_OBJECT
public:
    explicit CNorvakTorvaneView(QWidget* parent = nullptr);
    QMenu* editMenu() const { return m_editMenu; }

private:
    QMenu* m_editMenu;
};

} // namespace app::frame
