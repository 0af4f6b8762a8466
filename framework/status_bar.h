#pragma once
// The status bar: static text panes in a main area on the left and an extended area on the right,
// addressed by their position (ids may repeat).
#include <QStatusBar>

#include <vector>

class QLabel;

namespace fw {

class RibbonStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit RibbonStatusBar(QWidget* parent = nullptr);
    QLabel* addElement(int id, const QString& text);
    void addSeparator();
    QLabel* addExtendedElement(int id, const QString& text);

    int elementCount() const { return static_cast<int>(m_main.size()); }
    int extendedElementCount() const { return static_cast<int>(m_extended.size()); }
    QLabel* element(int index) const;
    QLabel* extendedElement(int index) const;

private:
    QLabel* makePane(int id, const QString& text);
    std::vector<QLabel*> m_main;
    std::vector<QLabel*> m_extended;
};

} // namespace fw
