#pragma once
// Every message box, question, file dialog and modal dialog of the program goes through the
// prompter, so tests can answer them from a script.
#include <QString>

#include <deque>
#include <functional>

class QDialog;
class QWidget;

namespace fw {

// Message-box buttons and icons (combinable) and the answers.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
// Options of the save-file dialog: the caller asks about an existing file itself (it may still
// change the name the user chose).
enum : unsigned { FD_NO_OVERWRITE_PROMPT = 0x1 };

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows a message box; the answer is one of the ids above.
    virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                           unsigned flags) = 0;
    // File dialogs; an empty path means the user cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& title, const QString& dir,
                                    const QString& filter) = 0;
    virtual QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                                    const QString& filter, unsigned options = 0) = 0;
    // Runs a modal dialog and gives its result (QDialog::Accepted or Rejected, or done()'s value).
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The prompter in use: the interactive one unless a test installed another.
Prompter& prompter();
// Installs a prompter (null restores the interactive one); the caller keeps ownership.
void setPrompter(Prompter* p);

// Answers prompts from a queue of expectations, in order. A prompt that does not match the next
// expectation, or comes when none is left, is reported through the failure handler and answered
// with cancel.
class ScriptedPrompter : public Prompter {
public:
    enum class Kind { Message, OpenFile, SaveFile, Dialog };
    struct Seen {
        Kind kind;
        QString text;    // message text, dialog title or the dialog's object name
        QString caption; // message caption
        unsigned flags = 0;
    };
    using FailureHandler = std::function<void(const QString&)>;

    explicit ScriptedPrompter(FailureHandler onFailure);
    ~ScriptedPrompter() override;

    // A message box whose text contains textPart is answered with answer.
    ScriptedPrompter& expectMessage(const QString& textPart, int answer);
    ScriptedPrompter& expectOpenFile(const QString& path);
    ScriptedPrompter& expectSaveFile(const QString& path);
    // A modal dialog with this object name; inspect (optional) sees it before it "closes".
    ScriptedPrompter& expectDialog(const QString& objectName, int result,
                                   std::function<void(QDialog&)> inspect = {});

    bool allAnswered() const { return m_script.empty(); }
    const std::vector<Seen>& seen() const { return m_seen; }

    int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override;
    QString GetOpenFileName(QWidget*, const QString& title, const QString&,
                            const QString&) override;
    // The options are kept in the seen record's flags.
    QString GetSaveFileName(QWidget*, const QString& title, const QString&, const QString&,
                            unsigned options = 0) override;
    int ExecDialog(QDialog& dialog) override;

private:
    struct Step {
        Kind kind;
        QString match;
        int answer = 0;
        QString path;
        std::function<void(QDialog&)> inspect;
    };
    const Step* take(Kind kind, const QString& text);

    FailureHandler m_onFailure;
    std::deque<Step> m_script;
    Step m_current;
    std::vector<Seen> m_seen;
};

} // namespace fw
