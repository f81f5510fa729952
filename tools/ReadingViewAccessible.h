// The reading view to assistive technology: a text document whose text is
// the line the caret is on, with the caret inside it, so that a screen reader
// reads a line of any length and follows the caret from line to line.
#pragma once

#include <QAccessibleWidget>

namespace reader::tools {

class ReadingView;

class ReadingViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ReadingViewAccessible(ReadingView* view);

  // Makes the view's class known to the accessibility framework; once.
  static void Install();

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;
  QAccessible::State state() const override;

  // QAccessibleTextInterface
  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override;
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override;
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override;
  int characterCount() const override;
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override;

 private:
  ReadingView* View() const;
};

}  // namespace reader::tools
