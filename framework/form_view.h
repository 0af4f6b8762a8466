#pragma once
// A form view of the main window: a page that the frame shows one at a time and tells about
// connection changes through private messages.
#include "framework/messages.h"

#include <QWidget>

namespace fw {

// The window id under which the frame lays out its active view.
constexpr int kIdFirstPane = 0xE900;

class FormView : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    FormView(const QString& name, int templateId, QWidget* parent = nullptr);
    int windowId() const { return m_windowId; }
    void setWindowId(int id) { m_windowId = id; }
    int templateId() const { return m_templateId; }

    // Called once after creation, before the view is first shown.
    virtual void OnInitialUpdate() {}
    LRESULT OnMessage(unsigned, WPARAM, LPARAM) override { return 0; }

private:
    int m_templateId;
    int m_windowId;
};

} // namespace fw
