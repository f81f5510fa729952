/*
 * Presents a scrolling list widget to Qt's accessibility framework as a one-column table whose
 * cells are its rows. A factory makes the list interface for an object that is both a scroll area
 * and an AccessibleList, and that interface makes row objects on demand, registers them with Qt
 * and remembers their ids. Row objects store a row number, not the line, and ask the list for
 * text, place and selection at each query. Install has to run before Qt is asked for a list's
 * interface, and Detach cuts the tie to a list that is going away, after which the queries here
 * answer as for an empty list.
 */
#include "TListBoxAccessible.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <mutex>

#include "Guard.h"

namespace reader::platform {

// One row of a list, as assistive technology sees it: an item and a cell of
// the list's one column.
class TListBoxRowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // A screen reader gets at most this much of a row: a line of a hundred
  // megabytes is not read out whole.
  static constexpr std::size_t kTextLimit = std::size_t{64} << 10;

  TListBoxRowAccessible(QAbstractScrollArea* widget, const AccessibleList* list, std::int32_t row)
      : widget_(widget), list_(list), row_(row) {}

  std::int32_t Row() const { return row_; }
  // Null once the widget is gone, so indexOfChild can turn away an orphaned row without touching
  // the list.
  const AccessibleList* List() const { return widget_ ? list_ : nullptr; }

  // The widget is tested first because list_ is a plain pointer to the same object and may be
  // followed only while widget_ is set. The upper bound matters when the list shrinks: row 7 is no
  // longer valid once 7 lines are left.
  bool isValid() const override { return widget_ && row_ < list_->Items().Count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return widget_ ? QAccessible::queryAccessibleInterface(widget_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // Only the name is answered, and the limit counts bytes of the line, not characters shown.
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return list_->RowText(row_, kTextLimit);
  }
  void setText(QAccessible::Text, const QString&) override {}

  // Clipped to the viewport, then moved to screen coordinates: a 20-pixel row starting at y 90 in
  // a viewport 100 high is reported 10 high. A row scrolled out of view gives an empty rectangle.
  QRect rect() const override {
    if (!isValid()) return {};
    const QWidget* viewport = widget_->viewport();
    const QRect shown = list_->RowRect(row_).intersected(viewport->rect());
    if (shown.isEmpty()) return {};
    return QRect(viewport->mapToGlobal(shown.topLeft()), shown.size());
  }

  QAccessible::Role role() const override { return QAccessible::ListItem; }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the cell interface is a second base at its own address, and a
    // void pointer loses the type that would adjust it.
    if (type == QAccessible::TableCellInterface)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }
  bool isSelected() const override { return isValid() && list_->Items().ItemIndex() == row_; }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return 0; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.focusable = true;
    const bool selected = list_->Items().ItemIndex() == row_;
    state.selected = selected;
    // A row never holds keyboard focus itself; the selected one stands in for it while the widget
    // has focus.
    state.focused = selected && widget_->hasFocus();
    const bool shown = list_->RowRect(row_).intersects(widget_->viewport()->rect());
    state.invisible = !shown;
    state.offscreen = !shown;
    return state;
  }

 private:
  QPointer<QAbstractScrollArea> widget_;
  const AccessibleList* list_;  // the same object as widget_, while that is there
  std::int32_t row_;
};

namespace {

// A null result lets Qt go on to its other factories.
QAccessibleInterface* MakeListInterface(const QString&, QObject* object) {
  auto* widget = qobject_cast<QAbstractScrollArea*>(object);
  auto* list = dynamic_cast<AccessibleList*>(object);
  return widget != nullptr && list != nullptr ? new TListBoxAccessible(widget, list) : nullptr;
}

}  // namespace

TListBoxAccessible::TListBoxAccessible(QAbstractScrollArea* widget, AccessibleList* list)
    : QAccessibleWidget(widget, QAccessible::List), widget_(widget), list_(list) {
  list_->SetAccessible(this);
}

TListBoxAccessible::~TListBoxAccessible() {
  DropRows();
  // After Detach the pointer is null, so a destroyed list is not called back.
  if (list_ != nullptr) list_->SetAccessible(nullptr);
}

void TListBoxAccessible::Install() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&MakeListInterface); });
}

bool TListBoxAccessible::isValid() const {
  return list_ != nullptr && QAccessibleWidget::isValid();
}

int TListBoxAccessible::childCount() const { return list_ != nullptr ? list_->Items().Count() : 0; }

// Repeated calls for a row return the same object while it lives. An id Qt no longer knows is
// erased and the row made anew.
QAccessibleInterface* TListBoxAccessible::child(int index) const {
  if (list_ == nullptr || index < 0 || index >= list_->Items().Count()) return nullptr;
  const auto found = rows_.find(index);
  if (found != rows_.end()) {
    if (QAccessibleInterface* row = QAccessible::accessibleInterface(found->second)) return row;
    rows_.erase(found);
  }
  auto* row = new TListBoxRowAccessible(widget_, list_, index);
  // Registering hands the object to Qt, which owns it from here; keeping the id instead of a
  // pointer means a deleted row is found missing, not dangling.
  rows_.emplace(index, QAccessible::registerAccessibleInterface(row));
  return row;
}

int TListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const auto* row = dynamic_cast<const TListBoxRowAccessible*>(child);
  if (row == nullptr || list_ == nullptr || row->List() != list_ || !row->isValid()) return -1;
  return row->Row();
}

// Takes screen coordinates. Points over the scroll bar or frame lie outside the viewport and give
// no row, as does the space below the last line.
QAccessibleInterface* TListBoxAccessible::childAt(int x, int y) const {
  if (list_ == nullptr) return nullptr;
  const QWidget* viewport = widget_->viewport();
  const QPoint local = viewport->mapFromGlobal(QPoint(x, y));
  if (!viewport->rect().contains(local)) return nullptr;
  const std::int32_t row = list_->RowAt(local);
  return row >= 0 ? child(row) : nullptr;
}

QAccessibleInterface* TListBoxAccessible::focusChild() const {
  if (list_ == nullptr) return nullptr;
  const std::int32_t selected = list_->Items().ItemIndex();
  return selected >= 0 ? child(selected) : nullptr;
}

void* TListBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// The row's range is checked by child.
QAccessibleInterface* TListBoxAccessible::cellAt(int row, int column) const {
  return column == 0 ? child(row) : nullptr;
}

int TListBoxAccessible::selectedCellCount() const {
  return list_ != nullptr && list_->Items().ItemIndex() >= 0 ? 1 : 0;
}

QList<QAccessibleInterface*> TListBoxAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  if (QAccessibleInterface* selected = focusChild()) cells.append(selected);
  return cells;
}

QList<int> TListBoxAccessible::selectedRows() const {
  QList<int> rows;
  if (selectedCellCount() == 1) rows.append(list_->Items().ItemIndex());
  return rows;
}

// The test for a negative row is needed because ItemIndex is negative when nothing is selected,
// and would otherwise match.
bool TListBoxAccessible::isRowSelected(int row) const {
  return list_ != nullptr && row >= 0 && list_->Items().ItemIndex() == row;
}

bool TListBoxAccessible::selectRow(int row) {
  if (list_ == nullptr || row < 0 || row >= list_->Items().Count()) return false;
  bool done = false;
  Guarded([&] {
    list_->Items().SetItemIndex(row);
    // Reached only when SetItemIndex returns normally, so a selection that throws is reported as
    // not done.
    done = true;
  });
  return done;
}

// Row pointers handed out earlier are dead after this; child registers fresh ones when next asked.
void TListBoxAccessible::DropRows() {
  // Taken out first: deleting an interface may come back here.
  std::unordered_map<std::int32_t, QAccessible::Id> rows;
  rows.swap(rows_);
  for (const auto& [row, id] : rows) QAccessible::deleteAccessibleInterface(id);
}

void TListBoxAccessible::Detach() {
  DropRows();
  list_ = nullptr;
}

}  // namespace reader::platform
