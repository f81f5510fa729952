// The window as assistive technology sees it: the form a frame named by its
// title, the status line a status bar named by its text, the list a table of
// one column whose selected row can be read and set.
#include <QAccessible>
#include <QAccessibleTableInterface>

#include "Codec.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

using AccessibleTest = FormTest;

TEST_F(AccessibleTest, TheFrameTheStatusBarAndTheListsTable) {
  ShowAndActivate();
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(form);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->role(), QAccessible::Window);
  EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("Form1"));

  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(form->StatusBar1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Name), QString());

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->ListBox1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 131);
  EXPECT_EQ(table->columnCount(), 1);
  EXPECT_EQ(table->selectedRowCount(), 0);
  EXPECT_TRUE(table->selectedRows().isEmpty());
  // No row is selected: the index of none is no row either.
  EXPECT_FALSE(table->isRowSelected(-1));
  EXPECT_EQ(table->cellAt(0, 1), nullptr);
  EXPECT_EQ(table->cellAt(131, 0), nullptr);

  // After Next and Next: row 1 is the selected row, as a cell and as a child.
  Click(form->Button2);
  Click(form->Button2);
  EXPECT_EQ(table->selectedRows(), QList<int>{1});
  EXPECT_TRUE(table->isRowSelected(1));
  EXPECT_FALSE(table->isRowSelected(0));
  ASSERT_EQ(table->selectedCells().size(), 1);
  QAccessibleInterface* cell = table->selectedCells().front();
  EXPECT_EQ(cell, table->cellAt(1, 0));
  EXPECT_EQ(cell, list->child(1));
  EXPECT_EQ(cell->role(), QAccessible::ListItem);
  EXPECT_EQ(cell->text(QAccessible::Name), codec::ToUnicode(form->ListBox1->Items().Strings(1)));
  EXPECT_TRUE(cell->state().selected);
  QAccessibleTableCellInterface* as_cell = cell->tableCellInterface();
  ASSERT_NE(as_cell, nullptr);
  EXPECT_EQ(as_cell->rowIndex(), 1);
  EXPECT_EQ(as_cell->columnIndex(), 0);
  EXPECT_TRUE(as_cell->isSelected());
  EXPECT_EQ(as_cell->table(), list);
  EXPECT_EQ(status->text(QAccessible::Name),
            QString::fromUtf8("\xE5\xBD\x93\xE5\x89\x8D\xE9\x80\x89\xE6\x8B\xA9[1/131]"));

  // A screen reader's selection is a selection of the list, within bounds.
  EXPECT_TRUE(table->selectRow(5));
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 5);
  EXPECT_FALSE(table->selectRow(131));
  EXPECT_FALSE(table->selectRow(-1));
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 5);

  // New lines: the table follows them.
  form->ListBox1->Items().ReplaceAll({"a", "b"});
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_TRUE(table->selectedRows().isEmpty());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace reader::testing
