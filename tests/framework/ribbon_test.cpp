#include "framework/ribbon.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct RibbonFixture : ::testing::Test {
    fw::Ribbon ribbon;
    QMenu* style = nullptr;
    void SetUp() override
    {
        style = ribbon.addMainSubMenu("Style");
        ribbon.addMainCommand(style, 215, "Blue", true);
        ribbon.addMainCommand(style, 216, "Black", true);
        auto* p = ribbon.addPanel("Connection");
        ribbon.addButton(p, 32774, "Connect", ":/none.svg");
        auto* q = ribbon.addPanel("Trigger");
        ribbon.addComboBox(q, 32812, "Trigger", "");
        ribbon.addEdit(q, 32814, "Value", "");
        ribbon.addCheckBox(q, 32797, "TrackLine1");
    }
};

} // namespace

TEST_F(RibbonFixture, ElementsWithoutHandlersAreDisabledUntilOneIsAttached)
{
    EXPECT_EQ(ribbon.panelNames(), (QStringList{"Connection", "Trigger"}));
    for (int id : {215, 216, 32774, 32812, 32814, 32797})
        EXPECT_FALSE(ribbon.isCommandEnabled(id)) << id;
    EXPECT_FALSE(ribbon.trigger(32774));

    int clicks = 0;
    ribbon.onCommand(32774, [&] { ++clicks; });
    ribbon.onUpdate(32812, [](fw::CommandUi&) {});
    EXPECT_TRUE(ribbon.isCommandEnabled(32774));
    EXPECT_TRUE(ribbon.isCommandEnabled(32812));
    QTest::mouseClick(ribbon.button(32774), Qt::LeftButton);
    EXPECT_TRUE(ribbon.trigger(32774));
    EXPECT_EQ(clicks, 2);

    ribbon.onUpdate(32774, [](fw::CommandUi& ui) { ui.enabled = false; });
    EXPECT_FALSE(ribbon.isCommandEnabled(32774));
}

TEST_F(RibbonFixture, UpdateHandlersSetCheckMarksAfterEveryCommand)
{
    int look = 216;
    for (int id : {215, 216}) {
        ribbon.onCommand(id, [&look, id] { look = id; });
        ribbon.onUpdate(id, [&look, id](fw::CommandUi& ui) { ui.checked = look == id; });
    }
    EXPECT_TRUE(ribbon.isCommandChecked(216));
    EXPECT_FALSE(ribbon.isCommandChecked(215));
    ribbon.mainCommand(215)->trigger();
    EXPECT_EQ(look, 215);
    EXPECT_TRUE(ribbon.isCommandChecked(215));
    EXPECT_FALSE(ribbon.isCommandChecked(216));
}

TEST_F(RibbonFixture, ComboEditAndCheckBoxReachTheirCommands)
{
    std::vector<int> hits;
    for (int id : {32812, 32814, 32797})
        ribbon.onCommand(id, [&hits, id] { hits.push_back(id); });
    QComboBox* combo = ribbon.comboBox(32812);
    combo->addItems({"New Target", "No Trigger"});
    emit combo->activated(1);
    QLineEdit* edit = ribbon.edit(32814);
    edit->setText("12");
    emit edit->editingFinished();
    QTest::mouseClick(ribbon.checkBox(32797), Qt::LeftButton);
    EXPECT_EQ(hits, (std::vector<int>{32812, 32814, 32797}));
    EXPECT_EQ(ribbon.commandText(32797), "TrackLine1");
    EXPECT_EQ(ribbon.comboBox(32774), nullptr);
}

// A check box runs its command once for every change of the tick that input makes: a click, the
// space key, a screen reader's toggle or press. The ribbon's own update sets the tick and runs
// nothing.
TEST_F(RibbonFixture, EveryInputThatTicksACheckBoxRunsItsCommandOnce)
{
    bool track = false;
    int runs = 0;
    ribbon.onCommand(32797, [&] {
        ++runs;
        track = !track;
    });
    ribbon.onUpdate(32797, [&](fw::CommandUi& ui) { ui.checked = track; });
    QCheckBox* box = ribbon.checkBox(32797);
    ribbon.show();
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->actionInterface(), nullptr);
    const struct {
        const char* what;
        std::function<void()> input;
    } inputs[] = {
        {"mouse", [&] { QTest::mouseClick(box, Qt::LeftButton); }},
        {"space key",
         [&] {
             box->setFocus();
             QTest::keyClick(box, Qt::Key_Space);
         }},
        {"reader's toggle",
         [&] { reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); }},
        // A press is an animated click, which ends on a timer.
        {"reader's press",
         [&] {
             reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
             QTest::qWait(300);
         }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        const int before = runs;
        const bool was = track;
        input.input();
        EXPECT_EQ(runs, before + 1);
        EXPECT_NE(track, was);
        EXPECT_EQ(box->isChecked(), track);
        EXPECT_TRUE(reader->state().checked == track);
    }

    // The program changes the state: the update shows it and runs nothing.
    const int before = runs;
    track = !track;
    ribbon.updateCommandUi();
    EXPECT_EQ(box->isChecked(), track);
    EXPECT_EQ(runs, before);
}

TEST_F(RibbonFixture, ATickNoCommandTookGoesBack)
{
    int runs = 0;
    ribbon.onCommand(32797, [&] { ++runs; });
    QCheckBox* box = ribbon.checkBox(32797);
    ribbon.setEnabled(false); // as while the connect scan runs
    box->toggle();            // no input reaches a disabled box; the program still may
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(box->isChecked());
}

// Every part of the ribbon keeps its small font when the application's style sheet is set
// again, as a change of look does, however the widgets are polished.
TEST(Ribbon, EveryPartKeepsTheSmallFontAcrossStyleSheetChanges)
{
    QMainWindow window;
    auto* ribbon = new fw::Ribbon(&window);
    window.setMenuWidget(ribbon);
    for (int p = 0; p < 6; ++p) {
        auto* panel = ribbon->addPanel(QStringLiteral("Panel %1").arg(p));
        ribbon->addButton(panel, 10 * p + 1, "Connect", ":/none.svg");
        ribbon->addComboBox(panel, 10 * p + 2, "Trigger", "msec");
        ribbon->addEdit(panel, 10 * p + 3, "Value", "count");
        ribbon->addCheckBox(panel, 10 * p + 4, "TrackLine1");
    }
    window.show();
    const QString saved = qApp->styleSheet();
    for (int round = 0; round < 4; ++round) {
        qApp->setStyleSheet(QStringLiteral("#ribbon { background: #%1; }"
                                           "#ribbonStrip { border: 1px solid #808080; }")
                                .arg(0xd0d0d0 + round, 6, 16));
        QApplication::processEvents();
        for (QWidget* w : ribbon->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)
                || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
                EXPECT_EQ(w->font().pointSizeF(), 8.0)
                    << round << " " << w->metaObject()->className();
            }
        }
    }
    qApp->setStyleSheet(saved);
}

namespace {

// True when every large button of the ribbon lies whole inside the ribbon's visible area.
bool buttonsFitIn(const fw::Ribbon& ribbon, const QList<int>& ids)
{
    for (int id : ids) {
        const QToolButton* b = ribbon.button(id);
        const QRect r(b->mapTo(&ribbon, QPoint(0, 0)), b->size());
        if (b->height() < b->sizeHint().height() || r.bottom() >= ribbon.height())
            return false;
    }
    return true;
}

} // namespace

TEST(Ribbon, IsAsTallAsItsPanelsFromTheFirstLayoutAndFollowsThem)
{
    QMainWindow window;
    auto* ribbon = new fw::Ribbon(&window);
    window.setMenuWidget(ribbon);
    window.setCentralWidget(new QWidget(&window));
    auto* p = ribbon->addPanel("Connection");
    ribbon->addButton(p, 1, "Connect", ":/none.svg");
    ribbon->addButton(p, 2, "Disconnect", ":/none.svg");
    auto* q = ribbon->addPanel("View Option");
    for (int id : {3, 4})
        ribbon->addCheckBox(q, id, "TrackLine");
    window.resize(800, 400);

    // Shown and grabbed before the event loop ran: the buttons with their text rows are whole.
    window.show();
    EXPECT_TRUE(buttonsFitIn(*ribbon, {1, 2}));
    const int before = ribbon->height();

    // More rows make the ribbon taller; a window narrower than the panels adds the scroll bar.
    for (int id : {5, 6, 7, 8})
        ribbon->addCheckBox(q, id, "TrackLine");
    // Widgets added to a shown window appear, and the layouts follow, over a few event rounds.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_GT(ribbon->height(), before);
    const int tall = ribbon->height();
    window.resize(120, 400);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_GT(ribbon->height(), tall);
    EXPECT_TRUE(buttonsFitIn(*ribbon, {1}));
}
