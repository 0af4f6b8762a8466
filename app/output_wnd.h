#pragma once
// The log pane: one "Output" tab with a list of log lines, newest on top.
#include <QWidget>

class QTabWidget;
class QTreeWidget;

class COutputWnd : public QWidget {
    Q_OBJECT
public:
    explicit COutputWnd(QWidget* parent = nullptr);
    // Gives the list the application's regular font (after a look or system setting change).
    void UpdateFonts();
    void ClearLines();
    QTreeWidget* list() const { return m_list; }

private:
    QTabWidget* m_tabs;
    QTreeWidget* m_list;
};
