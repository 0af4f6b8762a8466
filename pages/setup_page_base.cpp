/*
 * Holds the shared behaviour of the set-up pages: clearing the controls, filtering keys, and
 * moving codes in and out of combo boxes. Combo items carry their code as item data; an item added
 * for an unlisted code also carries a mark, by which ClearCode finds and removes it later.
 */
#include "pages/setup_page_base.h"

#include "pages/page_support.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalBlocker>

namespace pages {

namespace {
// A role of its own, since addItem puts the code in Qt::UserRole and the mark must not replace it.
constexpr int kUnknownRole = Qt::UserRole + 1;
}

SetupPageBase::SetupPageBase(app::frame::ViewHost& host, QWidget* parent)
    : SetupPage(parent), HostedControls(host)
{}

void SetupPageBase::ShowDisconnected()
{
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->clear();
    for (QComboBox* combo : findChildren<QComboBox*>())
        ClearCode(combo);
}

bool SetupPageBase::eventFilter(QObject* watched, QEvent* event)
{
    return SwallowEnterOrEscape(event) || SetupPage::eventFilter(watched, event);
}

QString UnknownCodeText(int code) { return QStringLiteral("Unknown (%1)").arg(code); }

void ClearCode(QComboBox* combo)
{
    QSignalBlocker block(combo);
    // Backwards, because removing an item shifts the later ones down.
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (combo->itemData(i, kUnknownRole).toBool())
            combo->removeItem(i);
    }
    combo->setCurrentIndex(-1);
}

void SelectCode(QComboBox* combo, int code)
{
    ClearCode(combo);
    // ClearCode's blocker ended with its return, so the selection below needs its own.
    QSignalBlocker block(combo);
    int index = combo->findData(code);
    if (index < 0) {
        combo->addItem(UnknownCodeText(code), code);
        index = combo->count() - 1;
        combo->setItemData(index, true, kUnknownRole);
    }
    combo->setCurrentIndex(index);
}

std::optional<int> SelectedCode(const QComboBox* combo)
{
    // Tested first, because toInt would turn the missing data into 0, which could pass for a code.
    if (combo->currentIndex() < 0)
        return std::nullopt;
    return combo->currentData().toInt();
}

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

bool RefuseEmptyChoice(QWidget* parent, const QString& field)
{
    ShowWarning(parent,
                QStringLiteral("%1: no value is selected. Nothing was written.").arg(field));
    return false;
}

bool RefuseUnreadValue(QWidget* parent, const QString& field)
{
    ShowWarning(parent,
                QStringLiteral("%1: the value could not be read from the drive. Enter it, then "
                               "try again. Nothing was written.")
                    .arg(field));
    return false;
}

} // namespace pages
