#pragma once
// Window timers by fixed id: SetTimer(id, ms) starts or restarts one, KillTimer(id) stops it,
// OnTimer(id) runs on each tick. In manual mode no timer ticks by itself and tests call FireTimer.
#include <map>
#include <memory>

class QTimer;

namespace fw {

class TimerHost {
public:
    TimerHost();
    virtual ~TimerHost();
    TimerHost(const TimerHost&) = delete;
    TimerHost& operator=(const TimerHost&) = delete;

    void SetTimer(int id, int ms);
    void KillTimer(int id);
    bool IsTimerSet(int id) const;
    int TimerInterval(int id) const; // -1 when the timer is not set

    // Runs one tick of a set timer by hand; false when the timer is not set.
    bool FireTimer(int id);

    // Manual mode, for tests: timers are recorded but never tick on their own.
    static void SetManualTimers(bool manual);
    static bool ManualTimers();

protected:
    virtual void OnTimer(int id) = 0;

private:
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

} // namespace fw
