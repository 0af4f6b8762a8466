#pragma once
// What the set-up view asks of each of its six pages. The view decides which page reloads,
// which page's monitor runs and which page a halt reaches; the pages do the drive work.
#include <QWidget>

namespace app::frame {
class ViewHost;
}

namespace pages {

class SetupPage : public QWidget {
    Q_OBJECT
public:
    enum class ReloadReason {
        Refresh, // the frame's refresh: a new connection or another axis
        Show,    // the set-up view was shown with this page selected
    };

    using QWidget::QWidget;
    ~SetupPage() override = default;

    // Reads the page's values from the selected drive. Pages with a running operation (the
    // velocity tuning) stop it first on a refresh, not on a show. Called only while connected.
    virtual void Reload(ReloadReason reason) = 0;
    // Starts the page's monitor timer, if it has one; called only while connected.
    virtual void StartMonitorTimer() = 0;
    // Stops every timer of the page (monitor and running operations).
    virtual void StopTimers() = 0;
    // The frame's halt while this page is selected; pages without a motion do nothing.
    virtual void Halt() = 0;
    // The tab control made the page the shown one (true) or took it away (false). Not called
    // when the whole set-up view is shown or hidden.
    virtual void OnShowPage(bool shown) = 0;
    // The link is gone: nothing read from the last drive stays shown.
    virtual void ShowDisconnected() {}
};

// Stands in for a set-up page that is not built yet: shows its title and counts the calls.
class SetupPageStandIn : public SetupPage {
    Q_OBJECT
public:
    SetupPageStandIn(const QString& title, QWidget* parent = nullptr);

    void Reload(ReloadReason reason) override
    {
        ++(reason == ReloadReason::Refresh ? refreshReloads : showReloads);
    }
    void StartMonitorTimer() override { ++monitorStarts; }
    void StopTimers() override { ++timerStops; }
    void Halt() override { ++halts; }
    void OnShowPage(bool shown) override { ++(shown ? shows : hides); }
    void ShowDisconnected() override { ++disconnects; }

    int disconnects = 0, refreshReloads = 0, showReloads = 0, monitorStarts = 0, timerStops = 0,
        halts = 0, shows = 0, hides = 0;
};

} // namespace pages
