// The main frame with the drive views: the views it makes, the explicit show and hide on a view
// switch, and the frame's unit texts reaching the views.
#include "app/settings/app_ini.h"
#include "app/frame/frame_messages.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "pages/drive_views.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_dlg.h"
#include "tests/framework/qt_test_env.h"
#include "tests/pages/frame_views_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

using namespace app::settings;
using namespace app::session;
using namespace app::frame;

using namespace pages;

namespace {

using namespace pagetest;

class FrameViewsTest : public FrameViewsFixture {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        startFrame("Workspace-views.ini");
    }
    void TearDown() override
    {
        stopFrame();
        PagesTest::TearDown();
    }
};

TEST_F(FrameViewsTest, TheFrameMakesTheFourDriveViews)
{
    EXPECT_NE(dynamic_cast<CMotionDlg*>(frame->view(0)), nullptr);
    EXPECT_NE(dynamic_cast<CSetupDlg*>(frame->view(1)), nullptr);
    EXPECT_NE(dynamic_cast<CIOMonitorDlg*>(frame->view(2)), nullptr);
    EXPECT_NE(dynamic_cast<CMotionListDlg*>(frame->view(3)), nullptr);
    EXPECT_EQ(frame->view(3)->objectName(), "CMotionListDlg");
    EXPECT_TRUE(frame->view(0)->IsViewShown());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(frame->view(i)->IsViewShown());
}

TEST_F(FrameViewsTest, SwitchingViewsShowsAndHidesThemExplicitly)
{
    connect();
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    auto* io = static_cast<CIOMonitorDlg*>(frame->view(2));
    frame->SwitchView(2);
    EXPECT_FALSE(motion->IsViewShown());
    EXPECT_TRUE(io->IsViewShown());
    EXPECT_TRUE(io->IsTimerSet(IDT_IO_MONITOR));
    frame->SwitchView(0);
    EXPECT_FALSE(io->IsTimerSet(IDT_IO_MONITOR));
    EXPECT_TRUE(motion->IsTimerSet(IDT_MOTION_REFRESH));
    // Minimising and restoring the window is no view switch: the timers go on.
    frame->show();
    frame->showMinimized();
    QCoreApplication::processEvents();
    frame->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(motion->IsTimerSet(IDT_MOTION_REFRESH));
    EXPECT_TRUE(motion->IsViewShown());
}

TEST_F(FrameViewsTest, ViewsShowTheFramesUnitTexts)
{
    frame->SwitchView(2);
    frame->SwitchView(0);
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    EXPECT_EQ(motion->control<QLabel>(1071)->text(), frame->captureCommands().unitTexts().position);
}

// A screen reader reads each label of the views by the text it shows, the unit the frame gave
// included, not by the text it was made with.
TEST_F(FrameViewsTest, LabelsAreReadByTheTextTheyShow)
{
    for (int i : {2, 3, 1, 0})
        frame->SwitchView(i);
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    const QString position = frame->captureCommands().unitTexts().position;
    ASSERT_NE(position, "deg10^-3");
    ASSERT_EQ(motion->control<QLabel>(1069)->text(), position);
    int labels = 0;
    for (int i = 0; i < 4; ++i) {
        for (QLabel* label : frame->view(i)->findChildren<QLabel*>()) {
            if (!label->objectName().startsWith("id") || label->text().isEmpty())
                continue;
            ++labels;
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->text(QAccessible::Name), label->text())
                << label->objectName().toStdString();
        }
    }
    EXPECT_GE(labels, 20);
    // A label named for its role keeps the role as its description.
    QStringList described;
    for (QLabel* label : frame->view(1)->findChildren<QLabel*>()) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
        if (reader->text(QAccessible::Description) == "Position1 unit")
            described << reader->text(QAccessible::Name);
    }
    EXPECT_EQ(described, QStringList{position});
}

TEST_F(FrameViewsTest, EveryControlOfTheViewsHasAnAccessibleName)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(frame->view(i)->objectName().toStdString());
        int controls = 0;
        for (QWidget* w : frame->view(i)->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
                                 || qobject_cast<QAbstractButton*>(w)
                                 || qobject_cast<QTabWidget*>(w)
                                 || w->objectName().startsWith("id");
            // The line edit inside an editable combo box is named by the combo box.
            if (!control || qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            ++controls;
            // The name a screen reader gets (a label's is the text it shows).
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(reader, nullptr);
            EXPECT_FALSE(reader->text(QAccessible::Name).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        // A view that made no control would pass the loop above without a check.
        EXPECT_GE(controls, 5);
    }
}

// Every page of the four views at the window's default size: each control inside its view (or in
// a scroll area that reaches it), not squeezed below its height, its text whole; an enabled box
// draws its text as enabled text.
TEST_F(FrameViewsTest, EveryPageShowsItsControlsWholeAt1600x900)
{
    // The motion page in homing mode with a method its list lacks, shown as the placeholder.
    connect();
    rec.bus.setValue(0x6060, 0, 6);
    rec.bus.setValue(0x6061, 0, 6);
    rec.bus.setValue(0x6098, 0, 0);
    frame->show();
    frame->resize(1600, 900);
    frame->SwitchView(2);
    QTest::qWait(20);
    int placeholders = 0;
    auto rectIn = [](QWidget* w, QWidget* in) {
        return QRect(w->mapTo(in, QPoint(0, 0)), w->size());
    };
    auto check = [&](QWidget* page, const std::string& name) {
        SCOPED_TRACE(name);
        const QRect pageRect(QPoint(0, 0), page->size());
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            auto* label = qobject_cast<QLabel*>(w);
            auto* button = qobject_cast<QAbstractButton*>(w);
            auto* combo = qobject_cast<QComboBox*>(w);
            auto* edit = qobject_cast<QLineEdit*>(w);
            if (!label && !button && !combo && !edit)
                continue;
            const std::string what = std::string(w->metaObject()->className()) + " "
                                     + w->accessibleName().toStdString() + " "
                                     + (label ? label->text().toStdString() : std::string());
            // Inside the page, unless a scroll area between them scrolls it into view.
            bool scrolled = false;
            for (QWidget* p = w->parentWidget(); p && !scrolled; p = p->parentWidget()) {
                scrolled = qobject_cast<QScrollArea*>(p) != nullptr;
                if (p == page)
                    break;
            }
            if (!scrolled) {
                EXPECT_TRUE(pageRect.contains(rectIn(w, page))) << what;
            }
            if (!label || !label->pixmap().isNull()) {
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << what;
            }
            const QFontMetrics fm = w->fontMetrics();
            if (label && !label->wordWrap() && label->pixmap().isNull()) {
                EXPECT_GE(label->contentsRect().width(), fm.horizontalAdvance(label->text()))
                    << what;
            }
            if (button && !button->text().isEmpty()) {
                EXPECT_GE(w->width(), fm.horizontalAdvance(button->text())) << what;
            }
            if (combo) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                const QRect field = combo->style()->subControlRect(
                    QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                for (int i = 0; i < combo->count(); ++i) {
                    EXPECT_GE(field.width(), fm.horizontalAdvance(combo->itemText(i)))
                        << what << ": " << combo->itemText(i).toStdString();
                }
                if (combo->isEnabled() && combo->currentIndex() < 0
                    && !combo->placeholderText().isEmpty()) {
                    ++placeholders;
                    const QPalette& pal = combo->palette();
                    EXPECT_EQ(pal.color(QPalette::Active, QPalette::PlaceholderText),
                              pal.color(QPalette::Active, QPalette::Text))
                        << what;
                }
            }
        }
    };
    for (int i = 0; i < 4; ++i) {
        frame->SwitchView(i);
        QTest::qWait(10);
        auto* view = frame->view(i);
        if (auto* setup = dynamic_cast<CSetupDlg*>(view)) {
            for (int tab = 0; tab < CSetupDlg::kTabCount; ++tab) {
                setup->tabs()->setCurrentIndex(tab);
                QTest::qWait(10);
                check(setup->tabs()->currentWidget(), setup->tabs()->tabText(tab).toStdString());
            }
        } else {
            check(view, view->objectName().toStdString());
        }
    }
    EXPECT_GE(placeholders, 1);

    // The I/O page's column titles stand right above the first row of their group.
    frame->SwitchView(2);
    QTest::qWait(10);
    for (QGroupBox* group : frame->view(2)->findChildren<QGroupBox*>()) {
        QLabel* title = nullptr;
        QLabel* first = nullptr;
        for (QLabel* l : group->findChildren<QLabel*>()) {
            if (l->text() == "Number")
                title = l;
            else if (l->text() == "Input0" || l->text() == "Output0")
                first = l;
        }
        ASSERT_TRUE(title && first) << group->title().toStdString();
        EXPECT_LE(first->geometry().center().y() - title->geometry().center().y(),
                  first->parentWidget()->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing)
                      + 2 * std::max(30, first->height()))
            << group->title().toStdString();
    }
}

} // namespace
