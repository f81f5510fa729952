// What assistive technology sees of the list: a list whose children are its
// rows, with a one-column table interface through which a screen reader reads
// the selected row (and may select one, as a click would). Row objects are made only when asked
// for, so a list of any length costs nothing until a screen reader looks at a row, and they all go
// when the lines are replaced.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <cstdint>
#include <unordered_map>

#include "AccessibleList.h"

namespace reader::platform {

class TListBoxAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  // The interface of `list`, whose widget is `widget` (the same object).
  TListBoxAccessible(QAbstractScrollArea* widget, AccessibleList* list);
  ~TListBoxAccessible() override;

  // Makes the lists known to the accessibility framework; once.
  static void Install();

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  bool isValid() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // The table of one column.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return selectedCellCount(); }
  int columnCount() const override { return 1; }
  int rowCount() const override { return childCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  // The lines were replaced: every row object goes.
  void DropRows();
  // The list is being destroyed.
  void Detach();

 private:
  QAbstractScrollArea* widget_;
  AccessibleList* list_;  // nullptr once the list is gone
  mutable std::unordered_map<std::int32_t, QAccessible::Id> rows_;
};

}  // namespace reader::platform
