// Every handler that holds the selected drive object across a question, with the link lost while
// the question is open: the status poll keeps firing inside a message box, finds the drive silent
// and disconnects, and only then is the question answered. After the answer nothing reaches the
// bus and no text names an axis of the drive objects the disconnect let go. Under
// AddressSanitizer a drive object freed while a handler holds it fails here as a use after free.
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/session/connect_dlg.h"
#include "app/settings/app_ini.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "pages/drive_views.h"
#include "pages/feedback_sensors.h"
#include "pages/motion_list.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_motor_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "tests/app/fake_comm_library.h"
#include "tests/framework/qt_test_env.h"
#include "tests/pages/frame_views_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace app::frame;
using namespace app::session;
using namespace pages;

namespace {

using namespace pagetest;

constexpr Uint16 kStatus = 0x6041, kModeDisplay = 0x6061;

// Answers from its script; when the chosen question shows, the drive falls silent and the status
// poll fires before the answer, as it would inside the message box's event loop.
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
    void loseOn(const QString& question, std::function<void()> lose)
    {
        m_trigger = question;
        m_lose = std::move(lose);
        m_answered.reset();
    }
    // Whether the chosen question was shown, and the prompts that came after it.
    bool lost() const { return m_answered.has_value(); }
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

    // Connects as the program does, to one device of this product code.
    void connectFrame(uint32_t productCode, std::size_t axes)
    {
        lib.nodes = {{productCode}};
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
    losing.loseOn(c.question, [this] { loseLink(); });
    c.act(*this);
    ASSERT_TRUE(losing.lost()) << "the question was not asked";
    EXPECT_TRUE(rec.bus.accesses().empty()) << rec.bus.accesses().size() << " accesses, first 0x"
                                            << std::hex << rec.bus.accesses().front().index;
    for (const QString& text : losing.textsAfter() + logAfter())
        EXPECT_FALSE(text.contains("Axis", Qt::CaseInsensitive)
                     || text.contains("device 1", Qt::CaseInsensitive))
            << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, LostLinkWhileAQuestionIsOpen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
