/*
 * Turns Qt's drag events on the grid's viewport into calls on the grid and turns the grid's
 * answers back into Qt drop actions. Register installs this object as an event filter; from then
 * on eventFilter translates each drag event, the matching handler checks that it belongs to the
 * registered grid, and the grid decides. Revoke undoes this and allows a new Register.
 */
#include "controls/grid_drop_target.h"

#include "controls/grid_ctrl.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace {

// Control is the one key passed on; Shift and Alt are dropped.
unsigned KeyStateOf(Qt::KeyboardModifiers mods)
{
    return (mods & Qt::ControlModifier) ? unsigned(MK_CONTROL) : 0u;
}

Qt::DropAction ActionOf(unsigned effect)
{
    // Move is tested first, so an effect with both bits set becomes a move.
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

unsigned EffectOf(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return DROPEFFECT_COPY;
    case Qt::MoveAction: return DROPEFFECT_MOVE;
    // Other actions, such as a link, count as no drop.
    default: return DROPEFFECT_NONE;
    }
}

} // namespace

CGridDropTarget::CGridDropTarget() = default;
CGridDropTarget::~CGridDropTarget() = default;

bool CGridDropTarget::Register(CGridCtrl* grid)
{
    // A second call fails even for the same grid until Revoke has run.
    if (m_bRegistered || !grid)
        return false;
    m_pGridCtrl = grid;
    // Qt sends drag events only to widgets that accept drops, so the filter would see none without
    // this.
    grid->viewport()->setAcceptDrops(true);
    grid->viewport()->installEventFilter(this);
    m_bRegistered = true;
    return true;
}

void CGridDropTarget::Revoke()
{
    // The viewport is reached through the stored pointer, so the grid must still exist here.
    // Calling it again only resets the fields.
    if (m_pGridCtrl && m_bRegistered) {
        m_pGridCtrl->viewport()->removeEventFilter(this);
        m_pGridCtrl->viewport()->setAcceptDrops(false);
    }
    m_bRegistered = false;
    m_pGridCtrl = nullptr;
}

unsigned CGridDropTarget::OnDragEnter(QObject* window, const QMimeData* data, unsigned keyState,
                                      QPoint point)
{
    // The filter watches the viewport, but the grid itself is accepted as the window too; anything
    // else gets no drop.
    if (!m_pGridCtrl || (window != m_pGridCtrl && window != m_pGridCtrl->viewport()))
        return DROPEFFECT_NONE;
    return m_pGridCtrl->OnDragEnter(data, keyState, point);
}

unsigned CGridDropTarget::OnDragOver(QObject* window, const QMimeData* data, unsigned keyState,
                                     QPoint point)
{
    if (!m_pGridCtrl || (window != m_pGridCtrl && window != m_pGridCtrl->viewport()))
        return DROPEFFECT_NONE;
    return m_pGridCtrl->OnDragOver(data, keyState, point);
}

bool CGridDropTarget::OnDrop(QObject* window, const QMimeData* data, unsigned dropEffect,
                             QPoint point)
{
    if (!m_pGridCtrl || (window != m_pGridCtrl && window != m_pGridCtrl->viewport()))
        return false;
    return m_pGridCtrl->OnDrop(data, dropEffect, point);
}

void CGridDropTarget::OnDragLeave(QObject* window)
{
    if (m_pGridCtrl && (window == m_pGridCtrl || window == m_pGridCtrl->viewport()))
        m_pGridCtrl->OnDragLeave();
}

unsigned CGridDropTarget::OnDragScroll(QObject*, unsigned keyState, QPoint)
{
    // Control means copy and its absence move, wherever the pointer is.
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// The four drag events return true, so the viewport's own handlers never see them; everything else
// passes through.
bool CGridDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        const unsigned effect = OnDragEnter(watched, e->mimeData(), KeyStateOf(e->modifiers()),
                                            e->position().toPoint());
        // The grid answers every drag over it, also with "no drop", so later moves still
        // arrive.
        e->setDropAction(ActionOf(effect));
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        const unsigned effect =
            OnDragOver(watched, e->mimeData(), KeyStateOf(e->modifiers()), e->position().toPoint());
        if (effect == DROPEFFECT_NONE) {
            e->ignore();
        } else {
            // The action is set before a plain accept, because acceptProposedAction would put Qt's
            // proposed action back in place of the grid's choice.
            e->setDropAction(ActionOf(effect));
            e->accept();
        }
        return true;
    }
    case QEvent::DragLeave: OnDragLeave(watched); return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // The effect comes from the event's action, not from the Control key again.
        const unsigned effect = EffectOf(e->dropAction());
        if (OnDrop(watched, e->mimeData(), effect, e->position().toPoint())) {
            e->setDropAction(ActionOf(effect));
            e->accept();
        } else {
            // A refused drop reports no action, so the drag's source doesn't take it for a
            // completed move.
            e->setDropAction(Qt::IgnoreAction);
            e->ignore();
        }
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}
