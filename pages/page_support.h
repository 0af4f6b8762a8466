#pragma once
// What the drive views and set-up pages share: controls found by their dialog ids, entries
// parsed as whole numbers in an object's range before anything is written, Enter and Escape
// swallowed, and the images of the status lamps and arrow buttons.
#include "app/session/drive_ref.h"
#include "framework/form_view.h"
#include "framework/timer_host.h"

#include <QIcon>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

class CDeviceManager;
namespace app::session {
class DriveSession;
}
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
namespace app::frame {
class ViewHost;
}

namespace pages {

// The range a typed value must lie in before it is written.
struct IntRange {
    int64_t min;
    int64_t max;
};
inline constexpr IntRange kInt8Range{-128, 127};
inline constexpr IntRange kUint8Range{0, 255};
inline constexpr IntRange kInt16Range{-32768, 32767};
inline constexpr IntRange kUint16Range{0, 65535};
inline constexpr IntRange kInt32Range{-2147483648LL, 2147483647LL};
inline constexpr IntRange kUint32Range{0, 4294967295LL};
// A signed 32-bit value whose negation is also one (a step or velocity the page negates).
inline constexpr IntRange kSymmetricInt32Range{-2147483647LL, 2147483647LL};

// The whole text as a decimal integer within the range, without the user's locale; surrounding
// blanks and a leading '+' are allowed. Empty when the text is no such number.
std::optional<int64_t> ParseInteger(const QString& text, IntRange range);

// Reads the entries one command will write. The first bad entry is remembered; Finish() shows
// its message (naming the field) and tells whether every entry was good, so a command writes
// either all of its values or none.
class EntryReader {
public:
    explicit EntryReader(QWidget* parent) : m_parent(parent) {}
    // The entry's value, or 0 after a bad entry (which Finish() reports).
    int64_t Read(const QLineEdit* edit, const QString& field, IntRange range);
    bool Finish();

private:
    QWidget* m_parent;
    QString m_error;
};

// The images of the pages: the arrows and zero of the move buttons, and the lamps.
enum class Image {
    ArrowLeft,
    ArrowRight,
    Zero,
    Neutral,
    Off,
    Fault,
    Warning,
    Enabled,
    Reached,
    On
};
QIcon PageIcon(Image image);
// Shows an image on a status label and records which one (the property "image", for tests).
void SetLamp(QLabel* label, Image image, int imageIndex);

// Selects the combo item whose data equals the value; -1 (no selection) when none does.
// Programmatic: no signal that a user's choice would send reaches the page's handlers.
int SelectByData(QComboBox* combo, int value);

// The pages' warning box: the text under the program's name, with OK.
void ShowWarning(QWidget* parent, const QString& text);

// Names a page's control for screen readers; a combo box also gets a (hidden) label beside it. A
// label that shows text is read by its current text, with the name as its description.
void NameForReaders(QWidget* widget, const QString& name);

// Controls recorded by dialog id, each with an accessible name.
class ControlSet {
public:
    // The control of a dialog id (null when there is none).
    QWidget* control(int id) const;
    template <class T> T* control(int id) const { return qobject_cast<T*>(control(id)); }

protected:
    // Records a control under its id; the accessible name is the text of its label.
    template <class T> T* add(int id, T* widget, const QString& accessibleName)
    {
        registerControl(id, widget, accessibleName);
        return widget;
    }
    void registerControl(int id, QWidget* widget, const QString& accessibleName);

private:
    std::map<int, QWidget*> m_controls;
};

// What every drive view and set-up page is given by the frame: its host, the host's session
// and the selected drive while a connection is open, beside its controls by dialog id.
class HostedControls : public ControlSet {
public:
    explicit HostedControls(app::frame::ViewHost& host) : m_host(host) {}

protected:
    app::frame::ViewHost& host() const { return m_host; }
    // The host's session and its selected drive while a connection is open (else null). A
    // handler that asks a question keeps the reference: it stays valid, detached once let go.
    app::session::DriveSession& session() const;
    app::session::DriveRef ConnectedDrive() const;

private:
    app::frame::ViewHost& m_host;
};

// Installs the filter on the widget and on every child it has so far.
void InstallFilterOnTree(QWidget* root, QObject* filter);
// Accepts and swallows a key press of Enter, Return or Escape; true when it did.
bool SwallowEnterOrEscape(QEvent* event);

// Base of the drive views: a form view with window timers, the frame's host and the controls by
// dialog id, and Enter and Escape swallowed in every child.
class DriveView : public fw::FormView, public fw::TimerHost, public HostedControls {
    Q_OBJECT
public:
    DriveView(const QString& name, int templateId, app::frame::ViewHost& host, QWidget* parent);

protected:
    // Installs the Enter and Escape filter on every child made so far.
    void swallowEnterAndEscape() { InstallFilterOnTree(this, this); }
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// True for a key press of Enter, Return or Escape.
bool IsEnterOrEscape(const QEvent* event);

// Before a command that starts motion: true when app::session::MayStartMotion lets it;
// otherwise names the held halt in a message and false (write nothing).
bool MayStartMotion(QWidget* parent, CDeviceManager& drive);

} // namespace pages
