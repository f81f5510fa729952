// What assistive technology sees of the list: a list whose children are its
// rows. Row objects are made only when asked for, so a list of any length
// costs nothing until a screen reader looks at a row, and they all go when the
// lines are replaced.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <cstdint>
#include <unordered_map>

namespace reader::platform {

class TListBox;

class TListBoxAccessible : public QAccessibleWidget {
 public:
  explicit TListBoxAccessible(TListBox* list);
  ~TListBoxAccessible() override;

  // Makes the list's class known to the accessibility framework; once.
  static void Install();

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  bool isValid() const override;

  // The lines were replaced: every row object goes.
  void DropRows();
  // The list is being destroyed.
  void Detach();

 private:
  TListBox* list_;
  mutable std::unordered_map<std::int32_t, QAccessible::Id> rows_;
};

}  // namespace reader::platform
