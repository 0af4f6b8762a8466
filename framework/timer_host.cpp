/*
 * Keeps one QTimer per id in a map and forwards its timeouts to the virtual OnTimer; an entry
 * lasts from SetTimer until KillTimer, ticking or not.
 */
#include "framework/timer_host.h"

#include <QTimer>

namespace fw {
namespace {
bool g_manualTimers = false;
}

TimerHost::TimerHost() = default;
TimerHost::~TimerHost() = default;

void TimerHost::SetTimer(int id, int ms)
{
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { OnTimer(id); });
    }
    // Set in manual mode too, so TimerInterval can report it.
    timer->setInterval(ms);
    if (g_manualTimers)
        timer->stop();
    else
        timer->start();
}

void TimerHost::KillTimer(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // The tick that calls KillTimer may still be inside the timer's own signal.
    it->second->stop();
    // Ownership leaves the map first, so erase deletes nothing and the event loop frees the timer
    // later.
    it->second.release()->deleteLater();
    m_timers.erase(it);
}

bool TimerHost::IsTimerSet(int id) const { return m_timers.count(id) != 0; }

int TimerHost::TimerInterval(int id) const
{
    auto it = m_timers.find(id);
    return it == m_timers.end() ? -1 : it->second->interval();
}

bool TimerHost::FireTimer(int id)
{
    if (!IsTimerSet(id))
        return false;
    OnTimer(id);
    return true;
}

// SetTimer applies the flag, so a switch leaves timers already running as they are.
void TimerHost::SetManualTimers(bool manual) { g_manualTimers = manual; }
bool TimerHost::ManualTimers() { return g_manualTimers; }

} // namespace fw
