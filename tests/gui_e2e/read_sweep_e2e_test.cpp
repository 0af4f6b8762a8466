// The read-failure sweep: every page and dialog that reads drive objects, on a drive with two
// axes whose objects hold different values, over the virtual CAN channel and TCP, on both
// generations. For each object a page reads of the second axis, one run refuses that read once
// after the first axis was shown, clicks the second axis in the device tree and does the page's
// user actions through Qt's input. The drive's journal must then show only writes that the same
// steps without the refusal make too (same objects, values and order), but for a stop that a
// refused statusword read does not skip, and the page must show the object as unread. The table lists each page's reads; a read the page makes that has no
// row fails the page's run, so a new read is seen in review.
#include "app/frame/resource_ids.h"
#include "app/firmware/firmware_update_dlg.h"
#include "app/frame/tool_pane.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_dlg.h"
#include "app/parameters/row_job.h"
#include "framework/ribbon.h"
#include "app/session/drive_session.h"
#include "framework/caption_bar.h"
#include "framework/status_bar.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "controls/button_st.h"
#include "controls/grid_ctrl.h"
#include "pages/page_support.h"
#include "pages/feedback_grid.h"
#include "pages/setup_dlg.h"
#include "pages/setup_page_base.h"
#include "pages/setup_feedback_dlg.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "framework/property_grid.h"
#include "tests/gui_e2e/read_sweep_fixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

using namespace e2e::sweep;
using e2e::Transport;

namespace {

constexpr unsigned kFirst = 1, kSecond = 2, kBoth = kFirst | kSecond;

// What a page shows for a value it read; unread is how it shows a value it could not read.
struct Shown {
    const char* what = nullptr; // the widget, for messages; null when the page does not show it
    std::function<QString(SweepRun&)> text;
    QString unread;
    // The page may show the unread look for a value it read (a field the record leaves unused).
    bool blankWhenRead = false;
};

// One read of the page: the object of the second axis (in axis-1 numbering), the generations
// that read it and what shows it.
struct Row {
    Object object;
    Shown shown;
    unsigned generations = kBoth;
    // False for a read that rows of the same kind stand for (a long table's alike records).
    bool refuse = true;
    // How many reads in a row are refused: two where the page reads the object a second time
    // (after the ribbon, or once more as a parameter set loads) and only that read shows.
    unsigned refusals = 1;
};

// The same read on both generations, at their own objects.
void AddRow(std::vector<Row>& rows, Object second, Object first, const Shown& shown)
{
    rows.push_back({second, shown, kSecond});
    rows.push_back({first, shown, kFirst});
}

// Values that make the two axes differ: value1 on the first axis, value2 on the second.
struct Value {
    Object object;
    uint32_t value1, value2;
    unsigned generations = kBoth;
};

struct Page {
    const char* name;
    std::vector<Value> values;
    // Shows the page on the first axis, after the connection (none: the frame as it opens).
    std::function<void(SweepRun&)> show;
    // What follows the click on the second axis before the page is looked at (a poll tick).
    std::function<void(SweepRun&)> settle;
    // The user's actions on the second axis.
    std::function<void(SweepRun&)> act;
    std::vector<Row> rows;
    std::vector<std::pair<QString, int>> answers;
    // The generations on which the actions write to the drive when every read succeeds.
    unsigned writesOn = kBoth;
    // Whether the actions save a file when every read succeeds.
    bool saves = false;
    // Whether the program runs with its drive views (the frame's own reads alone: without).
    bool views = true;
    // Whether the program has its scope pane.
    bool scope = false;
    // Whether the page runs over TCP too (the reads it refuses are SDO reads there as well).
    bool overTcp = true;
    // Whether it also runs over TCP with three drives.
    bool threeDrivesOverTcp = false;
    // Whether the refusal meets the connection's scan instead of a click on the second axis.
    bool atConnect = false;
    // Whether what the page shows is looked at after the actions (a dialog they open) instead
    // of after the click.
    bool shownAfterAct = false;
    // Reads of a long list of alike rows that need no row of their own (a parameter table's
    // values); some of them stand for the rest with a row.
    std::function<bool(const Object&)> listed;
    // Whether a write of the run with the refusal stands for a write of the run without it;
    // equal unless the page derives the value from what it read (an output mask).
    std::function<bool(const Write& refused, const Write& baseline)> fits;
    // Writes that a refused read may add: a switch-off of an axis whose state could not be read,
    // which gives the drive no value.
    std::function<bool(const Write&)> switchOff;
};

// ---- Widgets of the views ----

template <class T> T* ViewControl(SweepRun& run, int view, int id)
{
    return static_cast<pages::DriveView*>(run.frame->view(view))->control<T>(id);
}

// Moves the drive's clock by 100 ms and fires a view's timer once.
void Tick(SweepRun& run, int view, int timer, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        run.sim.advanceClock(100);
        static_cast<pages::DriveView*>(run.frame->view(view))->FireTimer(timer);
    }
}

void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}
void Click(QPushButton* button)
{
    if (button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
}
Shown ViewEdit(int view, int id, const char* what)
{
    return {what, [=](SweepRun& r) { return ViewControl<QLineEdit>(r, view, id)->text(); }, ""};
}
// A combo shows no selection for an unread value.
Shown ViewChoice(int view, int id, const char* what)
{
    return {what,
            [=](SweepRun& r) {
                auto* c = ViewControl<QComboBox>(r, view, id);
                return c->currentIndex() < 0 ? QString() : c->currentText();
            },
            ""};
}
const Shown kNotShown{};

// The ribbon's interval time, none while the drive's sampling rate is unread.
Shown IntervalShown()
{
    return {"Interval time",
            [](SweepRun& r) {
                return r.frame->ribbon()->comboBox(app::frame::ID_CMB_INTERVAL_TIME)->currentText();
            },
            ""};
}

// What a click on an axis reads for the whole window (the ribbon's capture settings and the unit
// texts), whichever page is shown. Pages that show the units give their labels.
using LabelOf = std::function<QLabel*(SweepRun&, int id)>;
void AddSelectionRows(Page& p, LabelOf label = {}, int position = 0, int velocity = 0,
                      int acceleration = 0)
{
    auto unit = [&](int id, const char* what) {
        if (!label || !id)
            return kNotShown;
        return Shown{what, [=](SweepRun& r) { return label(r, id)->text(); }, "?"};
    };
    // The ribbon's trigger mode and level (looked at by the scope capture's run) and the
    // capture rate, whose interval times show only while it is read.
    p.rows.push_back({{0x51F0, 0}, kNotShown, kSecond});
    p.rows.push_back({{0x51FA, 0}, IntervalShown()});
    p.rows.push_back({{0x51FD, 0}, kNotShown});
    p.rows.push_back({{0x6089, 0}, unit(position, "Position unit")});
    p.rows.push_back({{0x608A, 0}, unit(position, "Position unit")});
    p.rows.push_back({{0x608B, 0}, unit(velocity, "Velocity unit")});
    p.rows.push_back({{0x608C, 0}, unit(velocity, "Velocity unit")});
    p.rows.push_back({{0x608D, 0}, unit(acceleration, "Acceleration unit")});
    p.rows.push_back({{0x608E, 0}, unit(acceleration, "Acceleration unit")});
}

// ---- Motion page ----

QComboBox* MotionCombo(SweepRun& r, int id) { return ViewControl<QComboBox>(r, kMotionView, id); }
QPushButton* MotionButton(SweepRun& r, int id)
{
    return ViewControl<QPushButton>(r, kMotionView, id);
}
void MotionTick(SweepRun& r, int times = 1)
{
    Tick(r, kMotionView, pages::IDT_MOTION_REFRESH, times);
}

// The simulated velocity of the axis the run looks at.
double AxisVelocity(SweepRun& r)
{
    double v = 0;
    r.sim.withNode(r.refusedNode(), [&](drivesim::Node& n) {
        const drivesim::Axis* axis = n.axis(r.firstGeneration() || r.onFirst ? 0 : 1);
        v = axis ? axis->velocity() : 0.0;
    });
    return v;
}

Page MotionPage()
{
    Page p;
    p.name = "Motion";
    p.values = {
        {{0x6081, 0}, 5000, 100},  {{0x6083, 0}, 100000, 1000}, {{0x6084, 0}, 90000, 900},
        {{0x60A4, 1}, 7000, 70},   {{0x6086, 0}, 1, 0},         {{0x6098, 0}, 17, 20},
        {{0x607C, 0}, 300, 40},    {{0x6099, 1}, 2000, 200},    {{0x6099, 2}, 1000, 100},
        {{0x609A, 0}, 50000, 500},
    };
    p.show = [](SweepRun& r) { MotionTick(r); };
    p.act = [](SweepRun& r) {
        // Profile position: a move to 500.
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(MotionCombo(r, 801), 1));
        MotionTick(r);
        Type(ViewControl<QLineEdit>(r, kMotionView, 806), "500");
        Click(MotionButton(r, 828));
        MotionTick(r, 3);
        // Homing: its parameters set.
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(MotionCombo(r, 801), 6));
        MotionTick(r);
        Click(MotionButton(r, 839));
        // Profile velocity forward, the ribbon's Halt (a moving axis stops), then velocity 0.
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(MotionCombo(r, 801), 3));
        MotionTick(r);
        Click(MotionButton(r, 838));
        MotionTick(r, 2);
        const bool moving = AxisVelocity(r) != 0.0;
        r.frame->ribbon()->trigger(app::frame::ID_BTN_HALT);
        MotionTick(r, 5);
        if (moving) {
            EXPECT_EQ(AxisVelocity(r), 0.0) << "the axis still runs after Halt";
        }
        Click(MotionButton(r, 847));
        MotionTick(r);
    };
    // Halt on an axis the refusal left standing writes its stop to another controlword than
    // the moving axis's: any stop that enables nothing stands for the run's Halt.
    p.fits = [](const Write& refused, const Write& baseline) {
        auto stop = [](uint32_t v) { return (v & 0x100) != 0 || v == 0x0002; };
        if (refused.node == baseline.node && refused.index == baseline.index
            && refused.sub == baseline.sub && (refused.index & 0xF7FF) == 0x6040
            && stop(refused.value) && stop(baseline.value) && (refused.value & 0x0F) != 0x0F)
            return true;
        return refused == baseline;
    };
    p.rows = {
        // The controlword Halt sets its bit in.
        {{0x6040, 0}, kNotShown},
        {{0x6041, 0}, ViewEdit(kMotionView, 840, "Status word")},
        {{0x6061, 0}, kNotShown},
        {{0x6064, 0}, ViewEdit(kMotionView, 802, "Actual position")},
        {{0x606C, 0}, ViewEdit(kMotionView, 803, "Actual velocity")},
        {{0x4208, 0}, ViewEdit(kMotionView, 804, "Actual current"), kFirst},
        {{0x2181, 0}, ViewEdit(kMotionView, 804, "Actual current"), kSecond},
        {{0x60F4, 0}, ViewEdit(kMotionView, 805, "Following error")},
        {{0x6086, 0}, ViewChoice(kMotionView, 841, "Profile Type")},
        {{0x6081, 0}, ViewEdit(kMotionView, 807, "Velocity")},
        {{0x6083, 0}, ViewEdit(kMotionView, 808, "Acceleration")},
        {{0x6084, 0}, ViewEdit(kMotionView, 809, "Deceleration")},
        {{0x60A4, 1}, ViewEdit(kMotionView, 842, "Jerk")},
        {{0x6098, 0}, ViewChoice(kMotionView, 816, "Homing Method")},
        {{0x607C, 0}, ViewEdit(kMotionView, 817, "Home Offset")},
        {{0x6099, 1}, ViewEdit(kMotionView, 818, "Speed Switch Search")},
        {{0x6099, 2}, ViewEdit(kMotionView, 819, "Speed for Zero Search")},
        {{0x609A, 0}, ViewEdit(kMotionView, 820, "Homing Acceleration")},
        {{0x2402, 0}, ViewEdit(kMotionView, 1028, "Current Threshold for Homing"), kSecond},
        {{0x4500, 0}, ViewEdit(kMotionView, 1028, "Current Threshold for Homing"), kFirst},
        // The sensors choose the modes offered.
        {{0x2081, 0}, kNotShown, kSecond},
        {{0x2090, 0}, kNotShown, kSecond},
        {{0x2098, 0}, kNotShown, kSecond},
        {{0x4010, 0}, kNotShown, kFirst},
        {{0x4008, 0}, kNotShown, kFirst},
        {{0x4011, 0}, kNotShown, kFirst},
    };
    AddSelectionRows(
        p, [](SweepRun& r, int id) { return ViewControl<QLabel>(r, kMotionView, id); }, 1069, 1611,
        1610);
    return p;
}

// ---- I/O monitor ----

pages::CIOMonitorDlg& Io(SweepRun& r)
{
    return *static_cast<pages::CIOMonitorDlg*>(r.frame->view(kIoView));
}
void IoTick(SweepRun& r, int times = 1) { Tick(r, kIoView, pages::IDT_IO_MONITOR, times); }
QString ChoiceText(QComboBox* c) { return c->currentIndex() < 0 ? QString() : c->currentText(); }

Page IoPage()
{
    Page p;
    p.name = "IoMonitor";
    // The second axis's first output is its brake, switched on; the first axis's is digital.
    p.values = {
        {{0x2302, 1}, 0, 1, kSecond},
        {{0x4802, 1}, 0, 1, kFirst},
        {{0x60FE, 1}, 0x02, 0x01},
    };
    p.show = [](SweepRun& r) {
        r.frame->SwitchView(kIoView);
        IoTick(r);
    };
    p.settle = [](SweepRun& r) { IoTick(r); };
    p.act = [](SweepRun& r) {
        // The drive lets go of its brake output; the monitor's ticks follow.
        r.sim.withNode(r.secondNode(), [&](drivesim::Node& n) {
            n.objects().setValue(r.onSecond(0x60FE), 1, 0x00);
        });
        IoTick(r, 2);
        // The user switches output 4 on, then applies the page.
        Io(r).outputBox(3)->setFocus();
        QTest::keyClick(Io(r).outputBox(3), Qt::Key_Space);
        IoTick(r, 2);
        Click(ViewControl<QPushButton>(r, kIoView, 1050));
        IoTick(r);
    };
    auto output = [](int i) {
        return Shown{"Output function",
                     [i](SweepRun& r) { return ChoiceText(Io(r).outputFunctionCombo(i)); }, ""};
    };
    auto inputFunction = [](int i) {
        return Shown{"Input function",
                     [i](SweepRun& r) { return ChoiceText(Io(r).inputFunctionCombo(i)); }, ""};
    };
    const Shown polarity{"Input polarity",
                         [](SweepRun& r) { return ChoiceText(Io(r).polarityCombo(0)); }, ""};
    // The output word read at the click and at the tick after it: the boxes show unknown outputs
    // (partially checked and disabled), never another axis's.
    const Shown outputs{"Output boxes",
                        [](SweepRun& r) {
                            QString text;
                            for (int i = 0; i < pages::CIOMonitorDlg::kOutputs; ++i) {
                                QCheckBox* box = Io(r).outputBox(i);
                                text +=
                                    box->checkState() == Qt::PartiallyChecked && !box->isEnabled()
                                        ? '?'
                                    : box->isChecked() ? '1'
                                                       : '0';
                            }
                            return text;
                        },
                        QString(pages::CIOMonitorDlg::kOutputs, '?')};
    p.rows = {
        {{0x60FD, 0}, kNotShown},
        {{0x60FE, 1}, outputs, kBoth, true, 2},
        {{0x2303, 1}, inputFunction(0), kSecond},
        {{0x4801, 0}, inputFunction(0), kFirst},
    };
    AddRow(p.rows, {0x2300, 0}, {0x4800, 0}, polarity);
    for (uint8_t i = 0; i < 8; ++i) {
        const auto sub = static_cast<uint8_t>(i + 1);
        AddRow(p.rows, {0x2302, sub}, {0x4802, sub}, output(i));
        if (i > 0)
            p.rows.push_back({{0x2303, sub}, inputFunction(i), kSecond});
    }
    // The analog inputs are read again at once, so their refusal does not stay shown.
    for (uint8_t c = 1; c <= 4; ++c)
        AddRow(p.rows, {0x2310, c}, {0x5010, c}, kNotShown);
    // An output of unknown function is left out of the output mask, so the mask may lack bits
    // that the run without the refusal sets.
    p.fits = [](const Write& refused, const Write& baseline) {
        const bool mask = refused.sub == 2 && (refused.index & 0xF7FF) == 0x60FE;
        if (mask && refused.node == baseline.node && refused.index == baseline.index
            && refused.sub == baseline.sub)
            return (refused.value & ~baseline.value) == 0;
        return refused == baseline;
    };
    AddSelectionRows(p);
    return p;
}

// ---- Set-up pages ----

template <class T> T* SetupControl(SweepRun& r, int tab, int id)
{
    return dynamic_cast<pages::SetupPageBase&>(*SetupView(r).page(tab)).control<T>(id);
}
Shown SetupEdit(int tab, int id, const char* what)
{
    return {what, [=](SweepRun& r) { return SetupControl<QLineEdit>(r, tab, id)->text(); }, ""};
}

// A set-up page shown by its tab, whose action is its Apply button.
Page SetupTabPage(const char* name, int tab, int applyId)
{
    Page p;
    p.name = name;
    p.show = [tab](SweepRun& r) { ShowSetupTab(r, tab); };
    p.act = [tab, applyId](SweepRun& r) { Click(SetupControl<QPushButton>(r, tab, applyId)); };
    return p;
}

Page CurrentTuningPage()
{
    constexpr int tab = pages::CSetupDlg::kCurrentTuning;
    Page p = SetupTabPage("CurrentTuning", tab, 1507);
    p.values = {
        {{0x6075, 0}, 10000, 500},
        {{0x21A1, 0}, 3000, 2000, kSecond},
        {{0x4206, 0}, 3000, 2000, kFirst},
    };
    p.act = [](SweepRun& r) {
        // The bandwidth slider's handle pressed and let go, then Apply.
        PressAndReleaseHandle(SetupControl<QSlider>(r, tab, 1501));
        Click(SetupControl<QPushButton>(r, tab, 1507));
        // The manual tuning's amplitude slider one step up, then its handle pressed and let go.
        QComboBox* mode = SetupControl<QComboBox>(r, tab, 1102);
        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Down);
        auto* slider = SetupControl<QSlider>(r, tab, 1119);
        if (slider->isEnabled()) {
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_Right);
            PressAndReleaseHandle(slider);
        }
    };
    AddRow(p.rows, {0x6075, 0}, {0x6075, 0}, SetupEdit(tab, 1035, "Current Amplitude (mA)"));
    AddRow(p.rows, {0x21A1, 0}, {0x4206, 0}, SetupEdit(tab, 1502, "Current Bandwidth (Hz)"));
    AddRow(p.rows, {0x21A0, 1}, {0x4205, 1}, SetupEdit(tab, 1505, "D-axis Proportional Gain (P)"));
    AddRow(p.rows, {0x21A0, 2}, {0x4205, 2}, SetupEdit(tab, 1506, "D-axis Integral gain (I)"));
    AddRow(p.rows, {0x21A0, 4}, {0x4205, 4}, SetupEdit(tab, 1503, "Q-axis Proportional Gain (P)"));
    AddRow(p.rows, {0x21A0, 5}, {0x4205, 5}, SetupEdit(tab, 1504, "Q-axis Integral gain (I)"));
    AddRow(p.rows, {0x2101, 0}, {0x4101, 0}, SetupEdit(tab, 1028, "Electric Angle Offset"));
    AddSelectionRows(p);
    return p;
}

Page FeedbackPage()
{
    constexpr int tab = pages::CSetupDlg::kFeedback;
    Page p = SetupTabPage("Feedback", tab, 1305);
    p.values = {
        {{0x608F, 1}, 10000, 2500},
        {{0x2091, 0}, 0x10, 0, kSecond},
        {{0x4009, 0}, 1, 0, kFirst},
        {{0x20A2, 1}, 17, 13, kSecond},
    };
    auto item = [](uint32_t data, const char* what) {
        return Shown{what,
                     [=](SweepRun& r) {
                         auto* page =
                             dynamic_cast<pages::CSetupFeedbackDlg*>(SetupView(r).page(tab));
                         fw::GridProperty* i = page->grid(0)->FindItemByData(data);
                         return i ? i->shownText() : QString("(no item)");
                     },
                     ""};
    };
    AddRow(p.rows, {0x608F, 1}, {0x608F, 1}, item(pages::kItemResolution, "Feedback1 Resolution"));
    AddRow(p.rows, {0x2091, 0}, {0x4009, 0},
           item(pages::kItemDirectionInvert, "Feedback1 Direction Invert"));
    // Motor, sensor choice, gear, the second sensor, the hall and encoder times: shown on the
    // page's other parts or only for other sensors; the serial encoder's bits only for a serial
    // sensor.
    const std::pair<Object, Object> hidden[] = {
        {{0x6402, 0}, {0x6402, 0}}, {{0x2000, 0}, {0x400A, 0}}, {{0x2006, 0}, {0x400C, 0}},
        {{0x2081, 0}, {0x4010, 0}}, {{0x2090, 0}, {0x4008, 0}}, {{0x2098, 0}, {0x4011, 0}},
        {{0x2099, 0}, {0x4012, 0}}, {{0x209A, 1}, {0x4013, 1}}, {{0x20A1, 0}, {0x4031, 0}},
        {{0x27FF, 0}, {0x5F00, 0}}, {{0x6091, 1}, {0x6091, 1}}, {{0x6091, 2}, {0x6091, 2}},
        {{0x20A0, 1}, {0x400B, 1}}, {{0x20A0, 2}, {0x400B, 2}}, {{0x20A0, 3}, {0x400B, 3}},
    };
    for (const auto& [second, first] : hidden)
        AddRow(p.rows, second, first, kNotShown);
    for (uint8_t sub = 1; sub <= 9; ++sub)
        p.rows.push_back({{0x20A2, sub}, kNotShown, kSecond});
    for (uint16_t index : {0x4021, 0x4022, 0x4023})
        p.rows.push_back({{index, 0}, kNotShown, kFirst});
    AddSelectionRows(p);
    return p;
}

Shown SetupChoice(int tab, int id, const char* what)
{
    return {what, [=](SweepRun& r) { return ChoiceText(SetupControl<QComboBox>(r, tab, id)); }, ""};
}

Page MotorPage()
{
    constexpr int tab = pages::CSetupDlg::kMotor;
    Page p = SetupTabPage("Motor", tab, 1202);
    p.values = {
        {{0x6075, 0}, 10000, 500},
        {{0x6076, 0}, 3000, 200},
    };
    p.answers = {{"Servo Off and Apply", fw::IDYES}};
    // An axis whose state cannot be read may be live: Apply switches it off before it writes.
    p.switchOff = [](const Write& w) {
        return w.index >= 0x6040 && (w.index - 0x6040) % 0x800 == 0 && w.sub == 0 && w.value == 0;
    };
    p.rows = {
        {{0x6402, 0}, SetupChoice(tab, 1203, "MotorType")},
        {{0x6075, 0}, SetupEdit(tab, 1204, "Rated Current")},
        {{0x6073, 0}, SetupEdit(tab, 1205, "Max Current")},
        {{0x6080, 0}, SetupEdit(tab, 1206, "Max Speed")},
        {{0x6076, 0}, SetupEdit(tab, 1207, "Rated Torque")},
        // Apply's servo state.
        {{0x6041, 0}, kNotShown},
    };
    AddRow(p.rows, {0x2004, 0}, {0x4003, 0}, SetupEdit(tab, 1211, "Torque Constant"));
    AddRow(p.rows, {0x2005, 0}, {0x4004, 0}, SetupEdit(tab, 1208, "Back-EMF Constant"));
    AddRow(p.rows, {0x2001, 0}, {0x4000, 0}, SetupEdit(tab, 1210, "Resistance"));
    AddRow(p.rows, {0x2003, 0}, {0x4001, 0}, SetupEdit(tab, 1212, "Q-Axis Inductance"));
    AddRow(p.rows, {0x2002, 0}, {0x4002, 0}, SetupEdit(tab, 1213, "D-Axis Inductance"));
    AddRow(p.rows, {0x2000, 0}, {0x400A, 0}, SetupEdit(tab, 1209, "Pole Pair"));
    // The sensors and the advanced control word, which Apply keeps in step with the motor.
    AddRow(p.rows, {0x2090, 0}, {0x4008, 0}, kNotShown);
    AddRow(p.rows, {0x2098, 0}, {0x4011, 0}, kNotShown);
    AddRow(p.rows, {0x27FF, 0}, {0x5F00, 0}, kNotShown);
    AddSelectionRows(p);
    return p;
}

Page UnitPage()
{
    constexpr int tab = pages::CSetupDlg::kUnit;
    Page p = SetupTabPage("Unit", tab, 6000);
    p.rows = {{{0x6402, 0}, kNotShown}};
    // Apply on a first-generation drive, which keeps the numbers of its stored values across a
    // unit change, reads those values to convert them.
    const Object converted[] = {
        {0x4010, 0}, {0x4013, 1}, {0x4321, 0}, {0x4322, 0}, {0x4323, 0}, {0x4501, 0}, {0x4610, 5},
        {0x4621, 2}, {0x4621, 4}, {0x6065, 0}, {0x6067, 0}, {0x606D, 0}, {0x607C, 0}, {0x607D, 1},
        {0x607D, 2}, {0x607F, 0}, {0x6081, 0}, {0x6083, 0}, {0x6084, 0}, {0x6085, 0}, {0x608F, 1},
        {0x6099, 1}, {0x6099, 2}, {0x609A, 0}, {0x60A4, 1}, {0x60C5, 0}, {0x60C6, 0},
    };
    for (const Object& o : converted)
        p.rows.push_back({o, kNotShown, kFirst});
    for (uint16_t record = 0x4710; record <= 0x472F; ++record)
        p.rows.push_back({{record, 1}, kNotShown, kFirst});
    AddSelectionRows(p);
    // The page's combos show the units: notation (0x6089, 0x608B, 0x608D) and dimension (0x608A,
    // 0x608C, 0x608E) of position, velocity and acceleration.
    const int unitIds[3] = {1021, 1022, 1024}, notationIds[3] = {1025, 1026, 1027};
    for (Row& row : p.rows) {
        const int index = row.object.index;
        if (index >= 0x6089 && index <= 0x608E) {
            const int q = (index - 0x6089) / 2;
            row.shown = SetupChoice(tab, index % 2 ? notationIds[q] : unitIds[q], "Unit combo");
            row.refusals = 2; // the ribbon reads them first
        }
    }
    return p;
}

Page BrakePage()
{
    constexpr int tab = pages::CSetupDlg::kBrake;
    Page p = SetupTabPage("Brake", tab, 1405);
    const Shown shown[] = {
        SetupChoice(tab, 1406, "Brake Type"),
        SetupChoice(tab, 1407, "Brake Polarity"),
        SetupEdit(tab, 1401, "Brake Release Delay Time"),
        SetupEdit(tab, 1408, "Brake Holding Delay Time"),
        SetupEdit(tab, 1402, "Min.Motor Speed for Brake On"),
        SetupEdit(tab, 1404, "Turn On Voltage"),
        SetupEdit(tab, 1403, "Hold On Voltage"),
    };
    for (uint8_t sub = 1; sub <= 7; ++sub)
        AddRow(p.rows, {0x2320, sub}, {0x4610, sub}, shown[sub - 1]);
    AddSelectionRows(p);
    return p;
}

Page VelocityTuningPage()
{
    constexpr int tab = pages::CSetupDlg::kVelocityTuning;
    Page p;
    p.name = "VelocityTuning";
    // The velocity bandwidth (the slider's) differs between the axes.
    p.values = {
        {{0x6086, 0}, 1, 0},
        {{0x2201, 6}, 500, 100, kSecond},
        {{0x4300, 6}, 500, 100, kFirst},
    };
    p.show = [](SweepRun& r) { ShowSetupTab(r, tab); };
    p.act = [](SweepRun& r) {
        PressAndReleaseHandle(SetupControl<QSlider>(r, tab, 1612));
        Click(SetupControl<QPushButton>(r, tab, 1617));
    };
    p.writesOn = kBoth;
    p.rows = {
        {{0x6086, 0}, SetupChoice(tab, 1021, "Profile Type")},
        // Unread, the gains' scale is unknown: they show empty.
        {{0x6402, 0}, SetupEdit(tab, 1603, "Velocity Control P-Gain")},
        {{0x60A4, 1}, SetupEdit(tab, 1620, "Jerk")},
        {{0x6064, 0}, SetupEdit(tab, 1623, "Position2")},
        // The tuning's monitor.
        {{0x6041, 0}, kNotShown},
    };
    // The gains of the shown parameter set are read once more as the set loads.
    const int gainIds[] = {1603, 1605, 0, 1604, 1606, 1613, 1031, 1032, 1033};
    for (uint8_t sub = 1; sub <= 9; ++sub) {
        const Shown gain =
            gainIds[sub - 1] ? SetupEdit(tab, gainIds[sub - 1], "Velocity gain") : kNotShown;
        if (sub != 3)
            AddRow(p.rows, {0x2201, sub}, {0x4300, sub}, gain);
        else
            p.rows.push_back({{0x2201, sub}, gain, kSecond});
    }
    AddRow(p.rows, {0x2281, 1}, {0x4400, 1}, SetupEdit(tab, 1619, "Position Controller P-Gain"));
    for (Row& row : p.rows)
        if (row.object.index == 0x2201 || row.object.index == 0x4300 || row.object.index == 0x2281
            || row.object.index == 0x4400)
            row.refusals = 2;
    AddRow(p.rows, {0x2200, 1}, {0x4308, 1}, kNotShown);
    AddRow(p.rows, {0x2200, 2}, {0x4308, 2}, kNotShown);
    AddRow(p.rows, {0x2210, 0}, {0x4321, 0}, SetupEdit(tab, 1607, "Tuning Acceleration"));
    AddRow(p.rows, {0x2211, 0}, {0x4322, 0}, SetupEdit(tab, 1609, "Tuning Velocity"));
    AddRow(p.rows, {0x2212, 0}, {0x4323, 0}, SetupEdit(tab, 1608, "Position1"));
    AddSelectionRows(p);
    return p;
}

// ---- Motion list ----

pages::CMotionListDlg& MotionList(SweepRun& r)
{
    return *static_cast<pages::CMotionListDlg*>(r.frame->view(kMotionListView));
}

Page MotionListPage()
{
    Page p;
    p.name = "MotionList";
    p.saves = true;
    // Motion 0: profile position to 1000 on the first axis, profile velocity 500 on the second.
    p.values = {
        {{0x2710, 1}, 1, 3, kSecond},     {{0x2710, 2}, 1000, 500, kSecond},
        {{0x2710, 6}, 7, 500, kSecond},   {{0x4710, 1}, 1, 3, kFirst},
        {{0x4710, 2}, 1000, 500, kFirst}, {{0x4710, 6}, 7, 500, kFirst},
    };
    p.show = [](SweepRun& r) { r.frame->SwitchView(kMotionListView); };
    p.act = [](SweepRun& r) {
        Click(ViewControl<QPushButton>(r, kMotionListView, 1701)); // Export
        Click(ViewControl<QPushButton>(r, kMotionListView, 1702)); // Download
    };
    // Sixteen alike records of twelve fields: every field of the first and the last record is
    // refused in a run of its own, of the others their mode.
    for (int motion = 0; motion < 16; ++motion) {
        for (uint8_t field = 1; field <= 12; ++field) {
            const Shown cell{
                "Motion list cell",
                [=](SweepRun& r) { return MotionList(r).grid()->GetItemText(field, motion + 1); },
                "-", true};
            const bool refuse = motion == 0 || motion == 15 || field == 1;
            p.rows.push_back(
                {{static_cast<uint16_t>(0x2710 + motion), field}, cell, kSecond, refuse});
            p.rows.push_back(
                {{static_cast<uint16_t>(0x4710 + motion), field}, cell, kFirst, refuse});
        }
    }
    AddSelectionRows(p);
    return p;
}

// ---- Status poll ----

// One tick of the status poll, which runs while the connection has drives.
void Poll(SweepRun& r)
{
    if (r.frame->IsTimerSet(app::frame::IDT_STATUS_POLL))
        r.frame->FireTimer(app::frame::IDT_STATUS_POLL);
}
QString StatusText(SweepRun& r, int element, int part)
{
    return r.frame->ribbonStatusBar()->element(element)->text().section(" | ", part, part);
}

Page StatusPollPage()
{
    Page p;
    p.name = "StatusPoll";
    p.views = false;
    p.writesOn = 0;
    // The first axis is switched on, the second off.
    p.show = [](SweepRun& r) {
        r.session().SetServoState(true);
        Poll(r);
    };
    p.settle = Poll;
    p.act = [](SweepRun& r) {
        Poll(r);
        Poll(r);
    };
    const Shown servo{"Servo state",
                      [](SweepRun& r) {
                          return r.frame->ribbonStatusBar()->extendedElement(0)->text() + " / "
                                 + r.frame->captionBar()->text();
                      },
                      "Servo Unknown / Servo Unknown"};
    const Shown temperature{"Temperature", [](SweepRun& r) { return StatusText(r, 1, 0); },
                            QString("-") + QChar(0xBA) + "C"};
    const Shown voltage{"DC-link voltage", [](SweepRun& r) { return StatusText(r, 1, 1); }, "-V"};
    // Each tick reads every axis's statusword, then the selected axis's again.
    p.rows = {{{0x6041, 0}, servo, kBoth, true, 2}, {{0x603F, 0}, kNotShown}};
    AddRow(p.rows, {0x5010, 0}, {0x4600, 0}, temperature);
    AddRow(p.rows, {0x5011, 0}, {0x6079, 0}, voltage);
    AddSelectionRows(p);
    return p;
}

// ---- The connection's scan ----

Page ScanPage()
{
    Page p;
    p.name = "Scan";
    p.views = false;
    p.atConnect = true;
    p.act = [](SweepRun& r) { Poll(r); };
    // An identity read refused twice (the scan reads it once more) leaves the node without a
    // drive object, listed as unknown.
    auto lastDevice = [](const char* text) {
        return Shown{"Device tree",
                     [](SweepRun& r) {
                         QTreeWidgetItem* root = r.frame->toolPane()->root();
                         const int count = root->childCount();
                         return count ? root->child(count - 1)->text(0) : QString("(no device)");
                     },
                     text};
    };
    for (const Object identity : {Object{0x1018, 2}, Object{0x100A, 0}}) {
        p.rows.push_back({identity, lastDevice("Device 1 (ID:1) unknown"), kSecond, true, 2});
        p.rows.push_back({identity, lastDevice("Device 2 (ID:2) unknown"), kFirst, true, 2});
    }
    for (const Object o : {Object{0x1000, 0}, Object{0x1008, 0}, Object{0x1018, 3}})
        p.rows.push_back({o, kNotShown});
    // The first poll's statusword; a second-generation drive's device objects, which the
    // selected first axis reads: temperature, voltage, the capture rate and trigger.
    p.rows.push_back({{0x6041, 0}, kNotShown});
    for (uint16_t index : {0x5010, 0x5011, 0x51F0, 0x51FA, 0x51FD})
        p.rows.push_back({{index, 0}, kNotShown, kSecond});
    return p;
}

// ---- Firmware wizard ----

Page FirmwareWizardPage()
{
    Page p;
    p.name = "FirmwareWizard";
    p.views = false;
    p.writesOn = 0;
    p.shownAfterAct = true;
    // The wizard opens on the second axis's drive, reads its identity and is cancelled; what
    // its fields showed is kept for the look after it.
    p.act = [](SweepRun& r) {
        r.prompter.dialog = [&r](QDialog& d) {
            auto& wizard = static_cast<app::firmware::CUpdateDlg&>(d);
            wizard.FireTimer(app::firmware::IDT_READ_TARGET);
            for (int id : {4000, 4001, 4003, 4004, 4018, 4019, 4020})
                r.noted[id] = wizard.filePage()->field(id)->text();
            wizard.cancelButton()->click();
            return int(QDialog::Rejected);
        };
        r.frame->ribbon()->trigger(app::frame::ID_BTN_FIRMWARE);
    };
    auto field = [](int id, const char* what) {
        return Shown{what, [id](SweepRun& r) { return r.noted[id]; }, ""};
    };
    p.rows = {
        {{0x1018, 1}, field(4000, "Vendor Id")},
        {{0x1018, 2}, field(4001, "Product Code")},
        {{0x1018, 3}, field(4019, "Revision")},
        {{0x1018, 4}, field(4020, "Serial Number")},
        {{0x1008, 0}, field(4018, "Device Name")},
        {{0x1009, 0}, field(4003, "Hardware Version")},
        {{0x100A, 0}, field(4004, "Software Version")},
        // The servo state, asked before an update.
        {{0x6041, 0}, kNotShown},
    };
    AddSelectionRows(p);
    // The frame reads the sampling rate once more after the wizard.
    for (Row& row : p.rows)
        if (row.object == Object{0x51FA, 0})
            row.refusals = 2;
    return p;
}

// ---- Parameter export ----

// The values of a parameter table or object list (the drive's own objects); the device's
// identity and communication objects each need a row.
bool ParameterTable(const Object& o) { return o.index >= 0x2000; }

Page ParameterExportPage()
{
    Page p;
    p.name = "ParameterExport";
    p.saves = true;
    p.views = false;
    p.writesOn = 0;
    // The export of the second axis's drive reads every row, then Save writes the file.
    p.act = [](SweepRun& r) {
        r.prompter.dialog = [](QDialog& d) {
            auto& dlg = static_cast<app::parameters::CParameterDlg&>(d);
            while (dlg.rowJob().Running())
                dlg.rowJob().FireTimer(dlg.rowJob().timerId());
            QTest::mouseClick(dlg.button(5003), Qt::LeftButton);
            return int(QDialog::Rejected);
        };
        r.frame->ribbon()->trigger(app::frame::ID_BTN_PARM_EXPORT);
    };
    // The identity in the file's header, read as the dialog opens and once more at Save;
    // values of the second axis stand for the table's other rows.
    p.rows = {
        {{0x1018, 2}, kNotShown, kBoth, true, 2},
        {{0x1018, 3}, kNotShown, kBoth, true, 2},
        {{0x100A, 0}, kNotShown, kBoth, true, 2},
        {{0x6081, 0}, kNotShown},
        {{0x6083, 0}, kNotShown},
        {{0x6075, 0}, kNotShown},
    };
    p.listed = ParameterTable;
    return p;
}

// ---- Object list ----

app::parameters::CObjectListDlg& ObjectList(SweepRun& r) { return *r.frame->objectList(); }
void RunListJob(SweepRun& r)
{
    app::parameters::RowJob& job = ObjectList(r).rowJob();
    while (job.Running())
        job.FireTimer(job.timerId());
}

Page ObjectListPage()
{
    Page p;
    p.name = "ObjectList";
    p.views = false;
    // The dialog opens from the ribbon on the first axis on its position control group; the
    // click on the second axis reads that axis's rows.
    p.values = {
        {{0x6065, 0}, 1000, 20},        {{0x6067, 0}, 300, 40},
        {{0x607D, 2}, 900000, 5000},    {{0x2281, 1}, 700, 70, kSecond},
        {{0x4400, 1}, 700, 70, kFirst},
    };
    p.show = [](SweepRun& r) {
        r.frame->ribbon()->trigger(app::frame::ID_BTN_OBJECT_DIC);
        ASSERT_TRUE(ObjectList(r).isVisible());
        RunListJob(r);
    };
    p.settle = RunListJob;
    // A click on the first column's header ticks every row; Download writes them and reads
    // them back.
    p.act = [](SweepRun& r) {
        QHeaderView* header = ObjectList(r).list()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        Click(ObjectList(r).button(1022));
        RunListJob(r);
    };
    auto cell = [](Object o) {
        return Shown{"Object list value",
                     [o](SweepRun& r) {
                         app::parameters::CListCtrlEx* list = ObjectList(r).list();
                         const QString index = QString::asprintf("0x%04X", r.onRefused(o.index));
                         const QString sub = QString::asprintf("0x%02X", o.sub);
                         for (int row = 0; row < list->rowCount(); ++row)
                             if (list->ItemText(row, 0) == index && list->ItemText(row, 1) == sub)
                                 return list->ItemText(row, 3);
                         return QString("(no row)");
                     },
                     "-"};
    };
    // Rows of the second axis stand for the group's others.
    for (const Object o : {Object{0x6065, 0}, Object{0x6067, 0}, Object{0x607D, 2}})
        p.rows.push_back({o, cell(o)});
    AddRow(p.rows, {0x2281, 1}, {0x4400, 1}, cell({0x2281, 1}));
    p.rows.back().shown = cell({0x4400, 1});
    p.listed = ParameterTable;
    return p;
}

// ---- Scope capture ----

scope::CScopeDlg& Scope(SweepRun& r)
{
    return *static_cast<scope::CScopeDlg*>(r.frame->scopePane());
}
constexpr int kCaptureSamples = 250;

Page ScopeCapturePage()
{
    Page p;
    p.name = "ScopeCapture";
    p.views = false;
    p.scope = true;
    p.shownAfterAct = true;
    // Over TCP with one drive the pane fetches whole buffer blocks by the gateway's own command,
    // which no SDO refusal meets; with three it first checks which drive that command reaches.
    p.overTcp = false;
    p.threeDrivesOverTcp = true;
    // The second axis's actual position on the first channel, one block captured at once (no
    // trigger) by the Start button; the pane polls the drive until the block is uploaded.
    p.act = [](SweepRun& r) {
        // What the ribbon shows of the second axis's trigger before the capture.
        r.noted[app::frame::ID_CMB_TRIGGER] =
            ChoiceText(r.frame->ribbon()->comboBox(app::frame::ID_CMB_TRIGGER));
        r.noted[app::frame::ID_EDIT_TRIGGER_DATA] =
            r.frame->ribbon()->edit(app::frame::ID_EDIT_TRIGGER_DATA)->text();
        r.noted[app::frame::ID_CMB_INTERVAL_TIME] = IntervalShown().text(r);
        const auto drive = r.session().SelectedDrive();
        ASSERT_NE(drive, nullptr);
        uint32_t mapping = 0, position = 0;
        ASSERT_TRUE(drive->FindTraceChannel(kSignalPositionActualValue, &mapping, &position));
        scope::g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
        scope::g_scopeChannels.signal[0] = static_cast<int32_t>(position);
        scope::g_scopeChannels.graph[0] = 0;
        scope::g_scopeChannels.scale[0] = 9;
        Scope(r).engine().ApplyChannelConfig();
        app::frame::ScopeCaptureSettings& capture = r.frame->captureCommands().captureSettings();
        capture.bufferBlocks = 1;
        capture.triggerMode = 1;
        QTest::mouseClick(Scope(r).button(2013), Qt::LeftButton);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto& shown = Scope(r).engine().display();
        while (shown.count() < kCaptureSamples && std::chrono::steady_clock::now() < end) {
            r.sim.advanceClock(10);
            if (Scope(r).IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL))
                Scope(r).FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(shown.count(), kCaptureSamples) << "the capture never came";
    };
    // A sample shows as a gap or as its value.
    auto sample = [](int i) {
        return Shown{"Capture sample",
                     [i](SweepRun& r) {
                         const double v = Scope(r).engine().display().values(0)[i];
                         return scope::IsUnreadSample(v) ? QString("gap") : QString::number(v);
                     },
                     "gap"};
    };
    // The first channel's samples are sub-indexes 1.. of the first buffer object.
    // Samples 1 and 250 are also read by the check of three drives on TCP for the drive the
    // block fetch reaches: refused there and as the sample is read.
    for (int i : {0, 100, kCaptureSamples - 1})
        p.rows.push_back(
            {{0x5200, static_cast<uint8_t>(i + 1)}, sample(i), kBoth, true, i == 100 ? 1u : 2u});
    // Arming reads the mode of operation (for the manual tuning's trigger); the poll reads the
    // captured count until the block is full.
    p.rows.push_back({{0x6061, 0}, kNotShown});
    p.rows.push_back({{0x51FE, 0}, kNotShown});
    // The first channel's other samples, read one by one.
    p.listed = [](const Object& o) { return o.index == 0x5200; };
    AddSelectionRows(p);
    // The ribbon's trigger mode and level of the second axis: no selection, an empty level.
    p.values = {{{0x51F0, 0}, 1500, 2500, kSecond}};
    // They and the interval time, as the ribbon showed them before the capture (whose Start
    // reads an unread sampling rate once more).
    const std::pair<Object, std::pair<int, const char*>> noted[] = {
        {{0x51FD, 0}, {app::frame::ID_CMB_TRIGGER, "Trigger mode"}},
        {{0x51F0, 0}, {app::frame::ID_EDIT_TRIGGER_DATA, "Trigger level"}},
        {{0x51FA, 0}, {app::frame::ID_CMB_INTERVAL_TIME, "Interval time"}},
    };
    for (Row& row : p.rows)
        for (const auto& [object, control] : noted)
            if (row.object == object) {
                const int id = control.first;
                row.shown = {control.second, [id](SweepRun& r) { return r.noted[id]; }, ""};
            }
    return p;
}

// ---- The sweep ----

const DriveKind kDrives[] = {
    {"Gen1", Generation::First, 0x00000101, "0.1088"},
    {"Gen2", Generation::Second, 0x20000001, "0.20735"},
    // Three drives on TCP: the scope capture finds the drive its block fetch reaches.
    {"Gen1x3", Generation::First, 0x00000101, "0.1088", 3},
};
constexpr std::size_t kThreeDrives = 2;

const std::vector<Page>& Pages()
{
    static const std::vector<Page> pages = {
        MotionPage(),          IoPage(),         CurrentTuningPage(), FeedbackPage(),
        MotionListPage(),      MotorPage(),      UnitPage(),          BrakePage(),
        VelocityTuningPage(),  StatusPollPage(), ScanPage(),          FirmwareWizardPage(),
        ParameterExportPage(), ObjectListPage(), ScopeCapturePage(),
    };
    return pages;
}

unsigned Bit(const DriveKind& d) { return d.generation == Generation::First ? kFirst : kSecond; }

// What one run left: the writes and second-axis reads from the click on, what each row's widget
// showed after the click, and the prompts.
struct Outcome {
    std::vector<Write> writes;
    std::vector<Object> reads;
    std::map<Object, std::string> shown;
    bool refused = false;
    std::vector<QString> prompts;
    std::optional<std::string> file; // what an export saved
};

// The lines of a saved file.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out.insert(line);
    return out;
}

// Where the refusal meets the page: once on the second axis after the first was shown, or on the
// first axis from the page's first showing after the connection on.
enum class Moment { SecondAxis, FirstShowing };

using Param = std::tuple<std::size_t, Transport, std::size_t, Moment>;

// Refusals enough for every read of a run.
constexpr unsigned kAlwaysRefused = 100000;

class ReadSweep : public ::testing::TestWithParam<Param> {
protected:
    const Page& page() const { return Pages()[std::get<0>(GetParam())]; }
    Transport link() const { return std::get<1>(GetParam()); }
    const DriveKind& drive() const { return kDrives[std::get<2>(GetParam())]; }
    bool firstShowing() const { return std::get<3>(GetParam()) == Moment::FirstShowing; }
    std::vector<const Row*> rows() const
    {
        std::vector<const Row*> out;
        for (const Row& row : page().rows)
            if (row.generations & Bit(drive()))
                out.push_back(&row);
        return out;
    }

    // One run of the page; `refuse` names the read refused once, none for the baseline.
    void Run(const Row* refuse, Outcome& out)
    {
        SweepRun run(link(), drive());
        run.onFirst = firstShowing();
        run.prompter.answers = page().answers;
        const bool views = page().views, scope = page().scope;
        run.configureParts = [views, scope](app::frame::FrameParts& parts) {
            if (!views)
                parts.makeView = {};
            if (scope)
                parts.makeScopePane = [](const app::frame::ScopeCaptureSettings& capture,
                                         app::session::DriveSession& session, QWidget* parent) {
                    return new scope::CScopeDlg(capture, session, parent);
                };
        };
        ASSERT_NO_FATAL_FAILURE(run.open());
        run.prompter.savePath = QString::fromStdString(run.dir + "/sweep-export");
        for (const Value& v : page().values)
            if (v.generations & Bit(drive())) {
                ASSERT_NO_FATAL_FAILURE(run.setValues(v.object, v.value1, v.value2));
            }
        if (!page().atConnect) {
            ASSERT_NO_FATAL_FAILURE(run.connectAll());
            if (page().show && !run.onFirst) {
                ASSERT_NO_FATAL_FAILURE(page().show(run));
            }
        }
        // At a first showing the object stays refused: the pages of a view that read it first
        // would otherwise take the refusal from the page looked at.
        if (refuse) {
            ASSERT_NO_FATAL_FAILURE(
                run.refuse(refuse->object, run.onFirst ? kAlwaysRefused : refuse->refusals));
        }
        run.sim.clearJournal();
        run.prompter.seen.clear();
        if (run.onFirst) {
            ASSERT_NO_FATAL_FAILURE(page().show(run));
        } else if (page().atConnect) {
            ASSERT_NO_FATAL_FAILURE(run.connectAll());
        } else {
            ASSERT_NO_FATAL_FAILURE(run.clickSecond());
        }
        if (page().settle) {
            ASSERT_NO_FATAL_FAILURE(page().settle(run));
        }
        auto look = [&] {
            for (const Row* row : rows())
                if (row->shown.text)
                    out.shown[row->object] = row->shown.text(run).toStdString();
        };
        if (!page().shownAfterAct)
            look();
        ASSERT_NO_FATAL_FAILURE(page().act(run));
        if (page().shownAfterAct)
            look();
        out.writes = run.writes();
        out.reads = run.secondReads();
        out.refused = refuse && std::count(out.reads.begin(), out.reads.end(), refuse->object) > 0;
        out.prompts = run.prompter.seen;
        for (const char* ending : {"", ".ntpf", ".mlf"})
            if (std::filesystem::exists(run.prompter.savePath.toStdString() + ending))
                out.file = e2e::readFile(run.prompter.savePath.toStdString() + ending);
    }
};

// A controlword write that stops an axis and enables none: the halt bit set, quick stop or
// disable voltage.
bool IsStopWord(const Write& w)
{
    const bool controlword = (w.index & 0xE7FF) == 0x6040 && w.sub == 0;
    return controlword && ((w.value & 0x100) != 0 || w.value == 0x0002 || w.value == 0x0000);
}

TEST_P(ReadSweep, RefusedReadShowsUnreadAndWritesNothingNew)
{
    Outcome baseline;
    ASSERT_NO_FATAL_FAILURE(Run(nullptr, baseline));
    if (page().writesOn & Bit(drive())) {
        ASSERT_FALSE(baseline.writes.empty()) << "the actions write nothing";
    }
    if (page().saves) {
        ASSERT_TRUE(baseline.file) << "the actions save no file";
    }

    // Every read of the second axis has a row, and every row is read (the runs on the second
    // axis check this; a first showing also reads what other pages of its view show).
    std::set<Object> listed;
    for (const Row* row : rows())
        listed.insert(row->object);
    const std::set<Object> read(baseline.reads.begin(), baseline.reads.end());
    for (const Object& o : read)
        EXPECT_TRUE(firstShowing() || listed.count(o) || (page().listed && page().listed(o)))
            << page().name << " reads " << Hex(o) << " without a row";
    for (const Object& o : listed)
        EXPECT_TRUE(firstShowing() || read.count(o))
            << page().name << " has a row for " << Hex(o) << " but does not read it";
    // Read, each shown value differs from its unread look.
    for (const Row* row : rows()) {
        if (row->shown.text && !row->shown.blankWhenRead) {
            EXPECT_NE(baseline.shown[row->object], row->shown.unread.toStdString())
                << row->shown.what << " shows its unread look though it was read";
        }
    }

    for (const Row* row : rows()) {
        if (!read.count(row->object) || !row->refuse)
            continue;
        SCOPED_TRACE(Hex(row->object) + " refused");
        Outcome refused;
        ASSERT_NO_FATAL_FAILURE(Run(row, refused));
        // A first showing of the set-up view reads some objects of its other pages only as
        // their timers run: a refusal such a read did not meet tests nothing.
        if (!refused.refused && firstShowing())
            continue;
        EXPECT_TRUE(refused.refused) << "the refusal was never met";
        // A refused statusword read never skips a stop: a halt, quick stop or servo off that
        // the run without the refusal left out (it read the axis off) may go out.
        std::vector<Write> compared = refused.writes;
        if (page().switchOff)
            std::erase_if(compared, page().switchOff);
        if (row->object == Object{0x6041, 0})
            std::erase_if(compared, IsStopWord);
        if (auto bad = NotASubsequence(compared, baseline.writes, page().fits)) {
            std::string prompts;
            for (const QString& p : refused.prompts)
                prompts += "\n  " + p.toStdString();
            ADD_FAILURE() << "writes " << Describe(*bad)
                          << ", which the run without the refusal does not; prompts:" << prompts;
        }
        if (refused.file) {
            // Every line it saves is a whole line the run without the refusal saves too.
            const std::set<std::string> whole = Lines(baseline.file.value_or(""));
            for (const std::string& line : Lines(*refused.file))
                EXPECT_TRUE(whole.count(line))
                    << "an export saves what the drive did not give: " << line;
        }
        if (row->shown.text) {
            EXPECT_EQ(refused.shown[row->object], row->shown.unread.toStdString())
                << row->shown.what;
        }
    }
}

std::vector<Param> AllRuns()
{
    std::vector<Param> out;
    for (std::size_t p = 0; p < Pages().size(); ++p)
        for (Transport t : {Transport::Vcan, Transport::Tcp})
            if (t == Transport::Vcan || Pages()[p].overTcp)
                for (std::size_t d = 0; d < kThreeDrives; ++d)
                    out.emplace_back(p, t, d, Moment::SecondAxis);
    for (std::size_t p = 0; p < Pages().size(); ++p)
        if (Pages()[p].threeDrivesOverTcp)
            out.emplace_back(p, Transport::Tcp, kThreeDrives, Moment::SecondAxis);
    // A page's first showing, on one link: the pages shown before their actions.
    for (std::size_t p = 0; p < Pages().size(); ++p)
        if (Pages()[p].show)
            for (std::size_t d = 0; d < kThreeDrives; ++d)
                out.emplace_back(p, Transport::Vcan, d, Moment::FirstShowing);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadSweep, ::testing::ValuesIn(AllRuns()), [](const auto& info) {
    return std::string(Pages()[std::get<0>(info.param)].name)
           + (std::get<3>(info.param) == Moment::FirstShowing ? "_FirstShowing" : "")
           + (std::get<1>(info.param) == Transport::Vcan ? "_Vcan_" : "_Tcp_")
           + kDrives[std::get<2>(info.param)].name;
});

} // namespace
