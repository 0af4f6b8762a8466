// The property grid: in-place edits committed by Enter, focus loss and an option choice, or
// cancelled by Escape; a notification that sets its own item and others; bold changed values;
// items found by data through groups; option texts kept once; no rebuild inside a notification.
#include "framework/property_grid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using fw::GridProperty;
using fw::PropertyGrid;

// Gives each test a fresh, visible grid with one group and four items, whose data values 1 to 4
// serve as their search keys. The grid is shown because the tests type into its in-place editors
// and move the focus between them.
class PropertyGridTest : public ::testing::Test {
public:
    void SetUp() override
    {
        grid.resize(400, 300);
        grid.show();
        group = grid.AddGroup("Encoder");
        number = grid.AddNumber(group, "Number", 4, "How many", 1);
        other = grid.AddNumber(group, "Other", 0, "Follows Number", 2);
        flag = grid.AddFlag(group, "Inverted", false, "Direction", 3);
        text = grid.AddText(group, "Model", "A", "Model name", 4);
    }
    // Null both when no edit is open and when the open editor is of the other kind, so check the
    // result before using it.
    QLineEdit* lineEditor() const { return qobject_cast<QLineEdit*>(grid.editor()); }
    QComboBox* comboEditor() const { return qobject_cast<QComboBox*>(grid.editor()); }
    bool bold(GridProperty* p) const
    {
        // Finds the row by its exact name and reads the font of the value column. The name must
        // exist in the tree, as value(0) of an empty result is a null pointer, and it should be
        // unique, as only the first match is read.
        return grid.tree()
            ->findItems(p->name(), Qt::MatchExactly | Qt::MatchRecursive)
            .value(0)
            ->font(1)
            .bold();
    }

    PropertyGrid grid;
    GridProperty *group = nullptr, *number = nullptr, *other = nullptr, *flag = nullptr,
                 *text = nullptr;
};

TEST_F(PropertyGridTest, ANotificationSetsItsOwnItemAndOthers)
{
    std::vector<uint32_t> seen;
    grid.onChanged = [&](GridProperty& p) {
        seen.push_back(p.data());
        // The handler rounds to an even number and mirrors it.
        grid.SetValue(&p, (p.number() + 1) / 2 * 2);
        // The item already holds its new value here: typing 5 gives (5 + 1) / 2 * 2 = 6, so the
        // other item gets 6 * 3 = 18.
        grid.SetValue(grid.FindItemByData(2), p.number() * 3);
    };
    grid.BeginEdit(number);
    ASSERT_NE(lineEditor(), nullptr);
    lineEditor()->setText("5");
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    // One entry only: setting values inside the handler does not notify again, otherwise the
    // handler would call itself without end.
    EXPECT_EQ(seen, std::vector<uint32_t>{1});
    EXPECT_EQ(number->number(), 6u);
    EXPECT_EQ(other->number(), 18u);
    EXPECT_EQ(grid.tree()->findItems("Number", Qt::MatchRecursive).value(0)->text(1), "6");
    EXPECT_TRUE(bold(number));
    EXPECT_TRUE(bold(other));
    EXPECT_FALSE(bold(flag));
    EXPECT_EQ(grid.editor(), nullptr);
}

TEST_F(PropertyGridTest, EnterFocusLossAndOptionChoiceCommitEscapeCancels)
{
    int notes = 0;
    grid.onChanged = [&](GridProperty&) { ++notes; };

    grid.BeginEdit(number);
    lineEditor()->setText("9");
    QTest::keyClick(lineEditor(), Qt::Key_Escape);
    EXPECT_EQ(number->number(), 4u);
    EXPECT_EQ(notes, 0);
    EXPECT_FALSE(bold(number));

    grid.BeginEdit(number);
    lineEditor()->setText("12");
    grid.BeginEdit(text); // the focus moves on: the first edit is committed
    EXPECT_EQ(number->number(), 12u);
    EXPECT_EQ(notes, 1);

    grid.AddOption(text, "B");
    grid.AddOption(text, "C");
    // A repeated option is dropped, and the others keep the order in which they were added.
    grid.AddOption(text, "B");
    EXPECT_EQ(text->options(), (QStringList{"B", "C"}));
    // The edit opened before the options existed, so it is closed and begun again to get a combo
    // box that lists them. Cancelling sends no notification, which keeps the count at 1 until the
    // choice below.
    grid.CancelEdit();
    grid.BeginEdit(text);
    ASSERT_NE(comboEditor(), nullptr);
    comboEditor()->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand.
    emit comboEditor()->activated(1);
    EXPECT_EQ(text->text(), "C");
    EXPECT_EQ(notes, 2);

    grid.BeginEdit(flag);
    ASSERT_NE(comboEditor(), nullptr);
    // The first entry of a flag's list means true, so this choice turns the initial false around.
    comboEditor()->setCurrentIndex(0);
    emit comboEditor()->activated(0);
    EXPECT_TRUE(flag->flag());
    EXPECT_EQ(notes, 3);
}

TEST_F(PropertyGridTest, TextThatIsNoNumberIsRefusedAndFreeTextFollowsTheItem)
{
    int notes = 0;
    grid.onChanged = [&](GridProperty&) { ++notes; };
    // None of these is an unsigned 32-bit number: 4294967296 is 2^32, one more than the largest
    // value. Each commit leaves the item at 4 and sends no notification.
    for (const char* bad : {"abc", "-1", "4294967296", "1,5", ""}) {
        SCOPED_TRACE(bad);
        grid.BeginEdit(number);
        lineEditor()->setText(bad);
        grid.CommitEdit();
        EXPECT_EQ(number->number(), 4u);
    }
    EXPECT_EQ(notes, 0);

    grid.AddOption(text, "B");
    grid.AllowFreeText(text, false);
    grid.BeginEdit(text);
    EXPECT_FALSE(comboEditor()->isEditable());
    // The edit is closed and begun again so that the new editor is opened under the changed
    // setting.
    grid.CancelEdit();
    grid.AllowFreeText(text, true);
    grid.BeginEdit(text);
    comboEditor()->setEditText("Custom");
    grid.CommitEdit();
    EXPECT_EQ(text->text(), "Custom");
    EXPECT_EQ(notes, 1);
}

TEST_F(PropertyGridTest, RebuildCommitsFirstAndIsRefusedInsideANotification)
{
    // Starts as true, so the false checked below can only come from RemoveAll refusing inside the
    // handler. A rebuild there would remove the very item the handler was called with.
    bool rebuilt = true;
    grid.onChanged = [&](GridProperty&) { rebuilt = grid.RemoveAll(); };
    grid.BeginEdit(number);
    lineEditor()->setText("7");
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(grid.FindItemByData(1), number);

    grid.onChanged = nullptr;
    grid.BeginEdit(other);
    lineEditor()->setText("3");
    // Outside a notification the rebuild succeeds even with an edit still open, and leaves neither
    // items nor rows.
    EXPECT_TRUE(grid.RemoveAll());
    EXPECT_EQ(grid.FindItemByData(1), nullptr);
    EXPECT_EQ(grid.tree()->topLevelItemCount(), 0);
}

TEST_F(PropertyGridTest, FindByDataReachesSubItemsAndRenameRedraws)
{
    // A second group makes the search go past the first one and down into its items.
    GridProperty* inner = grid.AddGroup("Outer");
    GridProperty* deep = grid.AddNumber(inner, "Deep", 1, "", 77);
    EXPECT_EQ(grid.FindItemByData(77), deep);
    EXPECT_EQ(grid.FindItemByData(3), flag);
    EXPECT_EQ(grid.FindItemByData(99), nullptr);
    grid.SetName(deep, "Deeper");
    EXPECT_EQ(grid.tree()->findItems("Deeper", Qt::MatchRecursive).size(), 1);
    EXPECT_TRUE(grid.tree()->isHeaderHidden());
    // Half of the width of 400 that SetUp gives the grid.
    EXPECT_EQ(grid.tree()->columnWidth(0), 200);
}

} // namespace

// An item without a value shows empty; a commit of no number leaves it so, a number sets it, and
// an invalid value empties it again.
TEST_F(PropertyGridTest, AnItemWithoutAValueShowsEmptyUntilOneIsSet)
{
    GridProperty* empty = grid.AddEmpty(group, GridProperty::Kind::Number, "Unread", {}, 9);
    EXPECT_EQ(empty->shownText(), "");
    // Having no value is an invalid QVariant, which differs from the number 0.
    EXPECT_FALSE(empty->value().isValid());
    grid.BeginEdit(empty);
    ASSERT_NE(lineEditor(), nullptr);
    EXPECT_EQ(lineEditor()->text(), "");
    // Return on the untouched editor commits an empty text, which must not turn into 0.
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    EXPECT_FALSE(empty->value().isValid());
    grid.BeginEdit(empty);
    lineEditor()->setText("12");
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    EXPECT_EQ(empty->shownText(), "12");
    grid.SetValue(empty, QVariant());
    EXPECT_EQ(empty->shownText(), "");
}
