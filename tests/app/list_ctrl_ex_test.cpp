// The editable list: which clicks open the in-place editor, how an edit ends (always stored,
// always reported), scrolling and a value column partly out of view.
#include "app/frame_messages.h"
#include "app/list_ctrl_ex.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

struct Owner : fw::MessageReceiver {
    Owner() : fw::MessageReceiver("owner") {}
    std::vector<std::pair<fw::WPARAM, ListItemEdit>> edits;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM w, fw::LPARAM l) override
    {
        if (msg == WM_LIST_ITEM_EDITED)
            edits.emplace_back(w, *reinterpret_cast<const ListItemEdit*>(l));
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
    ASSERT_EQ(owner.edits.size(), 1u);
    EXPECT_EQ(owner.edits[0].first, 1019u);
    EXPECT_EQ(owner.edits[0].second.row, 0);
    EXPECT_EQ(owner.edits[0].second.column, 3);
    EXPECT_EQ(owner.edits[0].second.text, "0");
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
