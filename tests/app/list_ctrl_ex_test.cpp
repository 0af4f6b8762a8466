// The editable list: which clicks open the in-place editor, how an edit ends (always stored,
// always reported), scrolling and a value column partly out of view.
#include "app/parameters/list_ctrl_ex.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace app::parameters;

namespace {

struct Owner : fw::MessageReceiver {
    Owner() : fw::MessageReceiver("owner") {}
    std::vector<std::pair<fw::WPARAM, ListItemEdit>> edits;
    // Entries of the drop-down columns, and the columns asked for.
    QStringList entries{"mm", "RPM/s", "rpm", "count"};
    std::vector<fw::WPARAM> fills;
    // Runs on every reported edit, after it was recorded.
    std::function<void(const ListItemEdit&)> onEdit;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM w, fw::LPARAM l) override
    {
        if (msg == WM_LIST_ITEM_EDITED) {
            edits.emplace_back(w, *reinterpret_cast<const ListItemEdit*>(l));
            if (onEdit)
                onEdit(edits.back().second);
        }
        if (msg == WM_LIST_FILL_COMBO) {
            fills.push_back(w);
            *reinterpret_cast<QStringList*>(l) = entries;
        }
        return 0;
    }
};

class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        list = new CListCtrlEx(1019, &owner, &window);
        other = new QPushButton("Other", &window);
        layout->addWidget(list);
        layout->addWidget(other);
        list->SetColumnEditable(3, true);
        list->SetColumns(
            {"Index", "SubIndex", "Item", "Value", "Unit"}, {60, 60, 100, 80, 60},
            {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft});
        for (int r = 0; r < 3; ++r)
            list->AddRow({"0x6081", "0x00", "Profile Velocity", QString::number(100 * r), "rpm"});
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QPoint cellCentre(int row, int column) const
    {
        return list->visualRect(list->model()->index(row, column)).center();
    }
    void click(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, m, p);
    }
    // Exactly one edit was reported, by this list, with this cell and text.
    void expectOneEdit(int row, int column, const QString& text)
    {
        ASSERT_EQ(owner.edits.size(), 1u);
        EXPECT_EQ(owner.edits[0].first, 1019u);
        EXPECT_EQ(owner.edits[0].second.row, row);
        EXPECT_EQ(owner.edits[0].second.column, column);
        EXPECT_EQ(owner.edits[0].second.text, text);
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& i : list->selectionModel()->selectedRows())
            rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    Owner owner;
    QWidget window;
    CListCtrlEx* list = nullptr;
    QPushButton* other = nullptr;
};

} // namespace

TEST_F(ListCtrlTest, ClickTable)
{
    click(cellCentre(1, 2)); // a read-only column selects the row and opens nothing
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_EQ(list->editor(), nullptr);

    const QRect last = list->visualRect(list->model()->index(2, 4));
    click(QPoint(last.center().x(), last.bottom() + 20)); // below the last row
    EXPECT_EQ(selectedRows(), QList<int>{1});
    click(QPoint(last.right() + 20, cellCentre(0, 0).y())); // right of the last column
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_EQ(list->editor(), nullptr);

    click(cellCentre(2, 3), Qt::ShiftModifier); // extends the selection, opens nothing
    EXPECT_EQ(selectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(list->editor(), nullptr);
    click(cellCentre(0, 3), Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(list->editor(), nullptr);
    EXPECT_TRUE(owner.edits.empty());

    click(cellCentre(1, 3)); // a value cell opens the editor with its whole text selected
    ASSERT_NE(list->editor(), nullptr);
    EXPECT_EQ(list->editor()->text(), "100");
    EXPECT_EQ(list->editor()->selectedText(), "100");
    EXPECT_EQ(list->editor()->accessibleName(), "Value");
}

TEST_F(ListCtrlTest, AnUnchangedEditIsReportedOnFocusLoss)
{
    click(cellCentre(0, 3));
    ASSERT_NE(list->editor(), nullptr);
    other->setFocus();
    QApplication::processEvents();
    expectOneEdit(0, 3, "0");
}

TEST_F(ListCtrlTest, NoKeyDropsTypedText)
{
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab}) {
        owner.edits.clear();
        click(cellCentre(2, 3));
        ASSERT_NE(list->editor(), nullptr) << key;
        QTest::keyClicks(list->editor(), "-12");
        QTest::keyClick(list->editor(), static_cast<Qt::Key>(key));
        QApplication::processEvents();
        ASSERT_EQ(owner.edits.size(), 1u) << key;
        EXPECT_EQ(owner.edits[0].second.text, "-12") << key;
        EXPECT_EQ(list->ItemText(2, 3), "-12") << key;
        list->SetItemText(2, 3, "200");
    }
}

TEST_F(ListCtrlTest, ScrollingEndsAnEditAndStoresIt)
{
    for (int r = 0; r < 40; ++r)
        list->AddRow({"0x2000", "0x00", "Row", "1", ""});
    click(cellCentre(0, 3));
    ASSERT_NE(list->editor(), nullptr);
    QTest::keyClicks(list->editor(), "77");
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(list->ItemText(0, 3), "77");
}

TEST_F(ListCtrlTest, AValueColumnPartlyOutOfViewIsScrolledIntoView)
{
    window.resize(260, 300);
    QApplication::processEvents();
    const QRect cell = list->visualRect(list->model()->index(0, 3));
    ASSERT_GT(cell.right(), list->viewport()->width()); // partly hidden
    ASSERT_LT(cell.left() + 5, list->viewport()->width());
    click(QPoint(cell.left() + 5, cell.center().y()));
    ASSERT_NE(list->editor(), nullptr);
    EXPECT_GT(list->horizontalScrollBar()->value(), 0);
    const QRect editor = list->editor()->geometry();
    EXPECT_GE(editor.left(), 0);
    EXPECT_LE(editor.right(), list->viewport()->width());
}

TEST_F(ListCtrlTest, TextIsRewrittenOnlyWhenItDiffers)
{
    QSignalSpy changed(list, &QTableWidget::itemChanged);
    list->SetItemTextIfChanged(0, 3, "0");
    EXPECT_EQ(changed.count(), 0);
    list->SetItemTextIfChanged(0, 3, "5");
    EXPECT_EQ(changed.count(), 1);
    const QString longText(300, 'a');
    list->SetItemTextIfChanged(0, 2, longText);
    changed.clear();
    list->SetItemTextIfChanged(0, 2, QString(256, 'a') + "bbb"); // equal in the first 256
    EXPECT_EQ(changed.count(), 0);
}

TEST(ListCtrlColors, WindowsOrderedValues)
{
    EXPECT_EQ(ColorFromBgr(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromBgr(0xC4FFFF), QColor(255, 255, 0xC4));
}

namespace {

QComboBox* openCombo()
{
    CInPlaceCombo* combo = CInPlaceCombo::Instance();
    return combo ? combo->window() : nullptr;
}

} // namespace

TEST_F(ListCtrlTest, ADropDownCellIsChosenFromTheOwnersEntries)
{
    list->SetColumnCombo(4, true);
    list->SetColumnEditable(4, true); // in both sets the drop-down wins
    click(cellCentre(1, 4));
    ASSERT_EQ(owner.fills, std::vector<fw::WPARAM>{4u});
    QComboBox* box = openCombo();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(list->editor(), nullptr);
    EXPECT_EQ(box->accessibleName(), "Unit");
    EXPECT_EQ(box->count(), 4);
    // The first entry that begins with the cell text "rpm", in any letter case.
    EXPECT_EQ(box->currentText(), "RPM/s");
    EXPECT_EQ(box->geometry().topLeft(), list->visualRect(list->model()->index(1, 4)).topLeft());

    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier); // opens the list
    QAbstractItemView* popup = box->view();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QApplication::processEvents();
    expectOneEdit(1, 4, "rpm");
    EXPECT_EQ(list->ItemText(1, 4), "rpm");
    QApplication::processEvents();
    EXPECT_EQ(openCombo(), nullptr); // the window closed, the instance stays
    EXPECT_NE(CInPlaceCombo::Instance(), nullptr);
}

TEST_F(ListCtrlTest, ADropDownWithoutAMatchingEntryKeepsTheCellText)
{
    list->SetColumnCombo(2, true);
    click(cellCentre(0, 2));
    QComboBox* box = openCombo();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), -1); // "Profile Velocity" begins no entry
    other->setFocus();
    QApplication::processEvents();
    expectOneEdit(0, 2, "Profile Velocity");
    EXPECT_EQ(list->ItemText(0, 2), "Profile Velocity");
}

TEST_F(ListCtrlTest, EnterOrEscapeStoresTheChosenEntry)
{
    list->SetColumnCombo(4, true);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        owner.edits.clear();
        list->SetItemText(2, 4, "mm");
        click(cellCentre(2, 4));
        QComboBox* box = openCombo();
        ASSERT_NE(box, nullptr) << key;
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, key);
        expectOneEdit(2, 4, "RPM/s");
        EXPECT_EQ(openCombo(), nullptr) << key;
        QApplication::processEvents();
    }
}

TEST_F(ListCtrlTest, DropDownSpaceAndRefusals)
{
    struct Case {
        int entries;
        int rowsBelow; // drop-down space in row heights
    } const cases[] = {{0, 10}, {3, 13}, {9, 19}, {10, 11}, {25, 11}};
    for (const auto& c : cases) {
        QStringList entries;
        for (int i = 0; i < c.entries; ++i)
            entries << QString::number(i);
        CInPlaceCombo* combo = list->ShowInPlaceCombo(2, 1, entries, "0", -1);
        ASSERT_NE(combo, nullptr) << c.entries;
        ASSERT_NE(combo->window(), nullptr);
        EXPECT_EQ(combo->window()->maxVisibleItems(), c.rowsBelow) << c.entries;
        EXPECT_EQ(combo->entries(), entries);
        combo->EndEdit();
        QApplication::processEvents();
    }
    owner.edits.clear();
    // A chosen entry becomes the text; a given selection wins over the text.
    CInPlaceCombo* combo = list->ShowInPlaceCombo(0, 1, {"a", "b"}, "a", 1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->window()->currentText(), "b");
    list->EndEdit();
    ASSERT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(owner.edits[0].second.text, "b");
    QApplication::processEvents();

    list->horizontalHeader()->setMinimumSectionSize(0);
    list->setColumnWidth(1, 9);
    EXPECT_EQ(list->ShowInPlaceCombo(0, 1, {"a"}, "a", -1), nullptr); // narrower than 10 pixels
    EXPECT_EQ(list->ShowInPlaceCombo(0, 5, {"a"}, "a", -1), nullptr); // no such column
    EXPECT_EQ(list->ShowInPlaceCombo(3, 2, {"a"}, "a", -1), nullptr); // no such row
    EXPECT_EQ(openCombo(), nullptr);
}

TEST_F(ListCtrlTest, ScrollingEndsADropDownEdit)
{
    for (int r = 0; r < 40; ++r)
        list->AddRow({"0x2000", "0x00", "Row", "1", "mm"});
    list->SetColumnCombo(4, true);
    click(cellCentre(3, 4));
    QComboBox* box = openCombo();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "mm");
    QTest::keyClick(box, Qt::Key_Down); // the next entry
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(list->ItemText(3, 4), "RPM/s");
}

TEST_F(ListCtrlTest, EveryListSharesOneDropDownEditor)
{
    Owner secondOwner;
    auto* second = new CListCtrlEx(1020, &secondOwner, &window);
    window.layout()->addWidget(second);
    second->SetColumns({"Name", "Unit"}, {100, 80}, {Qt::AlignLeft, Qt::AlignLeft});
    second->SetColumnCombo(1, true);
    second->AddRow({"Speed", "mm"});
    list->SetColumnCombo(4, true);
    QApplication::processEvents();

    click(cellCentre(0, 4));
    CInPlaceCombo* instance = CInPlaceCombo::Instance();
    ASSERT_NE(openCombo(), nullptr);
    EXPECT_EQ(instance->list(), list);
    const QPoint cell = second->visualRect(second->model()->index(0, 1)).center();
    QTest::mouseClick(second->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    // The edit in the first list was stored there; the same instance now edits the second.
    ASSERT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(owner.edits[0].second.text, "RPM/s");
    EXPECT_EQ(CInPlaceCombo::Instance(), instance);
    ASSERT_NE(openCombo(), nullptr);
    EXPECT_EQ(instance->list(), second);
    EXPECT_EQ(openCombo()->currentText(), "mm");

    // Closing a list frees the instance, with the edit of the other list stored first; the next
    // drop-down anywhere makes a new one.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(1, 4));
    ASSERT_EQ(CInPlaceCombo::Instance()->list(), list);
    secondOwner.edits.clear();
    owner.edits.clear();
    delete second;
    EXPECT_EQ(CInPlaceCombo::Instance(), nullptr);
    EXPECT_EQ(owner.edits.size(), 1u);
    click(cellCentre(2, 4));
    ASSERT_NE(CInPlaceCombo::Instance(), nullptr);
    EXPECT_NE(openCombo(), nullptr);
}

// A drop-down left open in one window while the user turns to a list in another window: the
// first edit is stored in its own list and reported to its own owner, and the second list gets an
// editor of its own. The shared editor never writes one list's text into the other.
TEST_F(ListCtrlTest, ADropDownOpenInAnotherWindowEndsThereBeforeThisListsOpens)
{
    list->SetColumnCombo(4, true);
    click(cellCentre(0, 4));
    ASSERT_NE(openCombo(), nullptr);
    ASSERT_EQ(openCombo()->currentText(), "RPM/s");

    Owner secondOwner;
    secondOwner.entries = {"deg", "mm"};
    QWidget secondWindow;
    auto* layout = new QVBoxLayout(&secondWindow);
    auto* second = new CListCtrlEx(1020, &secondOwner, &secondWindow);
    layout->addWidget(second);
    second->SetColumns({"Name", "Unit"}, {100, 80}, {Qt::AlignLeft, Qt::AlignLeft});
    second->SetColumnCombo(1, true);
    second->AddRow({"Speed", "mm"});
    secondWindow.resize(300, 200);
    secondWindow.show();
    secondWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&secondWindow));
    QApplication::processEvents();
    // Losing the active window alone ends nothing.
    ASSERT_NE(openCombo(), nullptr);
    EXPECT_TRUE(owner.edits.empty());

    const QPoint cell = second->visualRect(second->model()->index(0, 1)).center();
    QTest::mouseClick(second->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QApplication::processEvents();
    expectOneEdit(0, 4, "RPM/s");
    EXPECT_EQ(list->ItemText(0, 4), "RPM/s");
    EXPECT_EQ(list->ItemText(0, 1), "0x00");
    EXPECT_TRUE(secondOwner.edits.empty());
    QComboBox* box = openCombo();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(CInPlaceCombo::Instance()->list(), second);
    EXPECT_EQ(box->parentWidget(), second->viewport());
    EXPECT_EQ(box->currentText(), "mm");

    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(secondOwner.edits.size(), 1u);
    EXPECT_EQ(secondOwner.edits[0].first, 1020u);
    EXPECT_EQ(secondOwner.edits[0].second.row, 0);
    EXPECT_EQ(secondOwner.edits[0].second.column, 1);
    EXPECT_EQ(secondOwner.edits[0].second.text, "deg");
    EXPECT_EQ(second->ItemText(0, 1), "deg");
    // The first list heard of its own edit only, and kept its cells.
    EXPECT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(list->ItemText(0, 4), "RPM/s");
    EXPECT_EQ(list->ItemText(0, 1), "0x00");
    delete second;
}

// The usual owner opens the drop-down of the next row from its edit report. The editor whose
// handler ended the edit stays alive until that handler is done, the next row's editor stays open,
// and only the edits the user made are reported, however the first one ended.
TEST_F(ListCtrlTest, AnOwnerMayOpenTheNextRowFromItsReport)
{
    list->SetColumnCombo(4, true);
    bool openNext = true;
    owner.onEdit = [&](const ListItemEdit& e) {
        if (!openNext || e.row + 1 >= list->rowCount())
            return;
        const QString text = list->ItemText(e.row + 1, e.column);
        if (CInPlaceCombo* combo =
                list->ShowInPlaceCombo(e.row + 1, e.column, owner.entries, text, -1))
            combo->SelectString(text);
    };
    enum class End { Enter, Escape, FocusAway, PopupChoice };
    for (End end : {End::Enter, End::Escape, End::FocusAway, End::PopupChoice}) {
        SCOPED_TRACE(static_cast<int>(end));
        owner.edits.clear();
        for (int r = 0; r < 3; ++r)
            list->SetItemText(r, 4, "mm");
        click(cellCentre(0, 4));
        QComboBox* first = openCombo();
        ASSERT_NE(first, nullptr);
        QTest::keyClick(first, Qt::Key_Down); // "RPM/s"
        switch (end) {
        case End::Enter: QTest::keyClick(first, Qt::Key_Return); break;
        case End::Escape: QTest::keyClick(first, Qt::Key_Escape); break;
        case End::FocusAway: other->setFocus(); break;
        case End::PopupChoice:
            QTest::keyClick(first, Qt::Key_Down, Qt::AltModifier);
            ASSERT_TRUE(first->view()->isVisible());
            QTest::keyClick(first->view(), Qt::Key_Return);
            break;
        }
        const QPointer<QComboBox> ended(first);
        QApplication::processEvents();
        QApplication::processEvents();
        expectOneEdit(0, 4, "RPM/s");
        EXPECT_TRUE(ended.isNull()) << "deleted once its handlers were done";
        QComboBox* next = openCombo();
        ASSERT_NE(next, nullptr) << "the next row's editor stays open";
        EXPECT_TRUE(next->isVisible());
        EXPECT_EQ(CInPlaceCombo::Instance()->row(), 1);
        EXPECT_EQ(next->currentText(), "mm");
        EXPECT_EQ(list->ItemText(1, 4), "mm");

        // The user's next choice ends it, and the owner goes on to the last row.
        owner.edits.clear();
        QTest::keyClick(next, Qt::Key_Up);
        QTest::keyClick(next, Qt::Key_Return);
        QApplication::processEvents();
        expectOneEdit(1, 4, "mm");
        ASSERT_NE(openCombo(), nullptr);
        EXPECT_EQ(CInPlaceCombo::Instance()->row(), 2);
        openNext = false;
        list->EndEdit();
        openNext = true;
        QApplication::processEvents();
    }
}

// A drop-down on an empty cell with nothing to choose leaves the cell empty, whatever an earlier
// edit held.
TEST_F(ListCtrlTest, AnEmptyCellWithNoEntriesStaysEmpty)
{
    list->SetColumnCombo(4, true);
    click(cellCentre(0, 4)); // "rpm"
    ASSERT_NE(openCombo(), nullptr);
    other->setFocus();
    QApplication::processEvents();
    owner.edits.clear();
    owner.entries.clear();
    list->SetItemText(1, 4, "");
    click(cellCentre(1, 4));
    ASSERT_NE(openCombo(), nullptr);
    other->setFocus();
    QApplication::processEvents();
    expectOneEdit(1, 4, "");
    EXPECT_EQ(list->ItemText(1, 4), "");
}

// The drop-down edits the row it opened on as rows come and go before it; when that row is
// removed, or every row, the edit ends and nothing is written or reported.
TEST_F(ListCtrlTest, ADropDownFollowsItsRowAndEndsWithoutWritingWhenTheRowIsGone)
{
    list->SetColumnCombo(4, true);
    list->AddRow({"0x6083", "0x00", "Profile Acceleration", "5", "RPM/s"});
    click(cellCentre(2, 4));
    QComboBox* box = openCombo();
    ASSERT_NE(box, nullptr);
    list->removeRow(0);
    list->insertRow(0);
    list->removeRow(0);
    list->removeRow(0);
    EXPECT_EQ(CInPlaceCombo::Instance()->row(), 0);
    EXPECT_EQ(box->geometry().topLeft(), list->visualRect(list->model()->index(0, 4)).topLeft());
    EXPECT_EQ(box->currentText(), "RPM/s");
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    expectOneEdit(0, 4, "count");
    EXPECT_EQ(list->ItemText(0, 4), "count");
    EXPECT_EQ(list->ItemText(1, 4), "RPM/s");

    struct Case {
        const char* what;
        std::function<void()> removal;
        int rowsLeft;
    } const cases[] = {
        {"its row removed", [this] { list->removeRow(0); }, 1},
        {"every row removed", [this] { list->setRowCount(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.edits.clear();
        ASSERT_TRUE(list->ShowInPlaceCombo(0, 4, owner.entries, "rpm", 0) != nullptr);
        ASSERT_NE(openCombo(), nullptr);
        c.removal();
        EXPECT_EQ(openCombo(), nullptr);
        other->setFocus();
        list->EndEdit();
        QApplication::processEvents();
        EXPECT_TRUE(owner.edits.empty());
        EXPECT_EQ(list->rowCount(), c.rowsLeft);
        if (c.rowsLeft > 0) {
            EXPECT_EQ(list->ItemText(0, 4), "RPM/s");
        }
    }
}
