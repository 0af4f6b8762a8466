#pragma once
// Private window messages: ids, synchronous sending on the UI thread, posting from workers, and a
// spy that records who received what.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

namespace fw {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// A window that handles private messages. The name identifies it in a message spy.
class MessageReceiver {
public:
    explicit MessageReceiver(QString name) : m_receiverName(std::move(name)) {}
    virtual ~MessageReceiver() = default;
    virtual LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;
    const QString& receiverName() const { return m_receiverName; }

private:
    QString m_receiverName;
};

// Delivers a message at once to the receiver (a null receiver gets nothing and gives 0).
LRESULT SendMessage(MessageReceiver* receiver, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Queues a message for the UI thread; safe from worker threads. Dropped when the window is gone
// before the message is delivered.
template <class Window>
void PostMessage(Window* window, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    QPointer<QObject> guard(window);
    QMetaObject::invokeMethod(
        window,
        [guard, window, msg, wParam, lParam] {
            if (guard)
                SendMessage(window, msg, wParam, lParam);
        },
        Qt::QueuedConnection);
}

// Records every message sent while it exists (spies nest; the newest records).
class MessageSpy {
public:
    struct Record {
        MessageReceiver* receiver;
        QString name;
        unsigned msg;
        WPARAM wParam;
        LPARAM lParam;
    };

    MessageSpy();
    ~MessageSpy();
    MessageSpy(const MessageSpy&) = delete;
    MessageSpy& operator=(const MessageSpy&) = delete;

    const std::vector<Record>& records() const { return m_records; }
    // Names of the receivers of one message id, in order of sending.
    QStringList receiversOf(unsigned msg) const;
    void clear() { m_records.clear(); }

private:
    friend LRESULT SendMessage(MessageReceiver*, unsigned, WPARAM, LPARAM);
    std::vector<Record> m_records;
    MessageSpy* m_previous;
};

} // namespace fw
