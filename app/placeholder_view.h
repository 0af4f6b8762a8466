#pragma once
// A view or pane whose contents another part of the program supplies; until then it shows its
// title only and ignores the private messages.
#include "framework/form_view.h"

class PlaceholderView : public fw::FormView {
    Q_OBJECT
public:
    PlaceholderView(const QString& name, const QString& title, int templateId,
                    QWidget* parent = nullptr);
};
