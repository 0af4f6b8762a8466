#pragma once
// What the set-up pages share (motor, unit, brake, feedback and the two tuning pages): the host
// and controls by dialog id with accessible names, Enter and Escape swallowed, combo items for
// codes a list lacks, and a wait cursor around every Apply.
#include "pages/page_support.h"
#include "pages/setup_page.h"

#include <QString>

#include <optional>

class QComboBox;

namespace pages {

class SetupPageBase : public SetupPage, public HostedControls {
    Q_OBJECT
public:
    explicit SetupPageBase(app::frame::ViewHost& host, QWidget* parent = nullptr);

    void StartMonitorTimer() override {}
    void StopTimers() override {}
    void Halt() override {}
    // Empties every edit and leaves every combo without a selection.
    void ShowDisconnected() override;

protected:
    // Installs the Enter and Escape filter on every child made so far.
    void swallowEnterAndEscape() { InstallFilterOnTree(this, this); }
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The text of a code that a list lacks.
QString UnknownCodeText(int code);
// Selects the item whose data is the code; a code the list lacks gets an item "Unknown (n)"
// carrying it, so that it shows and is written back unchanged. Earlier unknown items are
// removed first. Programmatic: no user-choice signal is sent.
void SelectCode(QComboBox* combo, int code);
// Removes the "Unknown (n)" item, if any, and leaves the combo without a selection.
void ClearCode(QComboBox* combo);
// The selected item's code; empty without a selection.
std::optional<int> SelectedCode(const QComboBox* combo);

// Shows the wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Shows the "no selection" message naming the field; false.
bool RefuseEmptyChoice(QWidget* parent, const QString& field);
// Shows the message that the field holds no value read from the drive; false.
bool RefuseUnreadValue(QWidget* parent, const QString& field);

} // namespace pages
