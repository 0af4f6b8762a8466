/*
 * Tests timers kept by integer id: fired by hand in manual mode, where the event loop must not
 * tick them, and ticked by Qt's event loop otherwise.
 */
#include "framework/timer_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

class Recorder : public fw::TimerHost {
public:
    std::vector<int> ticks;
    bool killOnTick = false;

protected:
    void OnTimer(int id) override
    {
        ticks.push_back(id);
        if (killOnTick)
            KillTimer(id);
    }
};

// The switch is static, so it outlives a test; the destructor clears it even when a test returns
// early, or the real-timer test would wait for a tick in vain.
struct ManualTimers {
    ManualTimers() { fw::TimerHost::SetManualTimers(true); }
    ~ManualTimers() { fw::TimerHost::SetManualTimers(false); }
};

} // namespace

TEST(TimerHost, TimersByIdAreSetRestartedKilledAndFiredByHand)
{
    ManualTimers manual;
    Recorder host;
    EXPECT_FALSE(host.FireTimer(1000));
    host.SetTimer(1000, 100);
    host.SetTimer(1201, 200);
    host.SetTimer(1000, 50); // same id: restarted with the new interval
    EXPECT_EQ(host.TimerInterval(1000), 50);
    EXPECT_TRUE(host.FireTimer(1000));
    EXPECT_TRUE(host.FireTimer(1201));
    host.KillTimer(1000);
    EXPECT_FALSE(host.IsTimerSet(1000));
    EXPECT_FALSE(host.FireTimer(1000));
    EXPECT_EQ(host.TimerInterval(1000), -1);
    // The refused fires, before the set and after the kill, leave no entry.
    EXPECT_EQ(host.ticks, (std::vector<int>{1000, 1201}));
}

TEST(TimerHost, ManualTimersNeverTickByThemselves)
{
    ManualTimers manual;
    Recorder host;
    host.SetTimer(7, 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(host.ticks.empty());
}

TEST(TimerHost, RealTimerTicksAndMayKillItselfInItsTick)
{
    Recorder host;
    host.killOnTick = true;
    host.SetTimer(3, 1);
    QElapsedTimer t;
    t.start();
    // The 5 s limit turns a timer that never ticks into a failure instead of a hang.
    while (host.ticks.empty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A timer that survived its kill could tick again here, making the list {3, 3}.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(host.ticks, std::vector<int>{3});
    EXPECT_FALSE(host.IsTimerSet(3));
}
