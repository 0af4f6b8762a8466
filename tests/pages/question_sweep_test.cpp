// Every handler that holds the selected drive object across a question, with the link lost while
// the question is open: the status poll keeps firing inside a message box, finds the drive silent
// and disconnects, and only then is the question answered. After the answer nothing reaches the
// bus and no text names an axis of the drive objects the disconnect let go. Under
// AddressSanitizer a drive object freed while a handler holds it fails here as a use after free.
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/row_job.h"
#include "app/session/connect_dlg.h"
#include "app/settings/app_ini.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "framework/ribbon.h"
#include "pages/drive_views.h"
#include "pages/feedback_sensors.h"
#include "pages/motion_list.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_motor_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "scope/core/scope_engine.h"
#include "controls/button_st.h"
#include "scope/scope_dlg.h"
#include "tests/app/fake_comm_library.h"
#include "tests/app/object_list_input.h"
#include "tests/framework/qt_test_env.h"
#include "tests/pages/frame_views_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

using namespace app::frame;
using namespace app::parameters;
using namespace app::session;
using namespace pages;

namespace {

using namespace pagetest;

constexpr Uint16 kStatus = 0x6041, kModeDisplay = 0x6061;

// Answers from its script; when the chosen question shows, what the test gives runs before the
// answer, as it would inside the message box's event loop (the drive falls silent and the status
// poll fires, another drive is selected, a job's timer fires).
class LosingPrompter : public fw::ScriptedPrompter {
public:
    using ScriptedPrompter::ScriptedPrompter;
    int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override
    {
        if (!m_trigger.isEmpty() && text.contains(m_trigger)) {
            m_trigger.clear();
            m_lose();
            m_answered = seen().size();
        }
        return ScriptedPrompter::MessageBox(parent, text, caption, flags);
    }
    void runInside(const QString& question, std::function<void()> lose)
    {
        m_trigger = question;
        m_lose = std::move(lose);
        m_answered.reset();
    }
    // Whether the chosen question was shown, and the prompts that came after it.
    bool asked() const { return m_answered.has_value(); }
    QStringList textsAfter() const
    {
        QStringList out;
        for (std::size_t i = m_answered.value_or(seen().size()) + 1; i < seen().size(); ++i)
            out << seen()[i].text;
        return out;
    }

private:
    QString m_trigger;
    std::function<void()> m_lose;
    std::optional<std::size_t> m_answered;
};

class QuestionSweep : public FrameViewsFixture {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        fw::setPrompter(&losing);
        setCommLibrary(&lib);
        startFrame("Workspace-sweep.ini");
    }
    void TearDown() override
    {
        stopFrame();
        setCommLibrary(nullptr);
        EXPECT_TRUE(losing.allAnswered());
        PagesTest::TearDown();
    }

    // Connects as the program does, to the devices of this product code (one unless given).
    void connectFrame(uint32_t productCode, std::size_t axes, std::size_t devices = 1)
    {
        lib.nodes.assign(devices, {productCode});
        ConnectionSettings s;
        s.kind = drivemodel::kLinkTcp;
        s.ipAddress = "127.0.0.1";
        s.tcpPort = 4000;
        frame->setConnectionSettings(s);
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
        ASSERT_EQ(session().drives().size(), axes);
        ASSERT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    }
    CSetupDlg* setupView() const { return static_cast<CSetupDlg*>(frame->view(1)); }
    CMotionListDlg* motionList() const { return static_cast<CMotionListDlg*>(frame->view(3)); }
    template <class Page> Page* showSetupPage(CSetupDlg::Tab tab)
    {
        frame->SwitchView(1);
        setupView()->tabs()->SetCurSel(tab);
        return static_cast<Page*>(setupView()->page(tab));
    }
    static void click(QWidget* page, int id)
    {
        auto* button = page->findChild<QPushButton*>(QStringLiteral("id%1").arg(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // An imported motion list the drive does not hold yet.
    void importMotionList()
    {
        frame->SwitchView(3);
        const QString file = dir.filePath("list.mlf");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(WriteMotionList(MotionTable{})));
        f.close();
        losing.expectOpenFile(file).expectMessage("", fw::IDOK);
        click(motionList(), 1700);
        ASSERT_TRUE(motionList()->holdsUnwrittenImport());
    }
    // The drive falls silent and the poll's next tick finds it so.
    void loseLink()
    {
        rec.bus.failAll(-5);
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        ASSERT_FALSE(session().connected());
        ASSERT_TRUE(session().drives().empty());
        clear();
        logLines = frame->outputWnd()->lineCount();
    }
    QStringList logAfter() const
    {
        QStringList out;
        for (int i = logLines; i < frame->outputWnd()->lineCount(); ++i)
            out << frame->outputWnd()->description(i);
        return out;
    }

    LosingPrompter losing{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    apptest::FakeCommLibrary lib;
    QTemporaryDir dir;
    int logLines = 0;
};

struct QuestionCase {
    const char* name;
    uint32_t productCode; // of the one device connected
    std::size_t axes;
    // Brings the program to the handler's question; the question is asked from `act`.
    std::function<void(QuestionSweep&)> arrange;
    const char* question;
    int answer;
    std::function<void(QuestionSweep&)> act;
};

// A second-generation axis in operation enabled, as a tuning START leaves it.
void enabled(QuestionSweep& t) { t.rec.bus.setValue(kStatus, 0, 0x0027); }

// Starts the current page's auto tuning, answered as usual.
void startCurrentTuning(QuestionSweep& t)
{
    enabled(t);
    auto* page = t.showSetupPage<CSetupCurrentDlg>(CSetupDlg::kCurrentTuning);
    t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
    t.losing.expectMessage("Do you want to start auto tuning?", fw::IDYES);
    QuestionSweep::click(page, 1508);
    ASSERT_TRUE(page->tuning().running());
    // The tuning ends with a following error: its message is the question.
    t.rec.bus.setValue(kStatus, 0, 0x2027);
}

const QuestionCase kCases[] = {
    {"PhaseTuningStart", 0x10000001, 1,
     [](QuestionSweep& t) {
         enabled(t);
         t.showSetupPage<CSetupCurrentDlg>(CSetupDlg::kCurrentTuning);
         t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-19));
     },
     "Motor is about to move.", fw::IDYES,
     [](QuestionSweep& t) {
         QuestionSweep::click(t.setupView()->page(CSetupDlg::kCurrentTuning), 1510);
     }},
    {"CurrentTuningStartAuto", 0x10000001, 1,
     [](QuestionSweep& t) {
         enabled(t);
         t.showSetupPage<CSetupCurrentDlg>(CSetupDlg::kCurrentTuning);
         t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
     },
     "Motor is about to move", fw::IDYES,
     [](QuestionSweep& t) {
         QuestionSweep::click(t.setupView()->page(CSetupDlg::kCurrentTuning), 1508);
     }},
    {"CurrentTuningStartManual", 0x10000001, 1,
     [](QuestionSweep& t) {
         enabled(t);
         auto* page = t.showSetupPage<CSetupCurrentDlg>(CSetupDlg::kCurrentTuning);
         page->control<QComboBox>(1102)->setCurrentIndex(1);
         t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-128));
     },
     "Motor is about to move", fw::IDYES,
     [](QuestionSweep& t) {
         QuestionSweep::click(t.setupView()->page(CSetupDlg::kCurrentTuning), 1508);
     }},
    {"VelocityTuningStart", 0x10000001, 1,
     [](QuestionSweep& t) {
         enabled(t);
         t.showSetupPage<CSetupVelocityDlg>(CSetupDlg::kVelocityTuning);
         t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-21));
     },
     "Do you want to start auto tuning?", fw::IDYES,
     [](QuestionSweep& t) {
         QuestionSweep::click(t.setupView()->page(CSetupDlg::kVelocityTuning), 1614);
     }},
    {"FeedbackApplyAfterTheMultiturnMessage", 0x10000001, 1,
     [](QuestionSweep& t) {
         CDeviceManager& d = *t.session().drives()[0];
         d.m_featureWord = 0;
         d.m_feedbackTypes.clear();
         for (const SensorType& type : SensorTypeTable())
             d.m_feedbackTypes.push_back({type.text, type.code});
         t.rec.bus.setValue(0x2081, 0, 0x0F); // one feedback
         t.rec.bus.setValue(0x2090, 0, 129);  // a serial absolute encoder
         t.rec.bus.setValue(0x2098, 0, 127);
         t.rec.bus.setValue(0x20A2, 1, 20);
         t.rec.bus.setValue(0x20A2, 2, 16);
         t.rec.bus.setValue(0x608F, 1, 4000);
         t.rec.bus.setValue(0x6091, 1, 1);
         t.rec.bus.setValue(0x6091, 2, 1);
         t.showSetupPage<CSetupFeedbackDlg>(CSetupDlg::kFeedback);
     },
     "The drive uses multiturn 12 bits.", fw::IDOK,
     [](QuestionSweep& t) {
         QuestionSweep::click(t.setupView()->page(CSetupDlg::kFeedback), 1305);
     }},
    {"MotionListDownloadOfAnImport", 0x10000001, 1, [](QuestionSweep& t) { t.importMotionList(); },
     "Write all 16 motions", fw::IDYES,
     [](QuestionSweep& t) { QuestionSweep::click(t.motionList(), 1702); }},
    {"MotionListUploadOverAnImport", 0x10000001, 1, [](QuestionSweep& t) { t.importMotionList(); },
     "Discard the imported list", fw::IDYES,
     [](QuestionSweep& t) { QuestionSweep::click(t.motionList(), 1703); }},
    // The holders that already checked the session again after their question.
    {"MotorApplyOnAServoOnAxis", 0x10000001, 1,
     [](QuestionSweep& t) {
         const std::pair<Uint16, Uint32> values[] = {
             {0x6402, 10},  {0x6075, 1000}, {0x6073, 2000}, {0x6080, 3000}, {0x6076, 500},
             {0x2004, 500}, {0x2005, 40},   {0x2001, 700},  {0x2003, 900},  {0x2002, 800},
             {0x2000, 4},   {0x2090, 127},  {0x2098, 127},  {0x27FF, 0x10}, {kStatus, 0x0237}};
         for (const auto& [index, value] : values)
             t.rec.bus.setValue(index, 0, value);
         t.showSetupPage<CSetupMotorDlg>(CSetupDlg::kMotor);
     },
     "WARNING: Servo On state.", fw::IDYES,
     [](QuestionSweep& t) { QuestionSweep::click(t.setupView()->page(CSetupDlg::kMotor), 1202); }},
    {"CurrentTuningCompletion", 0x10000001, 1, startCurrentTuning, "Current Auto Tuning Fail",
     fw::IDOK,
     [](QuestionSweep& t) {
         static_cast<CSetupCurrentDlg*>(t.setupView()->page(CSetupDlg::kCurrentTuning))
             ->FireTimer(CSetupCurrentDlg::IDT_CURRENT_TUNING);
     }},
    {"VelocityTuningCompletion", 0x10000001, 1,
     [](QuestionSweep& t) {
         enabled(t);
         auto* page = t.showSetupPage<CSetupVelocityDlg>(CSetupDlg::kVelocityTuning);
         t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-21));
         t.losing.expectMessage("Do you want to start auto tuning?", fw::IDYES);
         QuestionSweep::click(page, 1614);
         ASSERT_TRUE(page->tuning().running());
         t.rec.bus.setValue(kStatus, 0, 0x2427);
     },
     "Velocity Auto Tuning Fail", fw::IDOK,
     [](QuestionSweep& t) {
         static_cast<CSetupVelocityDlg*>(t.setupView()->page(CSetupDlg::kVelocityTuning))
             ->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_TUNING);
     }},
    // The motion list's refresh on another axis chosen in the device tree finds the drive
    // silent: its message shows inside the tree's own change of the current item. The drive
    // falls silent at the list's first read (a read nobody answered ends every later one).
    {"DeviceTreeRefreshMessage", 0x20000001, 2,
     [](QuestionSweep& t) {
         t.frame->show();
         t.frame->resize(1600, 900);
         t.frame->SwitchView(3);
         QCoreApplication::processEvents();
         t.rec.bus.clearAccesses();
         drivemodel::ReadValue(*t.session().drives()[1], &CDeviceManager::ReadMotionModeOfOperation,
                               Uint16(0), 0);
         ASSERT_FALSE(t.rec.bus.accesses().empty());
         const auto first = t.rec.bus.accesses().back();
         t.rec.bus.fail(first.kind, first.index, first.subIndex, -5);
     },
     "The drive stopped answering", fw::IDOK,
     [](QuestionSweep& t) {
         auto* tree = t.frame->findChild<QTreeWidget*>();
         ASSERT_NE(tree, nullptr);
         const auto items = tree->findItems("Axis2", Qt::MatchRecursive);
         ASSERT_EQ(items.size(), 1);
         tree->scrollToItem(items[0]);
         QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(items[0]).center());
     }},
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

class LostLinkWhileAQuestionIsOpen : public QuestionSweep,
                                     public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(LostLinkWhileAQuestionIsOpen, NothingReachesTheDriveAfterTheAnswer)
{
    const QuestionCase& c = GetParam();
    connectFrame(c.productCode, c.axes);
    c.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    losing.expectMessage(c.question, c.answer);
    losing.runInside(c.question, [this] { loseLink(); });
    c.act(*this);
    ASSERT_TRUE(losing.asked()) << "the question was not asked";
    EXPECT_TRUE(rec.bus.accesses().empty()) << rec.bus.accesses().size() << " accesses, first 0x"
                                            << std::hex << rec.bus.accesses().front().index;
    for (const QString& text : losing.textsAfter() + logAfter())
        EXPECT_FALSE(text.contains("Axis", Qt::CaseInsensitive)
                     || text.contains("device 1", Qt::CaseInsensitive))
            << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, LostLinkWhileAQuestionIsOpen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Another device selected while an operation runs ----
// Every operation that runs across an event loop keeps the device it started on: the selection
// changes to another device inside a nested event loop of the operation's own path (a view's
// refresh message opened by the selection, while a job's timer keeps firing; or the operation's
// question), and nothing of the operation reaches the other device.

constexpr int kOtherDevice = 1; // the second device's scan position

class SelectionSweep : public QuestionSweep {
public:
    SelectionSweep() { withScopePane = true; }
    void TearDown() override
    {
        RowJob::SetRowsPerSlice(0);
        QuestionSweep::TearDown();
    }
    // Where the records stand: the drive objects' bus and the library's object store.
    struct Mark {
        std::size_t bus = 0, store = 0;
    };
    Mark now() const { return {rec.bus.accesses().size(), lib.transfers.size()}; }
    // The accesses between two marks that reached another device than the first.
    std::vector<std::string> otherDevice(Mark from, Mark to) const
    {
        std::vector<std::string> out;
        const auto& bus = rec.bus.accesses();
        for (std::size_t i = from.bus; i < to.bus && i < bus.size(); ++i)
            if (bus[i].driveIndex != 0)
                out.push_back(QString::asprintf("bus %s 0x%04X on device %d",
                                                bus[i].kind == AccessKind::Write ? "write" : "read",
                                                bus[i].index, bus[i].driveIndex + 1)
                                  .toStdString());
        for (std::size_t i = from.store; i < to.store && i < lib.transfers.size(); ++i)
            if (lib.transfers[i].node != 0)
                out.push_back(QString::asprintf("store %s 0x%04X on device %u",
                                                lib.transfers[i].write ? "write" : "read",
                                                lib.transfers[i].index, lib.transfers[i].node + 1)
                                  .toStdString());
        return out;
    }

    void clickRibbon(int id)
    {
        QToolButton* b = frame->ribbon()->button(id);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A device item of the tree clicked as the user does.
    void clickDevice(int device)
    {
        auto* tree = frame->findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        const auto items = tree->findItems(QString("Device %1 ").arg(device + 1),
                                           Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        tree->scrollToItem(items[0]);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(items[0]).center());
        ASSERT_EQ(session().currentNode(), device);
    }
    CObjectListDlg* list() const { return frame->objectList(); }
    void runJob()
    {
        for (int i = 0; i < 10000 && list()->rowJob().Running(); ++i)
            list()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
    }
    void fireJob(int times)
    {
        for (int i = 0; i < times && list()->rowJob().Running(); ++i)
            list()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
    }
    static int rowOf(CListCtrlEx* rows, uint16_t index) { return apptest::objectRow(rows, index); }
    // The frame shown with the motion list view and the object list on the group that holds
    // `index`, picked with the keyboard, its rows read.
    void showObjectList(uint16_t index)
    {
        // Every object of every axis answers, on both devices.
        for (const DriveRef& drive : session().drives())
            for (const CanOpenSdoInfo& e : *drive->GetObjectList(kGroupAllObjects))
                for (uint32_t node : {0u, 1u})
                    if (!lib.object(node, e.m_index, e.m_subIndex))
                        lib.setObject(node, e.m_index, e.m_subIndex, 1);
        frame->show();
        frame->resize(1600, 900);
        frame->SwitchView(3);
        QCoreApplication::processEvents();
        clickRibbon(ID_BTN_OBJECT_DIC);
        ASSERT_TRUE(list() && list()->isVisible());
        runJob();
        QComboBox* box = list()->groupBox();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        runJob();
        for (int i = 0; i < 64 && rowOf(list()->list(), index) < 0; ++i) {
            QTest::keyClick(box, Qt::Key_Down);
            runJob();
        }
        ASSERT_GE(rowOf(list()->list(), index), 0);
    }
    void typeValue(uint16_t index, const QString& text)
    {
        apptest::typeObjectValue(list()->list(), rowOf(list()->list(), index), text);
    }
    void clickList(int id) { QTest::mouseClick(list()->button(id), Qt::LeftButton); }
};

struct SelectionCase {
    const char* name;
    uint32_t productCode; // of both devices
    std::size_t axes;     // drive objects in all
    // Brings the operation to where it runs, on the first device.
    std::function<void(SelectionSweep&)> arrange;
    // The message box whose event loop the selection or the operation's timer runs inside.
    const char* message;
    int answer;
    // Leads to the message box: the device tree click, or the operation's command.
    std::function<void(SelectionSweep&)> act;
    // Runs inside the box: the operation's timer (after a selection), or the selection.
    std::function<void(SelectionSweep&)> inside;
    bool selectionInside; // the selection happens inside the box (a question)
    const char* then;     // the message after the box, when there is one (answered OK)
    // What else the operation must leave (a start that did not go on).
    std::function<void(SelectionSweep&)> check = nullptr;
};

// The second device answers no motion list read: its view's refresh says so in a message box.
void otherDeviceRefuses(SelectionSweep& t) { t.rec.bus.failDrive(kOtherDevice, -1000, 0x06020000); }

void downloadThreeRows(SelectionSweep& t)
{
    t.showObjectList(0x6081);
    ASSERT_FALSE(t.HasFatalFailure());
    for (uint16_t index : {0x6081, 0x6083, 0x6084})
        t.typeValue(index, "4321");
    RowJob::SetRowsPerSlice(1);
    t.clickList(1022);
    t.fireJob(1); // the first row is written before the selection
    ASSERT_TRUE(t.list()->rowJob().Running());
    otherDeviceRefuses(t);
}

void readRows(SelectionSweep& t)
{
    t.showObjectList(0x6081);
    ASSERT_FALSE(t.HasFatalFailure());
    RowJob::SetRowsPerSlice(1);
    t.clickList(1020);
    t.fireJob(1);
    ASSERT_TRUE(t.list()->rowJob().Running());
    otherDeviceRefuses(t);
}

constexpr int kGroupBackup = 20;

// The object list on its backup group of the first device's first axis, read.
void showBackupGroup(SelectionSweep& t)
{
    t.showObjectList(0x6081);
    ASSERT_FALSE(t.HasFatalFailure());
    QComboBox* box = t.list()->groupBox();
    for (int i = 0; i < 64 && box->currentIndex() != kGroupBackup; ++i) {
        QTest::keyClick(box, box->currentIndex() < kGroupBackup ? Qt::Key_Down : Qt::Key_Up);
        t.runJob();
    }
    ASSERT_EQ(box->currentIndex(), kGroupBackup);
    ASSERT_TRUE(t.list()->button(1001)->isVisible());
}

void tree(SelectionSweep& t) { t.clickDevice(kOtherDevice); }

void showImport(SelectionSweep& t)
{
    t.frame->show();
    t.importMotionList();
}

scope::CScopeDlg* scopePane(SelectionSweep& t)
{
    return static_cast<scope::CScopeDlg*>(t.frame->scopePane());
}

// A capture armed from the scope pane's Read buffer on the first device, its samples not in.
void armCapture(SelectionSweep& t)
{
    t.frame->show();
    t.frame->resize(1600, 900);
    t.frame->SwitchView(3);
    QCoreApplication::processEvents();
    scope::CScopeDlg* pane = scopePane(t);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    QTest::mouseClick(pane->button(2013), Qt::LeftButton);
    ASSERT_TRUE(pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL));
    otherDeviceRefuses(t);
}
// Some rows inside the box; the object list's own refresh after it ends the job.
void fireRows(SelectionSweep& t) { t.fireJob(3); }

const SelectionCase kSelectionCases[] = {
    {"ObjectListDownload", 0x10000001, 2, downloadThreeRows, "the motion list could not be read",
     fw::IDOK, tree, fireRows, false, "Download stopped"},
    {"ObjectListRead", 0x10000001, 2, readRows, "the motion list could not be read", fw::IDOK, tree,
     fireRows, false, nullptr},
    {"ObjectListAxisCopyRows", 0x20000001, 4,
     [](SelectionSweep& t) {
         showBackupGroup(t);
         ASSERT_FALSE(t.HasFatalFailure());
         RowJob::SetRowsPerSlice(1);
         t.losing.expectMessage("Do you want to download the changed parameters", fw::IDYES);
         t.clickList(1001);
         t.fireJob(1);
         ASSERT_TRUE(t.list()->rowJob().Running());
         otherDeviceRefuses(t);
     },
     "the motion list could not be read", fw::IDOK, tree, fireRows, false, "Download stopped"},
    {"ObjectListAxisCopyQuestion", 0x20000001, 4, showBackupGroup,
     "Do you want to download the changed parameters", fw::IDYES,
     [](SelectionSweep& t) { t.clickList(1001); }, tree, true, "Another drive was selected"},
    {"ScopeCapturePoll", 0x10000001, 2, armCapture, "the motion list could not be read", fw::IDOK,
     tree,
     [](SelectionSweep& t) {
         for (int i = 0; i < 3; ++i)
             scopePane(t)->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
     },
     false, nullptr},
    {"MotionListDownloadOfAnImport", 0x10000001, 2, showImport, "Write all 16 motions", fw::IDYES,
     [](SelectionSweep& t) { QuestionSweep::click(t.motionList(), 1702); }, tree, true, nullptr},
    {"MotionListUploadOverAnImport", 0x10000001, 2, showImport, "Discard the imported list",
     fw::IDYES, [](SelectionSweep& t) { QuestionSweep::click(t.motionList(), 1703); }, tree, true,
     nullptr},
};

// A tuning page shown on the first device with its axis in operation enabled and in the mode.
template <class Page> void showTuning(SelectionSweep& t, CSetupDlg::Tab tab, int8_t mode)
{
    t.frame->show();
    t.frame->resize(1600, 900);
    enabled(t);
    t.showSetupPage<Page>(tab);
    t.rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(mode));
    QCoreApplication::processEvents();
}

// A tuning start on the page of that tab, its axis in the tuning mode; the selection changes
// inside its question. The start asked about the first device's axis: the page shows another
// now, and nothing starts (the tuning would run where no page watches it, and its capture would
// go elsewhere).
template <class Page> SelectionCase tuningStart(const char* name, CSetupDlg::Tab tab, int8_t mode,
                                                const char* question, int startButton)
{
    return {name,
            0x10000001,
            2,
            [=](SelectionSweep& t) { showTuning<Page>(t, tab, mode); },
            question,
            fw::IDYES,
            [=](SelectionSweep& t) { QuestionSweep::click(t.setupView()->page(tab), startButton); },
            tree,
            true,
            nullptr,
            [=](SelectionSweep& t) {
                EXPECT_FALSE(static_cast<Page*>(t.setupView()->page(tab))->tuning().running());
            }};
}

const SelectionCase kTuningCases[] = {
    tuningStart<CSetupVelocityDlg>("VelocityTuningStart", CSetupDlg::kVelocityTuning, -21,
                                   "Do you want to start auto tuning?", 1614),
    tuningStart<CSetupCurrentDlg>("CurrentTuningStart", CSetupDlg::kCurrentTuning, -20,
                                  "Motor is about to move", 1508),
    tuningStart<CSetupCurrentDlg>("PhaseTuningStart", CSetupDlg::kCurrentTuning, -19,
                                  "Motor is about to move.", 1510),
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class AnotherDeviceSelected : public SelectionSweep,
                              public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(AnotherDeviceSelected, NothingOfTheOperationReachesIt)
{
    const SelectionCase& c = GetParam();
    connectFrame(c.productCode, c.axes, 2);
    c.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    losing.expectMessage(c.message, c.answer);
    if (c.then)
        losing.expectMessage(c.then, fw::IDOK);
    // From the selection on, the operation's accesses only: the view's refresh reaches the
    // other device before its box opens, or inside the question before it is answered.
    Mark from, to;
    losing.runInside(c.message, [&] {
        if (c.selectionInside) {
            c.inside(*this);
            from = now();
        } else {
            from = now();
            c.inside(*this);
            to = now();
        }
    });
    c.act(*this);
    ASSERT_TRUE(losing.asked()) << "the box was not shown";
    if (c.selectionInside)
        to = now();
    EXPECT_EQ(session().currentNode(), kOtherDevice);
    for (const std::string& access : otherDevice(from, to))
        ADD_FAILURE() << access;
    // No write of the operation's reached the other device at any time.
    for (const apptest::ObjectTransfer& t : lib.transfers)
        EXPECT_FALSE(t.write && t.node != 0) << std::hex << t.index;
    if (c.check)
        c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, AnotherDeviceSelected,
                         ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(EveryTuningStart, AnotherDeviceSelected, ::testing::ValuesIn(kTuningCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
