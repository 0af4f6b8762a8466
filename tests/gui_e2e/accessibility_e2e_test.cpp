// What a screen reader hears for the program's combo boxes and edits, through Qt's accessibility
// interface (what the Linux accessibility bus shows): the main window with its pages and the
// scope pane, the connection dialog, the scope channel dialog, the object list and the parameter
// dialog, connected to a simulated drive so the boxes hold their items.
#include "app/session/connect_dlg.h"
#include "app/session/drive_session.h"
#include "app/parameters/parameter_dlg.h"
#include "app/frame/dialog_launchers.h"
#include "app/frame/resource_ids.h"
#include "app/parameters/object_list_dlg.h"
#include "framework/ribbon.h"
#include "pages/drive_views.h"
#include "scope/scope_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace app::session;
using namespace app::parameters;
using namespace app::frame;

using namespace scope;

using namespace pages;

namespace {

using e2e::Transport;

// The combo boxes and edits under a window (the edit inside a combo or spin box is its part).
QList<QWidget*> boxesAndEdits(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        if (qobject_cast<QComboBox*>(w)
            || (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(parent)
                && !qobject_cast<QAbstractSpinBox*>(parent)))
            out << w;
    }
    return out;
}

// How a reader names the control: its Label relation's text, else its name unless that is only
// its current text (a combo box's name on Linux). Empty when it cannot tell the control apart.
QString readerName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return {};
    for (const auto& [label, relation] : a->relations(QAccessible::Label)) {
        if (label && !label->text(QAccessible::Name).trimmed().isEmpty())
            return label->text(QAccessible::Name);
    }
    const QString name = a->text(QAccessible::Name);
    QString current;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        current = combo->currentText();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        current = edit->text();
    return name.trimmed().isEmpty() || name == current ? QString() : name;
}

// The names a reader gives a window's boxes and edits; unnamed ones are listed in `nameless`.
QStringList readerNames(QWidget* window, QStringList& nameless)
{
    QStringList names;
    for (QWidget* w : boxesAndEdits(window)) {
        const QString name = readerName(w);
        if (name.isEmpty())
            nameless << QString("%1 %2 \"%3\" in %4")
                            .arg(window->objectName(), w->metaObject()->className(),
                                 w->objectName(), w->parentWidget()->objectName());
        names << name;
    }
    return names;
}

class Accessibility : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-a11y-e2e-"));
        drivesim::NodeConfig node;
        node.id = 1;
        sim.addNode(node);
        serve(Transport::Tcp, "a11y0");
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        parts.makeScopePane = [](const ScopeCaptureSettings& capture, DriveSession& session,
                                 QWidget* parent) {
            return new CScopeDlg(capture, session, parent);
        };
        ASSERT_TRUE(openProgram(prompter, parts));
        connect(linkSettings(Transport::Tcp, 1, 1));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
    }
    void TearDown() override
    {
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

TEST_F(Accessibility, EveryComboBoxAndEditIsNamedByMoreThanItsCurrentText)
{
    QStringList nameless;
    // The main window with every page and the scope pane.
    const QStringList frameNames = readerNames(frame, nameless);
    for (const char* name : {"Trigger", "IntervalTime", "Buffer Size", "MotorType",
                             "Operation Mode", "Index of Motion", "Mode", "Condition Type0",
                             "Condition Type1", "Next Motion0", "Next Motion1"})
        EXPECT_TRUE(frameNames.contains(name)) << name;

    CConnectDlg connectDlg(frame);
    connectDlg.OnInitDialog();
    EXPECT_FALSE(readerNames(&connectDlg, nameless).isEmpty());

    prompter.expectDialog("CScopeChannelDlg", QDialog::Rejected, [&](QDialog& dlg) {
        const QStringList names = readerNames(&dlg, nameless);
        for (const char* name : {"Channel 1 Graph", "Channel 2 Signal", "Channel 4 Scale"})
            EXPECT_TRUE(names.contains(name)) << name;
    });
    frame->ribbon()->trigger(ID_CAHNNEL_BTN);

    frame->ribbon()->trigger(ID_BTN_OBJECT_DIC);
    ASSERT_NE(frame->objectList(), nullptr);
    EXPECT_FALSE(readerNames(frame->objectList(), nameless).isEmpty());
    frame->ribbon()->trigger(ID_BTN_OBJECT_DIC);

    CParameterDlg parameters(session(), frame, kParameterExport, {});
    parameters.OnInitDialog();
    readerNames(&parameters, nameless);

    EXPECT_TRUE(nameless.isEmpty()) << nameless.join("\n").toStdString();
}

} // namespace
