// The feedback page of the program's set-up view against a simulated second-generation drive in
// process over the virtual CAN channel: dual feedback applied and read back, and "Set" moving
// the actual position to the typed value.
#include "pages/drive_views.h"
#include "app/session/drive_session.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace app::frame;

using namespace pages;

namespace {

constexpr uint8_t kNode = 1;

class FeedbackE2e : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-feedback-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = 0x20000001; // second generation
        node.dictionary = drivesim::DictionaryKind::Tables;
        node.deviceName = "SimServo_FS0017"; // incremental, channel B, hall, sin/cos
        sim.addNode(node);
        serve(e2e::Transport::Vcan, "fb0");
        sim.setManualClock(true);
        sim.withNode(kNode, [](drivesim::Node& n) {
            n.objects().setValue(0x2081, 0, 0x0F); // single feedback
            n.objects().setValue(0x2090, 0, 0);    // incremental encoder A
            n.objects().setValue(0x2098, 0, 127);
        });

        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        ASSERT_TRUE(openProgram(prompter, parts));
        connect(linkSettings(e2e::Transport::Vcan, kNode, kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        page = dynamic_cast<CSetupFeedbackDlg*>(setup->page(CSetupDlg::kFeedback));
        ASSERT_NE(page, nullptr);
        page->Reload(SetupPage::ReloadReason::Show);
    }

    void TearDown() override
    {
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    uint32_t object(uint16_t index, uint8_t sub = 0) { return stored(kNode, index, sub, 0); }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CSetupFeedbackDlg* page = nullptr;
};

TEST_F(FeedbackE2e, DualFeedbackAppliedThenReloadedShowsTheSame)
{
    ASSERT_EQ(page->feedbackCount(), 0);
    page->OnFeedbackCountRadio(1);
    QComboBox* second = page->typeCombo(1);
    ASSERT_GT(second->count(), 1);
    second->setCurrentIndex(1);
    page->OnSensorTypeChosen(1);
    const int type2 = second->currentData().toInt();
    page->control<QLineEdit>(1029)->setText("3");
    page->control<QLineEdit>(1028)->setText("2");
    page->OnApply();
    EXPECT_EQ(object(0x6091, 2), 3u);
    EXPECT_EQ(object(0x6091, 1), 2u);
    EXPECT_EQ(object(0x2098), static_cast<uint32_t>(type2));
    EXPECT_NE(object(0x2081) & 0x80, 0u);

    page->Reload(SetupPage::ReloadReason::Refresh);
    EXPECT_EQ(page->feedbackCount(), 1);
    EXPECT_EQ(page->typeCombo(1)->currentData().toInt(), type2);
    EXPECT_EQ(page->typeCombo(0)->currentData().toInt(), 0);
    EXPECT_EQ(page->control<QLineEdit>(1029)->text(), "3");
    EXPECT_EQ(page->control<QLineEdit>(1028)->text(), "2");
    EXPECT_EQ(page->configuration(), object(0x2081));
}

TEST_F(FeedbackE2e, SetMovesTheActualPositionToTheTypedValue)
{
    struct Step {
        const char* typed;
        int32_t offset;
    };
    // The internal position stays 0, so the offset is the negated position.
    for (const Step& s : {Step{"-1000", 1000}, Step{"250", -250}}) {
        SCOPED_TRACE(s.typed);
        page->control<QLineEdit>(1030)->setText(s.typed);
        page->OnSetActualPosition();
        EXPECT_EQ(static_cast<int32_t>(object(0x6064)), QString(s.typed).toInt());
        EXPECT_EQ(static_cast<int32_t>(object(0x20A5)), s.offset);
    }
}

} // namespace
