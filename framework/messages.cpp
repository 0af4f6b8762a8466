/*
 * Delivers messages by direct call, noting them first in the newest spy.
 */
#include "framework/messages.h"

#include <QStringList>

namespace fw {
namespace {
MessageSpy* g_spy = nullptr;
}

LRESULT SendMessage(MessageReceiver* receiver, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
        return 0;
    // Recorded before delivery, so messages sent from within OnMessage are listed after the one
    // that caused them.
    if (g_spy)
        g_spy->m_records.push_back({receiver, receiver->receiverName(), msg, wParam, lParam});
    return receiver->OnMessage(msg, wParam, lParam);
}

// Spies form a stack through m_previous and must be destroyed in reverse order.
MessageSpy::MessageSpy() : m_previous(g_spy) { g_spy = this; }

MessageSpy::~MessageSpy() { g_spy = m_previous; }

QStringList MessageSpy::receiversOf(unsigned msg) const
{
    QStringList names;
    for (const auto& r : m_records) {
        if (r.msg == msg)
            names << r.name;
    }
    return names;
}

} // namespace fw
