// What the accessible interface of a list (TListBoxAccessible) reads of the
// list and does to it. TListBox implements it, and the accessible side knows
// the list through it alone: the list depends on its accessible interface,
// never the other way round.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "line_list.h"

namespace reader::platform {

class TListBoxAccessible;

class AccessibleList {
 public:
  // The lines the rows show, and their selection.
  virtual reader::LineList& Items() = 0;
  virtual const reader::LineList& Items() const = 0;
  // The text of row `row` as it is painted, at most `bytes` bytes of it cut
  // where a character ends; empty for a row outside the list.
  virtual QString RowText(std::int32_t row, std::size_t bytes) const = 0;
  // The row's rectangle in the viewport's coordinates (it may lie outside).
  virtual QRect RowRect(std::int32_t row) const = 0;
  // The row under `point` (viewport coordinates); -1 where there is none.
  virtual std::int32_t RowAt(const QPoint& point) const = 0;
  // The list's accessible interface was made, or is gone (nullptr): the list
  // tells it when its rows are replaced, and that the list itself is.
  virtual void SetAccessible(TListBoxAccessible* accessible) = 0;

 protected:
  ~AccessibleList() = default;
};

}  // namespace reader::platform
