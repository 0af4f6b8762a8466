#pragma once
// Takes the drags that reach the grid's cells and hands them to the grid.
#include <QObject>
#include <QPoint>

class CGridCtrl;
class QMimeData;

class CGridDropTarget : public QObject {
    Q_OBJECT
public:
    CGridDropTarget();
    ~CGridDropTarget() override;

    // Registers the grid once; registering again does nothing.
    bool Register(CGridCtrl* grid);
    void Revoke();
    bool IsRegistered() const { return m_bRegistered; }

    // The drop-target side, points in the grid's client coordinates; effects as DROPEFFECT_*.
    unsigned OnDragEnter(QObject* window, const QMimeData* data, unsigned keyState, QPoint point);
    unsigned OnDragOver(QObject* window, const QMimeData* data, unsigned keyState, QPoint point);
    bool OnDrop(QObject* window, const QMimeData* data, unsigned dropEffect, QPoint point);
    void OnDragLeave(QObject* window);
    // Dragging never scrolls the grid.
    unsigned OnDragScroll(QObject* window, unsigned keyState, QPoint point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CGridCtrl* m_pGridCtrl = nullptr;
    bool m_bRegistered = false;
};
