/*
 * Drives a scripted prompter that answers dialogs without a user: answers are queued, and each
 * matching prompt takes the next one. Problems go to a failure handler, which here collects them
 * so the tests can inspect them. Answers left over are reported when the script is destroyed, so
 * both tests end its scope before reading the list.
 */
#include "framework/prompter.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace {

struct Failures {
    QStringList list;
    fw::ScriptedPrompter::FailureHandler handler()
    {
        // The handler keeps a pointer to this object, so Failures must outlive the script, whose
        // destruction may still report.
        return [this](const QString& m) { list << m; };
    }
};

} // namespace

TEST(ScriptedPrompter, AnswersInOrderAndIsInstalledAsThePrompter)
{
    Failures f;
    {
        fw::ScriptedPrompter script(f.handler());
        // Part of the message is enough to match: "Servo On" answers "WARNING: Servo On state."
        script.expectMessage("Servo On", fw::IDYES)
            .expectOpenFile("/tmp/a.ntpf")
            .expectSaveFile("")
            .expectDialog("CAboutDlg", QDialog::Accepted,
                          [](QDialog& d) { EXPECT_EQ(d.windowTitle(), "About"); });
        fw::setPrompter(&script);
        EXPECT_EQ(fw::prompter().MessageBox(nullptr, "WARNING: Servo On state.", "Q",
                                            fw::MB_YESNO | fw::MB_ICONWARNING),
                  fw::IDYES);
        EXPECT_EQ(fw::prompter().GetOpenFileName(nullptr, "Open", "", "*.ntpf"), "/tmp/a.ntpf");
        EXPECT_EQ(fw::prompter().GetSaveFileName(nullptr, "Save", "", ""), "");
        QDialog d;
        d.setObjectName("CAboutDlg");
        d.setWindowTitle("About");
        EXPECT_EQ(fw::prompter().ExecDialog(d), QDialog::Accepted);
        EXPECT_TRUE(script.allAnswered());
        ASSERT_EQ(script.seen().size(), 4u);
        EXPECT_EQ(script.seen()[0].flags, fw::MB_YESNO | fw::MB_ICONWARNING);
        // Uninstalled before the script goes out of scope, so that the global prompter never
        // points to a destroyed object.
        fw::setPrompter(nullptr);
    }
    EXPECT_TRUE(f.list.isEmpty()) << f.list.join("; ").toStdString();
}

TEST(ScriptedPrompter, UnexpectedAndUnansweredPromptsAreReported)
{
    Failures f;
    {
        fw::ScriptedPrompter script(f.handler());
        script.expectMessage("Yes?", fw::IDYES).expectOpenFile("/x");
        // Wrong kind first: reported and answered with cancel; the script stays in place.
        EXPECT_EQ(script.GetOpenFileName(nullptr, "Open", "", ""), "");
        // The right kind with the wrong text is refused too, and gets IDCANCEL although only OK
        // was offered. The "Yes?" answer is not used up, so the next call still finds it.
        EXPECT_EQ(script.MessageBox(nullptr, "Something else", "", fw::MB_OK), fw::IDCANCEL);
        EXPECT_EQ(script.MessageBox(nullptr, "Yes?", "", fw::MB_YESNO), fw::IDYES);
    }
    ASSERT_EQ(f.list.size(), 3); // two unexpected, one never answered
    EXPECT_TRUE(f.list[0].contains("open-file dialog"));
    EXPECT_TRUE(f.list[1].contains("Something else"));
    EXPECT_TRUE(f.list[2].contains("never came"));
}
