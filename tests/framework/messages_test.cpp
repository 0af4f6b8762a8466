/*
 * Checks how messages travel between windows: a send runs the receiver at once and hands back its
 * result, while a post waits until the Qt event loop runs. Window keeps the numbers it receives,
 * and a MessageSpy keeps who received them, so the tests can compare both views. The post tests
 * have to process events themselves before they look at the outcome.
 */
#include "framework/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class Window : public QWidget, public fw::MessageReceiver {
public:
    explicit Window(const QString& name) : fw::MessageReceiver(name) {}
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM w, fw::LPARAM l) override
    {
        got.push_back(msg);
        onUiThread = QThread::currentThread() == qApp->thread();
        // The sum proves that both parameters arrived and that the result came back: 2 and 3 give
        // 5.
        return static_cast<fw::LRESULT>(w) + l;
    }
    std::vector<unsigned> got;
    bool onUiThread = false;
};

// Gives up silently after five seconds, so the caller must check its condition afterwards.
void pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(Messages, SendIsSynchronousAndTheSpyRecordsReceiversInOrder)
{
    Window a("A"), b("B");
    fw::MessageSpy spy;
    EXPECT_EQ(fw::SendMessage(&a, 0x464, 2, 3), 5);
    fw::SendMessage(&b, 0x464);
    fw::SendMessage(&a, 0x465);
    EXPECT_EQ(fw::SendMessage(nullptr, 0x464), 0);
    EXPECT_EQ(a.got, (std::vector<unsigned>{0x464, 0x465}));
    EXPECT_EQ(spy.receiversOf(0x464), (QStringList{"A", "B"}));
    EXPECT_EQ(spy.receiversOf(0x465), QStringList{"A"});
    {
        // While the inner spy lives, it alone records: the outer one later shows just the 0x46A
        // sent after this scope.
        fw::MessageSpy inner;
        fw::SendMessage(&b, 0x46A);
        EXPECT_EQ(inner.records().size(), 1u);
    }
    fw::SendMessage(&b, 0x46A);
    EXPECT_EQ(spy.receiversOf(0x46A), QStringList{"B"});
}

TEST(Messages, PostFromAWorkerArrivesOnTheUiThread)
{
    Window w("W");
    std::thread worker([&] { fw::PostMessage(&w, 0x46E, 1, 0); });
    worker.join();
    EXPECT_TRUE(w.got.empty()); // queued, not run on the worker
    pumpUntil([&] { return !w.got.empty(); });
    EXPECT_EQ(w.got, std::vector<unsigned>{0x46E});
    EXPECT_TRUE(w.onUiThread);
}

TEST(Messages, PostToAWindowDeletedBeforeDeliveryIsDropped)
{
    auto w = std::make_unique<Window>("W");
    fw::MessageSpy spy;
    fw::PostMessage(w.get(), 0x46E);
    w.reset();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(spy.records().empty());
}
