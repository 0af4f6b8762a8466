#include "app/frame/look_settings.h"

#include "framework/looks.h"

#include <QMainWindow>
#include <QSettings>

namespace app::frame {

namespace {
constexpr const char* kKey = "ApplicationLook";
constexpr const char* kGeometryKey = "MainFrame/Geometry";
constexpr const char* kStateKey = "MainFrame/State";
// Raised when the panes change, so an old layout is not applied to different panes.
constexpr int kLayoutVersion = 1;
} // namespace

int LoadApplicationLook()
{
    bool ok = false;
    const int id = QSettings().value(kKey).toInt(&ok);
    return ok && fw::IsLookId(id) ? id : fw::kDefaultLook;
}

void SaveApplicationLook(int id) { QSettings().setValue(kKey, id); }

void SaveWindowLayout(const QMainWindow& window)
{
    QSettings settings;
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kStateKey, window.saveState(kLayoutVersion));
}

bool RestoreWindowLayout(QMainWindow& window)
{
    const QSettings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    const QByteArray state = settings.value(kStateKey).toByteArray();
    // restoreGeometry keeps the window on a screen that exists now.
    const bool placed = !geometry.isEmpty() && window.restoreGeometry(geometry);
    const bool laidOut = !state.isEmpty() && window.restoreState(state, kLayoutVersion);
    return placed || laidOut;
}

} // namespace app::frame
