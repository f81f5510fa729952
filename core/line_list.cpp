/*
 * Keeps a list's lines in a LineStore together with the selected index, and tells watchers of each
 * change. Whatever alters the lines first throws EListError if the list is held, then calls
 * Changing, alters the store and reports LinesChanged. Replacing or clearing also resets the
 * selection to -1, and hands the old store to Dispose only after the watchers have heard.
 */
#include "line_list.h"

#include <algorithm>
#include <utility>

#include "errors.h"

namespace reader {

std::string LineList::PathToText(std::string_view native_path) const {
  return path_text_ ? path_text_(native_path) : std::string(native_path);
}

void LineList::SetSelected(std::int32_t index) {
  const std::int32_t previous = std::exchange(selected_, index);
  // The new index is stored before anyone is told, and setting the same index again tells nobody.
  if (previous != index) Tell([&](LineListObserver& o) { o.SelectionChanged(previous, index); });
}

LineList::~LineList() {
  // A watcher may remove itself while it hears this.
  const std::vector<LineListObserver*> watchers = std::move(watchers_);
  // The loop walks a local vector, so RemoveWatcher called from ListGone searches the emptied
  // member and can't upset the iteration.
  for (LineListObserver* watcher : watchers) watcher->ListGone();
}

void LineList::RemoveWatcher(LineListObserver* watcher) noexcept {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
}

void LineList::CheckNotHeld() const {
  if (Held()) throw EListError(std::string(kLinesHeldMessage));
}

void LineList::SetItemIndex(std::int32_t index) {
  // An empty list refuses every index, and -1 is refused too: deselecting goes through
  // SetSelected.
  if (index < 0 || index >= Count()) throw EListError(ListIndexMessage(index));
  SetSelected(index);
}

std::string_view LineList::Strings(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(ListIndexMessage(index));
  return store_.Line(index);
}

void LineList::Add(std::string_view text) {
  CheckNotHeld();
  Changing();
  store_.Append(text);
  Tell([](LineListObserver& o) { o.LinesChanged(false); });
}

void LineList::Clear() {
  CheckNotHeld();
  Changing();
  LineStore old = std::exchange(store_, LineStore());
  // The store is already empty here, so `previous` no longer names a line in it.
  SetSelected(-1);
  Tell([](LineListObserver& o) { o.LinesChanged(true); });
  // Freed once nothing shows its lines any more.
  Dispose(std::move(old));
}

void LineList::BeginUpdate() {
  // Only the outermost call tells the watchers: depth 0 to 1 does, 1 to 2 doesn't.
  if (depth_++ == 0) Tell([](LineListObserver& o) { o.UpdatesSuspended(true); });
}

void LineList::EndUpdate() {
  // A surplus call at depth 0 does nothing, so the depth never goes negative.
  if (depth_ > 0 && --depth_ == 0) Tell([](LineListObserver& o) { o.UpdatesSuspended(false); });
}

void LineList::ReplaceAll(const std::vector<std::string>& lines) {
  CheckNotHeld();
  UpdateBracket bracket(*this);
  // Built aside, so that if an Append throws the current lines are untouched.
  LineStore replacement;
  for (const std::string& line : lines) replacement.Append(line);
  ReplaceAll(std::move(replacement));
}

void LineList::ReplaceAll(LineStore lines) {
  CheckNotHeld();
  UpdateBracket bracket(*this);
  Changing();
  // Unlike in Clear, the old lines are still in the store while the selection change is told.
  SetSelected(-1);
  LineStore old = std::exchange(store_, std::move(lines));
  Tell([](LineListObserver& o) { o.LinesChanged(true); });
  // Freed once nothing shows its lines any more: a large file's memory goes
  // back on a thread of its own, made ready while the new lines are large.
  Dispose(std::move(old));
  ReadyToDispose(store_);
}

}  // namespace reader
