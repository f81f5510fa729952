// The line list: the lines the window's list shows, its single selection and
// its update brackets. It is the one store of lines in the program; the count
// and the selection are always read from here.
//
// The store is shared: a search reads it on threads of its own, without a
// lock, for as long as it runs. The rule that keeps this sound is enforced
// here, not by each caller: a search reads the lines only through a ReadHold,
// and while any hold lives every change of the lines (Add, Clear, ReplaceAll,
// LoadFromFile) is refused with EListError before it touches anything. The
// selection may still move; it is not part of the store. Holds are taken and
// released on the thread that changes the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line_store.h"

namespace reader {

// What the on-screen list is told. All calls come on the thread that changes
// the list, at once, also inside an update bracket.
class LineListObserver {
 public:
  // The outermost update bracket opened (true) or closed (false). On false the
  // view resumes painting and repaints its whole area once.
  virtual void UpdatesSuspended(bool suspended) = 0;
  // Lines were replaced, cleared or appended. `to_top`: the view goes back to
  // the first line (after Clear and a replacement).
  virtual void LinesChanged(bool to_top) = 0;
  // The selected index went from `previous` to `current` (either may be -1).
  virtual void SelectionChanged(std::int32_t previous, std::int32_t current) = 0;
  // The lines now shown are a file's, read by LoadFromFile from `native_path`
  // (the view may show a file's lines otherwise than the program's own).
  virtual void FileLinesShown(std::string_view native_path) { (void)native_path; }
  // The first bytes of a text that is about to replace the lines, while it
  // is still being split on other threads: a chance to get ready to show its
  // first rows (fonts, glyphs). Called on the loading thread, inside the
  // update bracket; the list itself is not to be touched meanwhile, and
  // nothing that goes wrong here may end the load.
  virtual void TextComing(std::string_view head) noexcept { (void)head; }
  // The store is about to change (a line appended, the lines cleared or
  // replaced): whoever reads it on other threads must stop now. Heard by the
  // watchers only.
  virtual void LinesChanging() noexcept {}
  // The list is being destroyed; its store goes right after. Heard by the
  // watchers only, which must not touch the list from then on.
  virtual void ListGone() noexcept {}

 protected:
  ~LineListObserver() = default;
};

// The message of a change refused while a search reads the lines.
inline constexpr std::string_view kLinesHeldMessage =
    "The lines cannot change while a search reads them";

class LineList {
 public:
  // Keeps the lines as they are for as long as it lives (see the top of this
  // file). Move-only; a moved-from hold holds nothing.
  class ReadHold {
   public:
    ReadHold(ReadHold&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    ReadHold& operator=(ReadHold&&) = delete;
    ReadHold(const ReadHold&) = delete;
    ~ReadHold() {
      if (list_ != nullptr) --list_->holds_;
    }
    // The lines held; unchanged until the hold goes.
    const LineStore& Store() const noexcept { return list_->store_; }

   private:
    friend class LineList;
    explicit ReadHold(const LineList& list) noexcept : list_(&list) { ++list_->holds_; }
    const LineList* list_;
  };

  // Turns a path in the system's form into code page 936 text for messages.
  using PathText = std::function<std::string(std::string_view native_path)>;

  LineList() = default;
  ~LineList();
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  void SetObserver(LineListObserver* observer) noexcept { observer_ = observer; }
  // Further views of the same lines (a reading view): each hears what the
  // list's own view hears, after it, and LinesChanging besides. A watcher
  // removes itself before it goes.
  void AddWatcher(LineListObserver* watcher) { watchers_.push_back(watcher); }
  void RemoveWatcher(LineListObserver* watcher) noexcept;
  void SetPathText(PathText path_text) { path_text_ = std::move(path_text); }
  std::string PathToText(std::string_view native_path) const;

  // Line count.
  std::int32_t Count() const noexcept { return store_.Count(); }
  // Selected index, -1 for none.
  std::int32_t ItemIndex() const noexcept { return selected_; }
  // Select line: raises EListError "List index out of bounds (%d)" when index
  // is outside 0..Count()-1 (the selection is then unchanged).
  void SetItemIndex(std::int32_t index);
  // The text of line `index`; EListError when out of range.
  std::string_view Strings(std::int32_t index) const;
  // Unchecked access for painting: 0 <= index < Count().
  std::string_view LineAt(std::int32_t index) const noexcept { return store_.Line(index); }

  // Add a line: appends; the selection stays. EOutOfResources "Unable to
  // insert a line" when the list cannot take it.
  void Add(std::string_view text);
  // Removes all lines; no selection; the view goes to the top.
  void Clear();

  void BeginUpdate();
  void EndUpdate();
  bool Updating() const noexcept { return depth_ > 0; }

  // Replace all lines, inside one update bracket; afterwards nothing is
  // selected and the view is at the first line. When the new lines cannot all
  // be stored the error passes on and the old lines stay as they were.
  void ReplaceAll(const std::vector<std::string>& lines);
  // The same with lines already in a store (a loaded file).
  void ReplaceAll(LineStore lines);

  // Load lines from file: replaces all lines with those of the file at
  // `native_path` (the system's form of the path). Raises EFOpenError,
  // EReadError, EOutOfMemory or EOutOfResources; on any error the lines and
  // the selection stay as they were.
  void LoadFromFile(std::string_view native_path);

  const LineStore& Store() const noexcept { return store_; }
  // Holds the lines unchanged for a reader on other threads.
  ReadHold HoldLines() const noexcept { return ReadHold(*this); }
  // Whether a hold lives, so that the lines cannot change now.
  bool Held() const noexcept { return holds_ > 0; }

  // Whether a view shows the list, and wants to hear of a text coming.
  bool HasObserver() const noexcept { return observer_ != nullptr; }
  // Tells the view of a text coming (LineListObserver::TextComing).
  void TextComing(std::string_view head) noexcept {
    if (observer_ != nullptr) observer_->TextComing(head);
  }

 private:
  void SetSelected(std::int32_t index);
  // Raises EListError when a hold keeps the lines as they are.
  void CheckNotHeld() const;

  // Tells the list's view, then each watcher.
  template <typename Call>
  void Tell(Call call) {
    if (observer_ != nullptr) call(*observer_);
    for (std::size_t w = 0; w < watchers_.size(); ++w) call(*watchers_[w]);
  }
  void Changing() noexcept {
    for (LineListObserver* watcher : watchers_) watcher->LinesChanging();
  }

  LineStore store_;
  mutable int holds_ = 0;
  std::int32_t selected_ = -1;
  int depth_ = 0;
  LineListObserver* observer_ = nullptr;
  std::vector<LineListObserver*> watchers_;
  PathText path_text_;
};

// Opens an update bracket for the lifetime of the object.
class UpdateBracket {
 public:
  explicit UpdateBracket(LineList& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateBracket() { list_.EndUpdate(); }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  LineList& list_;
};

}  // namespace reader
