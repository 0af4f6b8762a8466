// The set-up view's pages against a simulated two-axis drive whose axes hold different values,
// over the virtual CAN channel and TCP: after axis 1 was shown, axis 2 is chosen in the device
// tree with some of its reads refused once. A value the drive did not give for axis 2 shows
// empty, Apply refuses it by name or leaves it out, and the simulator's journal shows that
// nothing of axis 1 reached axis 2. A first-generation drive, which lacks some of the objects,
// still applies.
#include "app/session/drive_session.h"
#include "app/frame/tool_pane.h"
#include "framework/property_grid.h"
#include "pages/drive_views.h"
#include "pages/setup_brake_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_motor_dlg.h"
#include "pages/setup_unit_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace app::frame;
using namespace pages;
using e2e::Transport;

namespace {

constexpr uint8_t kNode = 1;
constexpr uint32_t kRefused = 0x06010000;
constexpr uint16_t kAxis2 = 0x800; // axis 2's objects lie this far above axis 1's

struct Value {
    uint16_t index;
    uint8_t sub;
    uint32_t value;
};

class SetupValuesE2e : public ::testing::TestWithParam<Transport>, public e2e::FrameSim {
protected:
    // Serves one drive (a two-axis second-generation drive unless told otherwise) with the values
    // given, then connects the program and shows the set-up view on axis 1.
    void open(std::initializer_list<Value> values, uint32_t productCode = 0x20000001,
              const char* version = "0.2071")
    {
        ASSERT_TRUE(makeDir("trelm-setup-values-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = productCode;
        node.softwareVersion = version;
        node.dictionary = drivesim::DictionaryKind::Tables;
        node.tuningMs = 400;
        sim.addNode(node);
        sim.withNode(kNode, [&](drivesim::Node& n) {
            for (const Value& v : values)
                ASSERT_TRUE(n.objects().setValue(v.index, v.sub, v.value)) << std::hex << v.index;
        });
        serve(GetParam(), "values0");
        sim.setManualClock(true);
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        ASSERT_TRUE(openProgram(prompter, parts));
        connect(linkSettings(GetParam(), kNode, kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
        frame->SwitchView(1);
        setup = static_cast<CSetupDlg*>(frame->view(1));
    }

    void TearDown() override
    {
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    void clickTab(int tab)
    {
        QTabBar* tabs = setup->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        ASSERT_EQ(setup->tabs()->shownPage(), tab);
    }
    // Refuses the next read of each object.
    void refuseOnce(std::initializer_list<std::pair<uint16_t, uint8_t>> objects)
    {
        for (const auto& [index, sub] : objects)
            sim.injectFault(kNode, index, sub, drivesim::Fault::abortReads(kRefused).limit(1));
    }
    // The SDO writes the drive served since the journal was last cleared.
    std::vector<drivesim::SdoAccess> writes() const
    {
        std::vector<drivesim::SdoAccess> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.abortCode == 0)
                out.push_back(r);
        return out;
    }
    bool written(uint16_t index, uint8_t sub) const
    {
        for (const drivesim::SdoAccess& w : writes())
            if (w.index == index && w.sub == sub)
                return true;
        return false;
    }
    uint32_t object(uint16_t index, uint8_t sub = 0) { return stored(kNode, index, sub, 0); }
    // Lets the drive's clock run while the page's tuning timer watches, until the timer stops.
    void runTimerToEnd(fw::TimerHost& page, int timer)
    {
        for (int tick = 0; tick < 40 && page.IsTimerSet(timer); ++tick) {
            sim.advanceClock(250);
            page.FireTimer(timer);
        }
    }

    // Edits a grid item the way the user does: a click on its value, the text typed, Enter.
    static void typeInto(fw::PropertyGrid* grid, uint32_t data, const QString& text)
    {
        fw::GridProperty* item = grid->FindItemByData(data);
        ASSERT_NE(item, nullptr) << data;
        clickValue(grid, item);
        auto* edit = qobject_cast<QLineEdit*>(grid->editor());
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Chooses a grid item's option with the keyboard: its editor opens on a click, Down and Up
    // move to the option.
    static void chooseIn(fw::PropertyGrid* grid, uint32_t data, const QString& option)
    {
        fw::GridProperty* item = grid->FindItemByData(data);
        ASSERT_NE(item, nullptr) << data;
        clickValue(grid, item);
        auto* combo = qobject_cast<QComboBox*>(grid->editor());
        ASSERT_NE(combo, nullptr);
        const int target = combo->findText(option);
        ASSERT_GE(target, 0);
        while (grid->editor() == combo && combo->currentIndex() != target)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        if (grid->editor() == combo)
            QTest::keyClick(combo, Qt::Key_Return);
        ASSERT_EQ(item->shownText(), option);
    }
    static void clickValue(fw::PropertyGrid* grid, fw::GridProperty* item)
    {
        QTreeWidget* tree = grid->tree();
        QTreeWidgetItem* row =
            tree->findItems(item->name(), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_NE(row, nullptr);
        tree->scrollToItem(row);
        const QRect r = tree->visualItemRect(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(tree->columnViewportPosition(1) + 4, r.center().y()));
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CSetupDlg* setup = nullptr;
};

// Feedback 1 an incremental encoder on both axes, single feedback; axis 1 with a direction
// invert, 10000 counts and 17 single-turn bits, axis 2 without, 2500 counts and 13 bits.
const std::initializer_list<Value> kFeedbackAxes = {
    {0x2081, 0, 0x0F}, {0x2090, 0, 0},    {0x2098, 0, 127},  {0x608F, 1, 10000},
    {0x2091, 0, 0x10}, {0x20A2, 1, 17},   {0x2881, 0, 0x0F}, {0x2890, 0, 0},
    {0x2898, 0, 127},  {0x688F, 1, 2500}, {0x2891, 0, 0},    {0x28A2, 1, 13},
};

TEST_P(SetupValuesE2e, FeedbackApplyNeverWritesTheFirstAxisSetUpToTheSecond)
{
    ASSERT_NO_FATAL_FAILURE(open(kFeedbackAxes));
    clickTab(CSetupDlg::kFeedback);
    auto* page = dynamic_cast<CSetupFeedbackDlg*>(setup->page(CSetupDlg::kFeedback));
    ASSERT_NE(page, nullptr);
    fw::PropertyGrid* grid = page->grid(0);
    ASSERT_EQ(grid->FindItemByData(kItemResolution)->shownText(), "10000");
    ASSERT_EQ(grid->FindItemByData(kItemDirectionInvert)->shownText(), "True");

    refuseOnce({{0x688F, 1}, {0x2891, 0}, {0x28A2, 1}});
    clickAxis(1);
    EXPECT_EQ(grid->FindItemByData(kItemResolution)->shownText(), "");
    EXPECT_EQ(grid->FindItemByData(kItemDirectionInvert)->shownText(), "");

    // The shown values the drive did not give are refused by name; nothing is written.
    sim.clearJournal();
    prompter.expectMessage("Feedback1 Direction Invert", fw::IDOK);
    QTest::mouseClick(page->control<QPushButton>(1305), Qt::LeftButton);
    EXPECT_TRUE(writes().empty());

    // Entered by the user they are written; the single-turn bits of the serial encoder, which
    // an incremental sensor does not show, are left out.
    chooseIn(grid, kItemDirectionInvert, "False");
    typeInto(grid, kItemResolution, "2000");
    sim.clearJournal();
    QTest::mouseClick(page->control<QPushButton>(1305), Qt::LeftButton);
    EXPECT_TRUE(written(0x2881, 0));
    EXPECT_EQ(object(0x688F, 1), 2000u);
    EXPECT_EQ(object(0x2891), 0u);
    EXPECT_FALSE(written(0x28A2, 1));
    EXPECT_EQ(object(0x28A2, 1), 13u);
    // Axis 1 is untouched.
    EXPECT_EQ(object(0x608F, 1), 10000u);
    EXPECT_EQ(object(0x2091), 0x10u);
}

// A first-generation drive lacks the serial encoder's bit layout, the second hall pattern and
// the position offset: Apply still writes the set-up, without a question.
TEST_P(SetupValuesE2e, FeedbackApplyWorksOnAFirstGenerationDrive)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x608F, 1, 4000}}, 0x00000101, "0.1088"));
    clickTab(CSetupDlg::kFeedback);
    auto* page = dynamic_cast<CSetupFeedbackDlg*>(setup->page(CSetupDlg::kFeedback));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->grid(0)->FindItemByData(kItemResolution)->shownText(), "4000");
    sim.clearJournal();
    QTest::mouseClick(page->control<QPushButton>(1305), Qt::LeftButton);
    EXPECT_TRUE(written(0x608F, 1));
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        EXPECT_EQ(r.abortCode, 0u) << std::hex << r.index << " " << int(r.sub);
}

// The motor data of axis 1 (a sinusoidal motor on an analog hall sensor) and axis 2 (a
// trapezoidal one on a hall sensor), every value different.
const std::initializer_list<Value> kMotorAxes = {
    {0x6402, 0, 10},    {0x6075, 0, 10000}, {0x6073, 0, 2000}, {0x6080, 0, 3000}, {0x6076, 0, 500},
    {0x2004, 0, 50000}, {0x2005, 0, 40000}, {0x2001, 0, 700},  {0x2003, 0, 900},  {0x2002, 0, 800},
    {0x2000, 0, 4},     {0x2090, 0, 130},   {0x6C02, 0, 11},   {0x6875, 0, 500},  {0x6873, 0, 1500},
    {0x6880, 0, 6000},  {0x6876, 0, 200},   {0x2804, 0, 400},  {0x2805, 0, 300},  {0x2801, 0, 1200},
    {0x2803, 0, 1500},  {0x2802, 0, 1400},  {0x2800, 0, 2},    {0x2890, 0, 2},
};

// Every motor value axis 2 refuses shows empty after axis 1 was shown, and Apply refuses it by
// name; read, Apply writes axis 2's own values back and nothing of axis 1.
TEST_P(SetupValuesE2e, MotorApplyNeverWritesTheFirstAxisValuesToTheSecond)
{
    ASSERT_NO_FATAL_FAILURE(open(kMotorAxes));
    clickTab(CSetupDlg::kMotor);
    auto* page = dynamic_cast<CSetupMotorDlg*>(setup->page(CSetupDlg::kMotor));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->edit(CSetupMotorDlg::kMaxCurrentEdit)->text(), "20000");
    // Every optional value is written.
    for (int id : {CSetupMotorDlg::kBackEmfBox, CSetupMotorDlg::kResistanceBox,
                   CSetupMotorDlg::kQInductanceBox, CSetupMotorDlg::kDInductanceBox})
        QTest::keyClick(page->box(id), Qt::Key_Space);
    auto apply = [&] {
        QTest::mouseClick(page->control<QPushButton>(CSetupMotorDlg::kApplyButton), Qt::LeftButton);
    };

    struct Refused {
        uint16_t index;
        int id; // the edit that shows it, 0 for the type combo
        const char* field;
    };
    const Refused rows[] = {
        {0x6C02, 0, "MotorType"},
        {0x6875, CSetupMotorDlg::kRatedCurrentEdit, "Rated Current"},
        {0x6873, CSetupMotorDlg::kMaxCurrentEdit, "Maximum Current"},
        {0x6880, CSetupMotorDlg::kMaxSpeedEdit, "Maximum Motor Speed"},
        {0x6876, CSetupMotorDlg::kRatedTorqueEdit, "Motor Rated Torque"},
        {0x2804, CSetupMotorDlg::kTorqueConstantEdit, "Torque Constant"},
        {0x2805, CSetupMotorDlg::kBackEmfEdit, "Back-EMF Constant"},
        {0x2801, CSetupMotorDlg::kResistanceEdit, "Resistance"},
        {0x2803, CSetupMotorDlg::kQInductanceEdit, "Inductance (Q-Axis Inductance)"},
        {0x2802, CSetupMotorDlg::kDInductanceEdit, "D-Axis Inductance"},
        {0x2800, CSetupMotorDlg::kPolePairEdit, "Pole Pair"},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.field);
        clickAxis(0);
        refuseOnce({{row.index, 0}});
        clickAxis(1);
        if (row.id)
            EXPECT_EQ(page->edit(row.id)->text(), "");
        else
            EXPECT_EQ(page->typeCombo()->currentIndex(), -1);
        sim.clearJournal();
        prompter.expectMessage(row.field, fw::IDOK);
        apply();
        EXPECT_TRUE(writes().empty());
    }

    clickAxis(0);
    clickAxis(1);
    EXPECT_EQ(page->edit(CSetupMotorDlg::kMaxCurrentEdit)->text(), "750");
    sim.clearJournal();
    apply();
    EXPECT_TRUE(written(0x6C02, 0));
    for (const Value& v : kMotorAxes) {
        const bool axis2 = v.index >= 0x6800 || (v.index >= 0x2800 && v.index < 0x4000);
        EXPECT_TRUE(!axis2 || object(v.index, v.sub) == v.value) << std::hex << v.index;
    }
    EXPECT_EQ(object(0x688F, 1), 12u); // 2 pole pairs on a hall sensor
    EXPECT_FALSE(written(0x2FFF, 0));  // the model is unchanged
    EXPECT_EQ(object(0x6075), 10000u);
}

// The pole pair edit stands for the object the chosen type writes: choosing a linear type on a
// drive that takes a magnet pitch shows the drive's pitch, never the pole pair count as one.
TEST_P(SetupValuesE2e, MotorPitchEditShowsTheObjectTheChosenTypeWrites)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x6402, 0, 10},
                                  {0x2000, 0, 4},
                                  {0x2006, 0, 30000},
                                  {0x6C02, 0, 10},
                                  {0x2800, 0, 2},
                                  {0x2806, 0, 20000}}));
    auto* page = dynamic_cast<CSetupMotorDlg*>(setup->page(CSetupDlg::kMotor));
    ASSERT_NE(page, nullptr);
    QLineEdit* pitch = page->edit(CSetupMotorDlg::kPolePairEdit);
    ASSERT_EQ(pitch->text(), "4");
    auto choose = [&](const QString& type) {
        QComboBox* combo = page->typeCombo();
        const int target = combo->findText(type);
        ASSERT_GE(target, 0);
        combo->setFocus();
        while (combo->currentIndex() != target)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    };

    refuseOnce({{0x6C02, 0}});
    clickAxis(1);
    EXPECT_EQ(pitch->text(), "2");
    ASSERT_NO_FATAL_FAILURE(choose("Linear Sinusoidal PM BL Motor"));
    EXPECT_EQ(page->label(CSetupMotorDlg::kPolePairLabel)->text(), "Magnetic Pitch");
    EXPECT_EQ(pitch->text(), "20000");
    sim.clearJournal();
    QTest::mouseClick(page->control<QPushButton>(CSetupMotorDlg::kApplyButton), Qt::LeftButton);
    EXPECT_EQ(object(0x6C02), 0x800Au);
    EXPECT_EQ(object(0x2806), 20000u);
    EXPECT_EQ(object(0x2800), 2u);

    // Back to a rotary type: the drive's pole pairs; a pitch the drive refuses shows empty.
    ASSERT_NO_FATAL_FAILURE(choose("Sinusoidal PM BL Motor"));
    EXPECT_EQ(pitch->text(), "2");
    clickAxis(0);
    refuseOnce({{0x2806, 0}});
    clickAxis(1);
    EXPECT_EQ(page->label(CSetupMotorDlg::kPolePairLabel)->text(), "Magnetic Pitch");
    EXPECT_EQ(pitch->text(), "");
    sim.clearJournal();
    prompter.expectMessage("Magnetic Pitch", fw::IDOK);
    QTest::mouseClick(page->control<QPushButton>(CSetupMotorDlg::kApplyButton), Qt::LeftButton);
    EXPECT_TRUE(writes().empty());
}

// The brake of axis 1 on a digital output, axis 2's under voltage control; subindexes 1 to 7:
// type, polarity, release and holding delay, minimum speed, turn-on and hold voltage.
constexpr uint32_t kBrakeAxis1[] = {1, 1, 150, 250, 40, 24, 12};
constexpr uint32_t kBrakeAxis2[] = {2, 0, 300, 400, 80, 18, 6};

// Each brake value axis 2 refuses after axis 1 was shown shows empty; Apply refuses a shown
// one by name, leaves out the polarity that voltage control does not let the user choose, and
// never writes one of axis 1's values to axis 2.
TEST_P(SetupValuesE2e, BrakeApplyNeverWritesTheFirstAxisValuesToTheSecond)
{
    std::vector<Value> values;
    for (uint8_t sub = 1; sub <= 7; ++sub) {
        values.push_back({0x2320, sub, kBrakeAxis1[sub - 1]});
        values.push_back({0x2B20, sub, kBrakeAxis2[sub - 1]});
    }
    ASSERT_NO_FATAL_FAILURE(open({}));
    sim.withNode(kNode, [&](drivesim::Node& n) {
        for (const Value& v : values)
            ASSERT_TRUE(n.objects().setValue(v.index, v.sub, v.value));
    });
    clickTab(CSetupDlg::kBrake);
    auto* page = dynamic_cast<CSetupBrakeDlg*>(setup->page(CSetupDlg::kBrake));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->typeCombo()->currentText(), "Digital Output bit0");
    ASSERT_EQ(page->releaseDelayEdit()->text(), "150");

    struct Refused {
        uint8_t sub;
        QWidget* control;
        const char* refusal; // nullptr: Apply writes the rest
    };
    const Refused rows[] = {
        {1, page->typeCombo(), "Brake Type"},
        {2, page->polarityCombo(), nullptr},
        {3, page->releaseDelayEdit(), "Brake Release Delay Time"},
        {4, page->holdingDelayEdit(), "Brake Holding Delay Time"},
        {5, page->minSpeedEdit(), nullptr},
        {6, page->turnOnVoltageEdit(), "Turn On Voltage"},
        {7, page->holdVoltageEdit(), "Hold On Voltage"},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(int(row.sub));
        clickAxis(0);
        refuseOnce({{0x2B20, row.sub}});
        clickAxis(1);
        if (auto* combo = qobject_cast<QComboBox*>(row.control))
            EXPECT_EQ(combo->currentIndex(), -1);
        else
            EXPECT_EQ(static_cast<QLineEdit*>(row.control)->text(), "");
        sim.clearJournal();
        if (row.refusal)
            prompter.expectMessage(row.refusal, fw::IDOK);
        QTest::mouseClick(page->control<QPushButton>(1405), Qt::LeftButton);
        if (row.refusal)
            EXPECT_TRUE(writes().empty());
        else
            EXPECT_TRUE(written(0x2B20, 6));
        for (const drivesim::SdoAccess& w : writes()) {
            EXPECT_EQ(w.index, 0x2B20);
            EXPECT_NE(w.sub, row.sub);
            EXPECT_EQ(w.value, kBrakeAxis2[w.sub - 1]) << int(w.sub);
        }
    }
    for (uint8_t sub = 1; sub <= 7; ++sub)
        EXPECT_EQ(object(0x2320, sub), kBrakeAxis1[sub - 1]);
}

// Axis 1 a rotary motor in degrees (0.1 degree), axis 2 a linear motor in millimetres: the
// unit lists follow the motor type, so an unread one lets Apply write nothing.
TEST_P(SetupValuesE2e, UnitApplyNeverWritesUnitsOfAnUnreadMotorTypeOrAnUnreadUnit)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x6402, 0, 0},
                                  {0x608A, 0, kDimDegree},
                                  {0x6089, 0, static_cast<uint8_t>(-1)},
                                  {0x6C02, 0, 0x8000},
                                  {0x688A, 0, kDimMeter},
                                  {0x6889, 0, static_cast<uint8_t>(-3)}}));
    clickTab(CSetupDlg::kUnit);
    auto* page = dynamic_cast<CSetupUnitDlg*>(setup->page(CSetupDlg::kUnit));
    ASSERT_NE(page, nullptr);
    QComboBox* position = page->unitCombo(0);
    QComboBox* notation = page->notationCombo(0);
    ASSERT_EQ(position->currentText(), "degree");
    ASSERT_EQ(notation->currentText(), "-1");
    auto apply = [&] { QTest::mouseClick(page->control<QPushButton>(6000), Qt::LeftButton); };

    // Motor type unread: the rotary lists show, but a rotary unit chosen for the linear motor
    // is not written.
    refuseOnce({{0x6C02, 0}});
    clickAxis(1);
    ASSERT_EQ(position->findText("degree"), 1);
    position->setFocus();
    QTest::keyClick(position, Qt::Key_Home);
    QTest::keyClick(position, Qt::Key_Down);
    ASSERT_EQ(position->currentText(), "degree");
    sim.clearJournal();
    prompter.expectMessage("Motor Type", fw::IDOK);
    apply();
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(object(0x688A), uint32_t{kDimMeter});

    // A unit or notation unread shows no selection and is refused by name (the frame's unit
    // texts read it first, so it is refused twice).
    const struct {
        uint16_t index;
        const char* field;
    } kUnread[] = {{0x688C, "Velocity Unit"}, {0x688B, "Velocity Notation"}};
    for (const auto& c : kUnread) {
        SCOPED_TRACE(c.field);
        clickAxis(0);
        sim.injectFault(kNode, c.index, 0, drivesim::Fault::abortReads(kRefused).limit(2));
        clickAxis(1);
        EXPECT_EQ(position->currentText(), "meter");
        EXPECT_EQ(notation->currentText(), "-3");
        QComboBox* unread = c.index == 0x688C ? page->unitCombo(1) : page->notationCombo(1);
        EXPECT_EQ(unread->currentIndex(), -1);
        sim.clearJournal();
        prompter.expectMessage(c.field, fw::IDOK);
        apply();
        EXPECT_TRUE(writes().empty());
    }

    // All read: Apply writes axis 2's own units back, nothing of axis 1's.
    clickAxis(0);
    clickAxis(1);
    sim.clearJournal();
    apply();
    EXPECT_TRUE(written(0x688A, 0));
    EXPECT_EQ(object(0x688A), uint32_t{kDimMeter});
    EXPECT_EQ(static_cast<int8_t>(object(0x6889)), -3);
    EXPECT_FALSE(written(0x608A, 0));
    EXPECT_EQ(object(0x608A), uint32_t{kDimDegree});
}

// The manual current tuning's amplitude is a percent of the selected axis's rated current:
// axis 2's unread rated current leaves it empty, and neither Apply nor the slider writes axis
// 1's into axis 2's square wave.
TEST_P(SetupValuesE2e, CurrentTuningNeverTakesTheAmplitudeFromTheFirstAxis)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x6075, 0, 10000}, {0x6875, 0, 500}}));
    clickTab(CSetupDlg::kCurrentTuning);
    auto* page = dynamic_cast<CSetupCurrentDlg*>(setup->page(CSetupDlg::kCurrentTuning));
    ASSERT_NE(page, nullptr);
    QLineEdit* amplitude = page->control<QLineEdit>(1035);
    ASSERT_EQ(amplitude->text(), "2000"); // 20 % of 10000 mA

    refuseOnce({{0x6875, 0}});
    clickAxis(1);
    EXPECT_EQ(amplitude->text(), "");
    sim.clearJournal();
    prompter.expectMessage("Current Amplitude (mA)", fw::IDOK);
    QTest::mouseClick(page->control<QPushButton>(1507), Qt::LeftButton);
    // The manual tuning enables the amplitude's slider.
    QTest::keyClick(page->control<QComboBox>(1102), Qt::Key_Down);
    prompter.expectMessage("Current Amplitude (mA)", fw::IDOK);
    QSlider* slider = page->control<QSlider>(1119);
    ASSERT_TRUE(slider->isEnabled());
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(page->control<QLineEdit>(1031)->text(), "21");
    EXPECT_TRUE(writes().empty());

    // Read again, axis 2's own rated current gives the amplitude.
    clickAxis(0);
    clickAxis(1);
    EXPECT_EQ(amplitude->text(), "105"); // 21 % of 500 mA
    QTest::mouseClick(page->control<QPushButton>(1507), Qt::LeftButton);
    EXPECT_EQ(static_cast<int32_t>(object(0x2F2A, 2)), 105);
    EXPECT_EQ(static_cast<int32_t>(object(0x2F2C, 2)), -105);
}

// The velocity tuning's profile type and motor type belong to the axis they were read from.
TEST_P(SetupValuesE2e, VelocityTuningNeverTakesTheProfileOrMotorTypeFromTheFirstAxis)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x6086, 0, 1}, {0x6886, 0, 0}}));
    clickTab(CSetupDlg::kVelocityTuning);
    auto* page = dynamic_cast<CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(page, nullptr);
    QComboBox* profile = page->control<QComboBox>(1021);
    ASSERT_EQ(profile->currentText(), "Sinusoidal Profile");
    auto apply = [&] { QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton); };

    // Motor type unread: the gains' scale is unknown, so they show empty and, editable in the
    // manual tuning, are refused.
    QTest::keyClick(page->control<QComboBox>(1601), Qt::Key_Down);
    refuseOnce({{0x6886, 0}, {0x6C02, 0}});
    clickAxis(1);
    EXPECT_EQ(profile->currentIndex(), -1);
    EXPECT_EQ(page->control<QLineEdit>(1603)->text(), "");
    EXPECT_EQ(page->control<QLineEdit>(1605)->text(), "");
    EXPECT_EQ(page->control<QLabel>(1114)->text(), "?");
    sim.clearJournal();
    prompter.expectMessage("Velocity Control P-Gain", fw::IDOK);
    apply();
    EXPECT_TRUE(writes().empty());

    // Only the profile type unread: Apply writes the rest and leaves the profile type alone.
    clickAxis(0);
    refuseOnce({{0x6886, 0}});
    clickAxis(1);
    EXPECT_EQ(profile->currentIndex(), -1);
    EXPECT_NE(page->control<QLineEdit>(1603)->text(), "");
    sim.clearJournal();
    apply();
    EXPECT_TRUE(written(0x2F2E, 2)); // record 30's target
    EXPECT_FALSE(written(0x6886, 0));
    EXPECT_EQ(object(0x6886), 0u);
    EXPECT_EQ(object(0x6086), 1u);
}

// The velocity controller of axis 1 and axis 2, set 0, every value different.
const std::initializer_list<Value> kVelocityAxes = {
    {0x2201, 1, 300}, {0x2201, 2, 40}, {0x2201, 3, 30}, {0x2201, 7, 5000}, {0x2281, 1, 1000},
    {0x2A01, 1, 200}, {0x2A01, 2, 20}, {0x2A01, 3, 10}, {0x2A01, 7, 7000}, {0x2A81, 1, 3000},
};

// In the auto tuning the gains, the inertia and the second position are the drive's, not the
// user's: one of axis 2's left unread is left out of Apply, which writes the rest as without
// the refusal. In the manual tuning the user sets them, so an unread one is refused by name.
TEST_P(SetupValuesE2e, VelocityTuningApplyLeavesOutUnreadValuesTheUserCannotSet)
{
    ASSERT_NO_FATAL_FAILURE(open(kVelocityAxes));
    clickTab(CSetupDlg::kVelocityTuning);
    auto* page = dynamic_cast<CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->control<QLineEdit>(1031)->text(), "5000");
    auto apply = [&] { QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton); };
    auto sameWrites = [](std::vector<drivesim::SdoAccess> v) {
        std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> out;
        for (const drivesim::SdoAccess& a : v)
            out.emplace_back(a.index, a.sub, a.value);
        return out;
    };

    // Axis 2 read in full: the writes Apply makes.
    clickAxis(1);
    sim.clearJournal();
    apply();
    const auto full = sameWrites(writes());
    ASSERT_FALSE(full.empty());
    for (const auto& [index, sub, value] : full)
        EXPECT_FALSE(index == 0x2201 || index == 0x2281) << std::hex << index;

    struct Row {
        uint16_t index; // refused
        uint8_t sub;
        int times; // reads of it when axis 2 is shown
        int id;    // its edit
        std::vector<std::pair<uint16_t, uint8_t>> leftOut;
    };
    const Row rows[] = {
        {0x2A01, 7, 1, 1031, {{0x2A01, 7}}},              // system inertia
        {0x2A01, 1, 2, 1603, {{0x2A01, 1}}},              // P gain
        {0x2A81, 1, 2, 1619, {{0x2A81, 1}}},              // position P gain
        {0x6864, 0, 1, 1623, {{0x2F2F, 2}}},              // position 2: record 31's target
        {0x6C02, 0, 1, 1605, {{0x2A01, 1}, {0x2A01, 2}}}, // motor type: P and I unscaled
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        clickAxis(0);
        sim.injectFault(kNode, row.index, row.sub,
                        drivesim::Fault::abortReads(kRefused).limit(row.times));
        clickAxis(1);
        EXPECT_EQ(page->control<QLineEdit>(row.id)->text(), "");
        sim.clearJournal();
        apply();
        auto expected = full;
        std::erase_if(expected, [&](const auto& w) {
            for (const auto& [index, sub] : row.leftOut)
                if (std::get<0>(w) == index && std::get<1>(w) == sub)
                    return true;
            return false;
        });
        EXPECT_EQ(sameWrites(writes()), expected);
    }
    EXPECT_EQ(object(0x2A01, 7), 7000u);
    EXPECT_EQ(object(0x2A01, 1), 200u);

    // The manual tuning: the user could enter it, so Apply refuses it by name.
    QTest::keyClick(page->control<QComboBox>(1601), Qt::Key_Down);
    clickAxis(0);
    refuseOnce({{0x2A01, 7}});
    clickAxis(1);
    EXPECT_EQ(page->control<QLineEdit>(1031)->text(), "");
    sim.clearJournal();
    prompter.expectMessage("System Inertia", fw::IDOK);
    apply();
    EXPECT_TRUE(writes().empty());
}

// A finished auto tuning's status never ends the next one: neither the statusword the last
// tuning ended with nor the monitor's; a statusword read refused at the next tuning's first
// check leaves the page watching.
TEST_P(SetupValuesE2e, EachTuningStartIsWatchedAfresh)
{
    ASSERT_NO_FATAL_FAILURE(open({{0x2212, 0, 2000},
                                  {0x2211, 0, 20000},
                                  {0x2210, 0, 200000},
                                  {0x2001, 0, 500},
                                  {0x2003, 0, 1000},
                                  {0x6075, 0, 2000},
                                  {0x21A1, 0, 2000}}));
    const struct {
        int tab;
        int start;
        int tuningTimer;
        int monitorTimer;
        const char* done;
    } kPages[] = {
        {CSetupDlg::kVelocityTuning, 1614, CSetupVelocityDlg::IDT_VELOCITY_TUNING,
         CSetupVelocityDlg::IDT_VELOCITY_MONITOR, "Velocity Auto Tuning is completed."},
        {CSetupDlg::kCurrentTuning, 1508, CSetupCurrentDlg::IDT_CURRENT_TUNING,
         CSetupCurrentDlg::IDT_CURRENT_MONITOR, "Current Auto Tuning Complete."},
    };
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.done);
        clickTab(p.tab);
        auto* page = dynamic_cast<TuningPage*>(setup->page(p.tab));
        ASSERT_NE(page, nullptr);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            // The monitor sees the end of the first tuning.
            page->FireTimer(p.monitorTimer);
            prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
            QTest::mouseClick(page->control<QPushButton>(p.start), Qt::LeftButton);
            ASSERT_TRUE(page->tuning().running());
            if (run == 1) {
                refuseOnce({{0x6041, 0}});
                page->FireTimer(p.tuningTimer);
                EXPECT_TRUE(page->tuning().running());
            }
            prompter.expectMessage(p.done, fw::IDOK);
            runTimerToEnd(*page, p.tuningTimer);
            EXPECT_FALSE(page->tuning().running());
        }
    }
}

// The halt decides on this axis's state, never on the one the monitor read of another axis:
// axis 1 seen off, axis 2 on with its statusword refused at the halt, Halt still halts axis 2.
TEST_P(SetupValuesE2e, VelocityTuningHaltNeverDecidesOnAnotherAxisState)
{
    ASSERT_NO_FATAL_FAILURE(open({}));
    clickTab(CSetupDlg::kVelocityTuning);
    auto* page = dynamic_cast<CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(page, nullptr);
    page->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_MONITOR);
    ASSERT_NE(page->control<QLineEdit>(1030)->text(), "");

    clickAxis(1);
    session().SetServoState(true);
    refuseOnce({{0x6841, 0}});
    sim.clearJournal();
    QTest::mouseClick(page->control<QPushButton>(1602), Qt::LeftButton);
    std::vector<uint32_t> controlwords;
    for (const drivesim::SdoAccess& w : writes())
        if (w.index == 0x6840)
            controlwords.push_back(w.value);
    ASSERT_EQ(controlwords.size(), 2u);
    EXPECT_TRUE(controlwords[0] & 0x100);
    EXPECT_FALSE(controlwords[1] & 0x100);
    // The pulse keeps axis 2 enabled and leaves axis 1 alone.
    EXPECT_EQ(controlwords[1], 0x0Fu);
    EXPECT_FALSE(written(0x6040, 0));
}

INSTANTIATE_TEST_SUITE_P(Links, SetupValuesE2e, ::testing::Values(Transport::Vcan, Transport::Tcp),
                         [](const auto& info) {
                             return info.param == Transport::Vcan ? "Vcan" : "Tcp";
                         });

} // namespace
