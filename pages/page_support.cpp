/*
 * Turns typed text into range-checked integers and gives the pages their shared icons, warnings,
 * screen-reader names and key filtering. Entries pass through EntryReader::Read, which relies on
 * ParseInteger and keeps the first failure until Finish shows it, so a command must read all its
 * entries and see Finish succeed before it writes. Controls are registered under a numeric id,
 * which also gives them an object name and an accessible name. Enter and Escape are stopped by an
 * event filter that has to be installed after the child widgets exist.
 */
#include "pages/page_support.h"

#include "app/frame/view_host.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"

#include "app/frame/product.h"
#include "framework/prompter.h"
#include "framework/reader_label.h"
#include "drivemodel/device_manager.h"
#include "framework/ribbon.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <charconv>
#include <string>

// The resource initialiser lives in the global namespace, so it is called from outside ours.
static void initPageResources() { Q_INIT_RESOURCE(pages); }

namespace pages {

std::optional<int64_t> ParseInteger(const QString& text, IntRange range)
{
    std::string s = text.trimmed().toStdString();
    std::size_t start = 0;
    if (!s.empty() && s[0] == '+')
        start = 1;
    // std::from_chars takes a minus but no plus, so one plus is skipped above. What follows must
    // not be another sign: "+5" gives 5, while "+", "++5", "+-5" and blank text are refused.
    if (start >= s.size() || s[start] == '+' || (start == 1 && s[1] == '-'))
        return std::nullopt;
    int64_t value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // Requiring end to reach last refuses trailing characters: "12.5" stops at the point and
    // fails. Digits too long for 64 bits fail through ec; with kUint8Range, "256" parses but fails
    // the upper bound.
    if (ec != std::errc() || end != last || value < range.min || value > range.max)
        return std::nullopt;
    return value;
}

int64_t EntryReader::Read(const QLineEdit* edit, const QString& field, IntRange range)
{
    const std::optional<int64_t> value = ParseInteger(edit->text(), range);
    if (value)
        return *value;
    // Only the first bad entry sets m_error; later ones still return 0 but leave the message
    // alone.
    if (m_error.isEmpty() && edit->text().trimmed().isEmpty()) {
        // An edit whose read failed stays empty until the user types a value.
        m_error = QStringLiteral("%1 has no value: it could not be read from the drive or was "
                                 "cleared. Nothing was written.")
                      .arg(field);
    } else if (m_error.isEmpty()) {
        m_error = QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4. Nothing was "
                                 "written.")
                      .arg(field, edit->text().trimmed(), QString::number(range.min),
                           QString::number(range.max));
    }
    // This 0 is a placeholder that looks like a real entry, so the caller may use it only once
    // Finish has returned true.
    return 0;
}

bool EntryReader::Finish()
{
    if (m_error.isEmpty())
        return true;
    ShowWarning(m_parent, m_error);
    // Clearing the message lets the same reader serve another round of entries.
    m_error.clear();
    return false;
}

QIcon PageIcon(Image image)
{
    // Indexed by the numeric value of Image, so the names must stay in the order of the
    // enumerators.
    static const char* const kFiles[] = {
        "arrow_left", "arrow_right",  "zero",         "lamp_neutral", "lamp_off",
        "lamp_fault", "lamp_warning", "lamp_enabled", "lamp_reached", "lamp_on"};
    // Registers the compiled-in images before the ":/pages" path below is looked up.
    initPageResources();
    // The comparison relies on the arrows and Zero coming first in the enum: they get 20 pixels,
    // the lamps 16.
    const int size = image <= Image::Zero ? 20 : 16;
    return fw::svgIcon(
        QStringLiteral(":/pages/images/%1.svg").arg(QLatin1String(kFiles[static_cast<int>(image)])),
        size);
}

void ShowWarning(QWidget* parent, const QString& text)
{
    fw::prompter().MessageBox(parent, text, QString::fromUtf8(app::frame::kProductName),
                              fw::MB_OK | fw::MB_ICONWARNING);
}

void SetLamp(QLabel* label, Image image, int imageIndex)
{
    // Skips redrawing an unchanged lamp. A property never set reads as 0, so index 0 would match
    // on a new label; the pixmap test makes sure its first image is still set.
    if (label->property("image").toInt() == imageIndex && !label->pixmap().isNull())
        return;
    label->setPixmap(PageIcon(image).pixmap(16, 16));
    label->setProperty("image", imageIndex);
}

app::session::DriveSession& HostedControls::session() const { return m_host.session(); }

app::session::DriveRef HostedControls::ConnectedDrive() const
{
    return m_host.session().ConnectedDrive();
}

int SelectByData(QComboBox* combo, int value)
{
    // findData gives -1 when nothing matches, and setting that index clears the selection rather
    // than leaving an old choice showing.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
    return index;
}

bool IsEnterOrEscape(const QEvent* event)
{
    // Qt offers a key as a ShortcutOverride before the KeyPress. Both types carry a QKeyEvent,
    // which makes the cast below valid; other events must leave here first.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

DriveView::DriveView(const QString& name, int templateId, app::frame::ViewHost& host,
                     QWidget* parent)
    : fw::FormView(name, templateId, parent), HostedControls(host)
{}

void NameForReaders(QWidget* widget, const QString& name)
{
    // A combo box needs a label beside it too: on Linux its name is its current item.
    if (qobject_cast<QComboBox*>(widget)) {
        fw::LabelForReaders(widget, name);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
        // A label that shows text is read by the text it shows now (a unit changes with the
        // axis); the name it was given, when it says more, describes it.
        label->setAccessibleName(QString());
        // Left empty when the name equals the text, so a reader does not say the same words twice.
        label->setAccessibleDescription(name == label->text() ? QString() : name);
    } else {
        widget->setAccessibleName(name);
    }
}

QWidget* ControlSet::control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void ControlSet::registerControl(int id, QWidget* widget, const QString& accessibleName)
{
    m_controls[id] = widget;
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    NameForReaders(widget, accessibleName);
}

void InstallFilterOnTree(QWidget* root, QObject* filter)
{
    // findChildren searches all levels below root, but root itself is not among its results and
    // needs its own call.
    root->installEventFilter(filter);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

bool SwallowEnterOrEscape(QEvent* event)
{
    if (!IsEnterOrEscape(event))
        return false;
    // Accepting the shortcut override keeps an Escape or Enter shortcut from firing too.
    event->accept();
    return true;
}

bool MayStartMotion(QWidget* parent, CDeviceManager& drive)
{
    if (app::session::MayStartMotion(drive))
        return true;
    ShowWarning(parent, app::session::kHeldHaltStopsMotionText);
    return false;
}

bool DriveView::eventFilter(QObject* watched, QEvent* event)
{
    // A swallowed key returns true, which keeps it from both the watched widget and the base class
    // filter; other events go on to the base.
    return SwallowEnterOrEscape(event) || fw::FormView::eventFilter(watched, event);
}

} // namespace pages
