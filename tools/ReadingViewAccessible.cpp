/*
 * Answers a screen reader's questions about a reading view by asking the view afresh on each call;
 * no text or position is stored here. Once Install has registered the factory, Qt calls it for a
 * widget and reaches the text methods through interface_cast. Offsets count UTF-16 units within
 * the caret's line, so they lose their meaning when the caret moves to another line.
 */
#include "ReadingViewAccessible.h"

#include <QAccessible>
#include <mutex>

#include "ReadingView.h"

namespace reader::tools {
namespace {

// Qt tries an object's class name and then those of its base classes, so the literal must equal
// the namespace-qualified name; null leaves the object to other factories.
QAccessibleInterface* MakeViewInterface(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("reader::tools::ReadingView")) {
    if (auto* view = qobject_cast<ReadingView*>(object)) return new ReadingViewAccessible(view);
  }
  return nullptr;
}

// The piece of `text` around `offset` that `type` names: one character, or
// the whole line for every larger unit (a word, a sentence, the line).
QString Around(const QString& text, int offset, QAccessible::TextBoundaryType type, int* start,
               int* end) {
  const int size = static_cast<int>(text.size());
  // An offset equal to the size passes, since a caret may stand after the last character: in a
  // line of 5, offset 5 is accepted and 6 gives -1.
  if (offset < 0 || offset > size || size == 0) {
    *start = *end = -1;
    return {};
  }
  if (type == QAccessible::CharBoundary) {
    if (offset == size) {
      *start = *end = size;
      return {};
    }
    // A surrogate pair at 3 yields the range 3 to 5; a high surrogate ending the line counts as
    // one, keeping the end within the text.
    const int length = text.at(offset).isHighSurrogate() && offset + 1 < size ? 2 : 1;
    *start = offset;
    *end = offset + length;
    return text.mid(offset, length);
  }
  *start = 0;
  *end = size;
  return text;
}

}  // namespace

ReadingViewAccessible::ReadingViewAccessible(ReadingView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void ReadingViewAccessible::Install() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&MakeViewInterface); });
}

// The cast holds because the constructor accepts nothing but a ReadingView.
ReadingView* ReadingViewAccessible::View() const { return static_cast<ReadingView*>(widget()); }

void* ReadingViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  // Cast before the conversion to void*, because the second base lies at another address than the
  // object's start.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString ReadingViewAccessible::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Name) return View()->windowTitle();
  if (kind == QAccessible::Value) return View()->CaretLineText();
  if (kind == QAccessible::Description && View()->CurrentLine() >= 0) {
    // Line indexes start at 0, so index 0 is announced as "1".
    return QString::number(View()->CurrentLine() + 1);
  }
  return QAccessibleWidget::text(kind);
}

QAccessible::State ReadingViewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

void ReadingViewAccessible::selection(int, int* start, int* end) const { *start = *end = 0; }

int ReadingViewAccessible::selectionCount() const { return 0; }

int ReadingViewAccessible::cursorPosition() const { return View()->CaretCharacter(); }

QString ReadingViewAccessible::text(int start, int end) const {
  const QString line = View()->CaretLineText();
  if (start < 0) start = 0;
  // A negative end means the line's end: (2, -1) on 5 characters returns 2 to 5.
  if (end < 0 || end > line.size()) end = static_cast<int>(line.size());
  if (start >= end) return {};
  return line.mid(start, end - start);
}

QString ReadingViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* start, int* end) const {
  if (type == QAccessible::CharBoundary && offset > 0) {
    return Around(View()->CaretLineText(), offset - 1, type, start, end);
  }
  *start = *end = -1;
  return {};
}

QString ReadingViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* start, int* end) const {
  if (type == QAccessible::CharBoundary) {
    // From the last character of a line of 5, offset 4 becomes 5 and gives an empty range at the
    // end.
    return Around(View()->CaretLineText(), offset + 1, type, start, end);
  }
  *start = *end = -1;
  return {};
}

QString ReadingViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* start, int* end) const {
  return Around(View()->CaretLineText(), offset, type, start, end);
}

int ReadingViewAccessible::characterCount() const {
  return static_cast<int>(View()->CaretLineText().size());
}

QString ReadingViewAccessible::attributes(int offset, int* start, int* end) const {
  *start = *end = offset;
  return {};
}

}  // namespace reader::tools
