// The storage behind the line list: one byte buffer holding the text and one
// array holding where each line starts. A file's content becomes the buffer as
// it was read, so a loaded file costs its own size plus 4 bytes a line; there
// are no per-line strings. Past 4 GiB a start's 32 bits are its offset within
// its 4 GiB of the text, and a short table tells from which line on the
// starts lie in the next 4 GiB (they only rise). Starts may also be stored
// in 64 bits each.
//
// A line runs from its start to the start of the next line (or the end of the
// text) less the line end before that: CR LF, CR or LF as the file had it, or
// the NUL that ends each line appended with Append.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "block.h"
#include "mapped_text.h"

namespace reader {

class LineStore {
 public:
  // The most lines a store holds: indices are signed 32-bit numbers.
  static constexpr std::size_t kMaxLines = std::numeric_limits<std::int32_t>::max();

  // Whether starts into a text of `text_bytes` bytes reach past 32 bits.
  static constexpr bool NeedsWideStarts(std::size_t text_bytes) {
    return text_bytes > std::numeric_limits<std::uint32_t>::max();
  }

  LineStore() = default;
  // Adopts a file's content and its line starts as the split found them:
  // `text` holds the bytes [0, text_end); `starts` holds `count` starts of 32
  // bits each, or of 64 bits when `wide`. With 32-bit starts, rises[k] is the
  // first line whose start lies at or past (k + 1) * 4 GiB, one for each
  // 4 GiB the text reaches into.
  LineStore(Block text, std::size_t text_end, Block starts, std::size_t count, bool wide,
            std::vector<std::size_t> rises = {}) noexcept;

  LineStore(LineStore&&) noexcept;
  LineStore& operator=(LineStore&&) noexcept;
  ~LineStore();

  // The text lies in `mapping` (a file mapped while leased), which the store
  // keeps for as long as it shows these lines.
  void Keep(std::unique_ptr<MappedText> mapping) noexcept;
  // Whether the text is a mapped file's.
  bool Mapped() const noexcept { return mapping_ != nullptr; }
  // Whether zero bytes took the place of the mapped file's content (a writer
  // came and no copy could be had, or its pages were lost): each line then
  // ends at its first NUL, as the text would, and reads as empty. Any thread.
  bool ContentLost() const noexcept {
    return lost_ || (mapping_ != nullptr && mapping_->ContentLost());
  }

  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(count_); }
  // Line `index`, 0 <= index < Count(), up to its first NUL when the content
  // was lost. The view stays valid until the store changes.
  std::string_view Line(std::int32_t index) const noexcept;

  // The byte at the start of line `index`: its first byte, or the byte of
  // its line end when the line is empty. A cheap first test for searches.
  char FirstByte(std::int32_t index) const noexcept {
    return text_.as<const char>()[Start(static_cast<std::size_t>(index))];
  }

  // Appends one line: its bytes up to the first NUL, if any. A mapped text is
  // copied into the store's own memory first. Raises
  // EOutOfResources "Unable to insert a line" when the store cannot take it,
  // and then the store is unchanged.
  void Append(std::string_view text);

  // Bytes held beyond the text itself (the start array), for measurements.
  std::size_t StartBytes() const noexcept { return count_ * (wide_ ? 8 : 4); }
  std::size_t TextBytes() const noexcept { return text_end_; }
  const char* Text() const noexcept { return text_.as<const char>(); }

 private:
  std::size_t Start(std::size_t index) const noexcept {
    if (wide_) return starts_.as<const std::uint64_t>()[index];
    const std::size_t low = starts_.as<const std::uint32_t>()[index];
    if (rises_.empty()) return low;
    const auto high = static_cast<std::size_t>(
        std::upper_bound(rises_.begin(), rises_.end(), index) - rises_.begin());
    return low + (high << 32);
  }
  bool GrowText(std::size_t needed);
  bool OwnText();
  bool GrowStarts(std::size_t needed_count);

  Block text_;
  std::size_t text_end_ = 0;
  Block starts_;
  std::size_t count_ = 0;
  bool wide_ = false;
  // For 32-bit starts past 4 GiB: the first line of each further 4 GiB.
  std::vector<std::size_t> rises_;
  // Where the text lies when it is a mapped file; text_ is then a view of it.
  std::unique_ptr<MappedText> mapping_;
  // The mapped text was lost before the store copied it into its own memory
  // (zeros then, up to the lines appended since).
  bool lost_ = false;
};

// Destroys `store`: a large one on a thread kept for that, so that giving
// back the memory of a large file (a mapping's pages, a copy, its starts)
// costs the calling thread nothing; a small one here and now. Until it is
// destroyed the store keeps what it holds, a mapped file's lease included,
// and nobody else may look at its lines.
void Dispose(LineStore store) noexcept;
// Gets ready to Dispose of `store` later, when it is large: the thread that
// frees is started now, so that letting go of the store costs nothing then.
void ReadyToDispose(const LineStore& store) noexcept;

}  // namespace reader
