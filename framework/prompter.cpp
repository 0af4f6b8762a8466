/*
 * Routes prompts either to real Qt dialogs or to a script. Callers go through prompter(), which
 * picks the installed prompter or else the interactive one. ScriptedPrompter is filled through its
 * expect methods; each prompt is then logged in m_seen and passed to take(), which compares it
 * with the front of the queue and hands back the step holding the answer.
 */
#include "framework/prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace fw {
namespace {

class InteractivePrompter : public Prompter {
public:
    int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override
    {
        QMessageBox box(parent);
        box.setText(text);
        box.setWindowTitle(caption);
        // The second hex digit selects the icon and the lowest the buttons: MB_YESNO |
        // MB_ICONQUESTION is 0x24, split into 0x20 and 0x4.
        switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (flags & 0xF) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        // Covers OK, which is also the result when a box with only that button is closed by
        // Escape.
        default: return IDOK;
        }
    }
    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    }
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                            const QString& filter, unsigned options) override
    {
        QFileDialog::Options o;
        if (options & FD_NO_OVERWRITE_PROMPT)
            o |= QFileDialog::DontConfirmOverwrite;
        return QFileDialog::getSaveFileName(parent, title, path, filter, nullptr, o);
    }
    int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
};

InteractivePrompter g_interactive;
Prompter* g_prompter = nullptr;

const char* kindName(ScriptedPrompter::Kind k)
{
    switch (k) {
    case ScriptedPrompter::Kind::Message: return "message box";
    case ScriptedPrompter::Kind::OpenFile: return "open-file dialog";
    case ScriptedPrompter::Kind::SaveFile: return "save-file dialog";
    case ScriptedPrompter::Kind::Dialog: return "dialog";
    }
    // No enumerator gets here; it gives the function a result on every path.
    return "prompt";
}

} // namespace

Prompter& prompter() { return g_prompter ? *g_prompter : g_interactive; }

// Only the pointer is stored and ScriptedPrompter's destructor does not reset it, so call this
// with null or another prompter before the installed one is destroyed.
void setPrompter(Prompter* p) { g_prompter = p; }

ScriptedPrompter::ScriptedPrompter(FailureHandler onFailure) : m_onFailure(std::move(onFailure)) {}

// Expectations left over are reported here, so the handler must still be usable at this point and
// must not throw out of the destructor. The match text is inserted last, so a "%1" inside it is
// not replaced.
ScriptedPrompter::~ScriptedPrompter()
{
    if (!m_script.empty() && m_onFailure)
        m_onFailure(QStringLiteral("%1 scripted prompt(s) never came, the first a %2 \"%3\"")
                        .arg(m_script.size())
                        .arg(kindName(m_script.front().kind))
                        .arg(m_script.front().match));
}

ScriptedPrompter& ScriptedPrompter::expectMessage(const QString& textPart, int answer)
{
    m_script.push_back({Kind::Message, textPart, answer, {}, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectOpenFile(const QString& path)
{
    // The match text stays empty, and since contains() accepts an empty text, the step fits an
    // open-file dialog of any title.
    m_script.push_back({Kind::OpenFile, {}, 0, path, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectSaveFile(const QString& path)
{
    m_script.push_back({Kind::SaveFile, {}, 0, path, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectDialog(const QString& objectName, int result,
                                                 std::function<void(QDialog&)> inspect)
{
    m_script.push_back({Kind::Dialog, objectName, result, {}, std::move(inspect)});
    return *this;
}

// Looks only at the front step: dialogs must match by exact object name, the other kinds by
// contained text. After a mismatch the step stays queued and can still meet a later prompt. The
// pointer returned is valid until the next successful take(), which overwrites m_current.
const ScriptedPrompter::Step* ScriptedPrompter::take(Kind kind, const QString& text)
{
    const bool matches = !m_script.empty() && m_script.front().kind == kind
                         && (kind == Kind::Dialog ? text == m_script.front().match
                                                  : text.contains(m_script.front().match));
    if (!matches) {
        if (m_onFailure)
            m_onFailure(QStringLiteral("unexpected %1 \"%2\"").arg(kindName(kind), text));
        return nullptr;
    }
    // Moved out before the pop, which destroys the queue's element.
    m_current = std::move(m_script.front());
    m_script.pop_front();
    return &m_current;
}

int ScriptedPrompter::MessageBox(QWidget*, const QString& text, const QString& caption,
                                 unsigned flags)
{
    // Logged before matching, so seen() also lists prompts that the script did not expect.
    m_seen.push_back({Kind::Message, text, caption, flags});
    const Step* s = take(Kind::Message, text);
    // An unexpected box gives IDCANCEL even if its flags offer no Cancel button.
    return s ? s->answer : IDCANCEL;
}

QString ScriptedPrompter::GetOpenFileName(QWidget*, const QString& title, const QString&,
                                          const QString&)
{
    m_seen.push_back({Kind::OpenFile, title, {}, 0});
    const Step* s = take(Kind::OpenFile, title);
    // The empty path stands for a cancelled dialog, as with the interactive prompter.
    return s ? s->path : QString();
}

QString ScriptedPrompter::GetSaveFileName(QWidget*, const QString& title, const QString&,
                                          const QString&, unsigned options)
{
    m_seen.push_back({Kind::SaveFile, title, {}, options});
    const Step* s = take(Kind::SaveFile, title);
    return s ? s->path : QString();
}

int ScriptedPrompter::ExecDialog(QDialog& dialog)
{
    m_seen.push_back({Kind::Dialog, dialog.objectName(), dialog.windowTitle(), 0});
    const Step* s = take(Kind::Dialog, dialog.objectName());
    if (!s)
        return QDialog::Rejected;
    // The dialog's own prompts take later steps while it runs: keep this one's copy alive.
    const Step step = *s;
    // The dialog is never executed; inspect may work on it, but the result returned is the
    // scripted one, whatever inspect did.
    if (step.inspect)
        step.inspect(dialog);
    return step.answer;
}

} // namespace fw
