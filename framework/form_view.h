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

    // Shows or hides the view and tells it through OnShowView. The work a view does when it
    // appears or goes (reload, its timers) runs only here, never on Qt's show and hide events,
    // which also come when the window is minimised or restored.
    void ShowView(bool show);
    // Whether the view was last shown by ShowView.
    bool IsViewShown() const { return m_shown; }

protected:
    // Runs after the view became visible (shown true) or hidden (shown false).
    virtual void OnShowView(bool /*shown*/) {}

private:
    int m_templateId;
    int m_windowId;
    bool m_shown = false;
};

} // namespace fw
