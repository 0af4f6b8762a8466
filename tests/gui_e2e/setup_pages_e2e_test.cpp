// The unit page of the program's set-up view against a simulated first-generation drive in
// process, over the virtual CAN channel and TCP: a unit change converts the stored profile
// velocity, a unit write that the drive refuses has the six units written back, and a quantity
// whose values cannot be converted gets its old units back while the others keep their new ones.
#include "pages/drive_views.h"
#include "app/session/drive_session.h"
#include "pages/setup_dlg.h"
#include "pages/setup_unit_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace app::session;
using namespace app::frame;

using namespace pages;

namespace {

using e2e::Transport;
constexpr uint8_t kNode = 1;

class SetupPagesE2e : public ::testing::TestWithParam<Transport>, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-setup-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = 0x00000101; // first generation
        node.softwareVersion = "0.1088";
        node.dictionary = drivesim::DictionaryKind::Tables;
        node.userUnits = true;
        sim.addNode(node);
        serve(GetParam(), "setup0");
        sim.setManualClock(true);
        // Rotary units: count, RPM, RPM/s; 6000 increments per revolution.
        setObjects({{0x608A, 0, 172},
                    {0x608C, 0, 164},
                    {0x608E, 0, 164},
                    {0x6089, 0, 0},
                    {0x608B, 0, 0},
                    {0x608D, 0, 0},
                    {0x608F, 1, 6000},
                    {0x4010, 0, 0},
                    {0x4013, 1, 6000},
                    {0x6081, 0, 600}});

        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        ASSERT_TRUE(openProgram(prompter, parts));
        if (GetParam() == Transport::Vcan) {
            ASSERT_EQ(commLibrary().GetNumberOfCanChannels(1), 1);
        }
        connect(linkSettings(GetParam(), kNode, kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
        ASSERT_EQ(session().drives().size(), 1u);
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        unit = dynamic_cast<CSetupUnitDlg*>(setup->page(CSetupDlg::kUnit));
        ASSERT_NE(unit, nullptr);
    }

    void TearDown() override
    {
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    struct Value {
        uint16_t index;
        uint8_t sub;
        uint32_t value;
    };
    void setObjects(std::initializer_list<Value> values)
    {
        sim.withNode(kNode, [&](drivesim::Node& n) {
            for (const Value& v : values)
                ASSERT_TRUE(n.objects().setValue(v.index, v.sub, v.value)) << std::hex << v.index;
        });
    }
    uint32_t object(uint16_t index) { return stored(kNode, index, 0, 0xDEADBEEF); }
    void choose(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // The user's choice with the keyboard: Home, then Down to the item.
    void pick(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentText(), text);
    }
    void apply() { QTest::mouseClick(unit->control<QPushButton>(6000), Qt::LeftButton); }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CSetupUnitDlg* unit = nullptr;
};

TEST_P(SetupPagesE2e, AUnitChangeConvertsTheStoredProfileVelocity)
{
    unit->Reload(SetupPage::ReloadReason::Show);
    ASSERT_EQ(unit->unitCombo(1)->currentText(), "RPM");
    choose(unit->unitCombo(1), "count/sec");
    unit->OnApply();
    EXPECT_EQ(object(0x608C), 252u);
    // 600 revolutions a minute of 6000 increments each are 60000 increments a second.
    EXPECT_EQ(object(0x6081), 60000u);
    EXPECT_EQ(object(0x608A), 172u);
}

TEST_P(SetupPagesE2e, AFailedUnitWriteRestoresTheSixUnits)
{
    unit->Reload(SetupPage::ReloadReason::Show);
    choose(unit->unitCombo(0), "degree");
    choose(unit->unitCombo(1), "count/sec");
    choose(unit->unitCombo(2), "count/sec^2");
    sim.injectFault(kNode, 0x608D, 0, drivesim::Fault::abortWrites(0x08000020));
    prompter.expectMessage("A unit could not be written", fw::IDOK);
    unit->OnApply();
    sim.clearFaults();
    EXPECT_EQ(object(0x608A), 172u);
    EXPECT_EQ(object(0x608C), 164u);
    EXPECT_EQ(object(0x608E), 164u);
    EXPECT_EQ(object(0x6089), 0u);
    EXPECT_EQ(object(0x608B), 0u);
    EXPECT_EQ(object(0x6081), 600u); // nothing was converted
}

// No encoder increments: the degree position cannot be converted, the degree/sec velocity can.
// The velocity keeps its new unit with its converted values; only the position unit goes back.
TEST_P(SetupPagesE2e, ARefusedPositionKeepsTheConvertedVelocityInItsNewUnit)
{
    setObjects({{0x608F, 1, 0},
                {0x4013, 1, 0},
                {0x607F, 0, 3000},
                {0x6099, 1, 100},
                {0x6099, 2, 20},
                {0x607C, 0, 500}});
    unit->Reload(SetupPage::ReloadReason::Show);
    pick(unit->unitCombo(0), "degree");
    pick(unit->unitCombo(1), "degree/sec");
    prompter.expectMessage("stored position values cannot be converted", fw::IDOK);
    apply();
    // One revolution a minute is six degrees a second.
    EXPECT_EQ(object(0x608C), 241u);
    EXPECT_EQ(object(0x6081), 3600u);
    EXPECT_EQ(object(0x607F), 18000u);
    EXPECT_EQ(stored(kNode, 0x6099, 1, 0), 600u);
    EXPECT_EQ(stored(kNode, 0x6099, 2, 0), 120u);
    EXPECT_EQ(object(0x608A), 172u);
    EXPECT_EQ(object(0x607C), 500u);
    EXPECT_EQ(unit->unitCombo(0)->currentText(), "count");
    EXPECT_EQ(unit->unitCombo(1)->currentText(), "degree/sec");
    // The unit texts follow the drive's units.
    EXPECT_NE(frame->captureCommands().unitTexts().velocity, "RPM");
    EXPECT_EQ(unit->displayLabel(1611)->text(), frame->captureCommands().unitTexts().velocity);
}

// A velocity unit the page does not know: only the position changes, and its converted values
// stay with the new position unit.
TEST_P(SetupPagesE2e, AnUnknownVelocityUnitLeavesTheConvertedPositionInItsNewUnit)
{
    setObjects({{0x608C, 0, 0xA0}, {0x607C, 0, 3000}, {0x6067, 0, 600}});
    unit->Reload(SetupPage::ReloadReason::Show);
    ASSERT_EQ(unit->unitCombo(1)->currentText(), "Unknown (160)");
    pick(unit->unitCombo(0), "degree");
    prompter.expectMessage("stored velocity values cannot be converted", fw::IDOK);
    apply();
    EXPECT_EQ(object(0x608A), 65u);
    EXPECT_EQ(object(0x607C), 180u); // 3000 of 6000 increments: half a turn
    EXPECT_EQ(object(0x6067), 36u);
    EXPECT_EQ(object(0x608C), 0xA0u);
    EXPECT_EQ(object(0x6081), 600u);
    EXPECT_EQ(unit->unitCombo(0)->currentText(), "degree");
}

// The unit write refused half-way is followed by a write-back that fails too: it is named.
TEST_P(SetupPagesE2e, AFailedWriteBackIsNamed)
{
    unit->Reload(SetupPage::ReloadReason::Show);
    pick(unit->unitCombo(2), "count/sec^2");
    sim.injectFault(kNode, 0x608E, 0, drivesim::Fault::abortWrites(0x08000020));
    prompter.expectMessage("failed for 0x608E Acceleration Dimension", fw::IDOK);
    apply();
    sim.clearFaults();
    EXPECT_EQ(object(0x608E), 164u);
}

INSTANTIATE_TEST_SUITE_P(Links, SetupPagesE2e, ::testing::Values(Transport::Vcan, Transport::Tcp),
                         [](const auto& info) {
                             return info.param == Transport::Vcan ? "Vcan" : "Tcp";
                         });

} // namespace
