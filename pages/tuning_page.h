#pragma once
// What the current and the velocity tuning pages share: the controls by id, a tuning remembered
// with its axis, the start question, the scope's trigger and manual-tuning flag, the halt's
// state decision and the monitor's helpers.
#include "app/session/drive_session.h"
#include "drivemodel/drive_types.h"
#include "drivemodel/drive_value.h"
#include "framework/timer_host.h"
#include "pages/setup_page_base.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CDeviceManager;
class QLineEdit;
class QSlider;
namespace app::frame {
class ViewHost;
}

namespace pages {

// The monitor's actual position, velocity and current of the axis, each empty when unread;
// false (the edits untouched) when the link was lost on the way, its later reads not made.
bool ShowActualValues(CDeviceManager& drive, app::session::LinkWatch& link, QLineEdit* position,
                      QLineEdit* velocity, QLineEdit* current);

// A tuning a page started, remembered with the axis it runs on, so that its completion, its halt
// and its stop reach that axis even after the selection moved.
struct RunningTuning {
    enum class Kind { None, CurrentAuto, CurrentManual, Phase, VelocityAuto, VelocityManual };
    Kind kind = Kind::None;
    // The drive object's serial: a drive object rebuilt since (a reconnect) is never taken for
    // the one the tuning started on, even at the same address.
    drivemodel::DriveSerial drive = 0;

    bool running() const { return kind != Kind::None; }
    // Whether it runs on this drive object (false for none).
    bool runsOn(const CDeviceManager* axis) const;
    // The remembered drive object while it is still one of the session's drive objects and
    // the link answers.
    app::session::DriveRef liveDrive(const app::session::DriveSession& session) const;
    // The same while the connection is open, also after its link was marked lost: what a halt
    // goes to.
    app::session::DriveRef stopDrive(const app::session::DriveSession& session) const;

private:
    app::session::DriveRef ofSession(const app::session::DriveSession& session) const;
};

// The writes that set up a tuning's capture on the drive. Only TuningPage::newCapture() makes
// one, and it ends the capture still pending first: a pending upload would otherwise meet the
// new setup and report a failure that is none.
class CaptureSetup {
public:
    // Capture at once, without waiting for a trigger.
    void triggerAtOnce(CDeviceManager& drive) const;
    void sampleInterval(CDeviceManager& drive, Uint16 interval) const;
    // Maps the trace signal to buffer channel `channel` of the drive and shows it on that scope
    // channel; a signal the axis's trace list lacks is skipped with a log line.
    void mapChannel(CDeviceManager& drive, unsigned signal, int channel) const;

private:
    friend class TuningPage;
    explicit CaptureSetup(app::frame::ViewHost& host) : m_host(host) {}
    app::frame::ViewHost& m_host;
};

// A slider and the read-only edit that shows its value; the slider alone holds the value. The
// user's release, or a key, wheel or page step once it has moved the value, calls `write`. It
// lives as a child of the slider.
class ValueSlider : public QObject {
public:
    ValueSlider(QSlider* slider, QLineEdit* edit, std::function<void()> write);

    QSlider* slider() const { return m_slider; }
    int value() const;

protected:
    QSlider* m_slider;
    QLineEdit* m_edit;

private:
    std::function<void()> m_write;
    // A key, wheel or page step triggered: the value it moves to is written.
    bool m_step = false;
};

// A bandwidth slider's value and the axis it belongs to: the bandwidth read from that axis, or
// where the user moved the slider since. While this axis's bandwidth is unread the slider is
// disabled and its edit empty, so a press never writes what another axis or an earlier
// connection gave.
class BandwidthSlider : public ValueSlider {
public:
    // Nothing is read yet: the slider starts disabled.
    BandwidthSlider(QSlider* slider, QLineEdit* edit, std::function<void()> write);

    // Shows a read bandwidth and enables the slider; an unread one disables it.
    void show(const drivemodel::DriveValue<Uint16>& bandwidth);
    // Nothing read (disconnected, or no parameter set chosen): the slider is disabled.
    void forget();
    // The slider's value when it belongs to this drive object; empty otherwise.
    std::optional<Uint16> valueFor(const CDeviceManager& drive) const;

private:
    drivemodel::DriveSerial m_owner = 0;
};

class TuningPage : public SetupPageBase, public fw::TimerHost {
    Q_OBJECT
public:
    explicit TuningPage(app::frame::ViewHost& host, QWidget* parent = nullptr);

    const RunningTuning& tuning() const { return m_tuning; }

protected:
    // The motion list mode; its records start on cia402::kCommandStartMotionList.
    static constexpr Int8 kModeMotionList = -128;

    // Starts the 200 ms monitor timer while a link is open.
    void startMonitor(int timerId);
    // Sets the text of an edit or a label.
    void setText(int id, const QString& text);
    void message(const QString& text);
    // The "motor is about to move" question about the axis the start took; true on Yes while
    // that axis is still the selected one (a selection meanwhile shows another axis, and the page
    // would neither watch nor capture this tuning).
    bool confirmTuningStart(const QString& question, const CDeviceManager& axis);
    // A manual tuning triggers the capture on the motion, an auto tuning captures at once.
    void selectTrigger(bool manual);
    void setManualTuning(bool on);
    // Stops the scope's capture and ends the manual tuning's capture.
    void stopCapture();
    // A start that sets up a new capture: the pending one is ended first (dropped without a
    // message), before any of the start's writes.
    CaptureSetup newCapture();
    // What a start waits on: the axis walked to operation enabled (EnableAxis). When it does
    // not read so, tells the user which axis and false: the start writes nothing more.
    bool enableForStart(CDeviceManager& drive);
    // Enables operation, then sends the start controlword (StartOperation of the axis safety
    // unit).
    void enableAndStart(CDeviceManager& drive, Uint16 startWord);
    // The axis a halt goes to: a running tuning's own, otherwise the selection; while the
    // connection is open, also after its link was marked lost.
    app::session::DriveRef haltTarget(const RunningTuning& tuning) const;
    enum class HaltKind {
        Pulse,            // halt set, then cleared
        PulseAndServoOff, // the pulse, then disable voltage
        Hold,             // the halt held (app::session::HoldHalt)
    };
    // Halts the axis unless it reads off at this instant (app::session::AxisMayBeLive).
    void haltAxis(CDeviceManager& drive, HaltKind kind);
    // The monitor's tick on the selected axis: actual values and statusword, each empty when
    // unread.
    void monitorAxis(int positionId, int velocityId, int currentId, int statusId);
    // A completion tick's start: the running tuning's own axis and its statusword read now.
    // When that axis is gone (not the session's, or the link lost) the timer stops and the
    // tuning is forgotten (`gone`); an unread word leaves `status` empty for the next tick.
    struct TuningTick {
        app::session::DriveRef drive;
        std::optional<Uint16> status;
        bool gone = false;
    };
    TuningTick readTuningStatus(int timerId);
    // The tuning ended: its timer stops and it is forgotten.
    void endTuning(int timerId);

    RunningTuning m_tuning;
};

} // namespace pages
