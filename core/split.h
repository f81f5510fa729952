// Splitting a text into lines: a line ends at CR, LF or CR LF, and the text
// ends at its first NUL byte or at its end. The split finds where each line
// starts and where the text ends; it copies no bytes.
#pragma once

#include <cstddef>

#include "line_store.h"

namespace reader {

// Bytes of zero that must follow a text handed to SplitLines, so the scan can
// read whole vector registers without checking bounds.
inline constexpr std::size_t kSplitPadding = 64;

// Splits `text` of `size` bytes, followed by at least kSplitPadding zero
// bytes, and returns the store of its lines, which adopts `text`'s block.
// `threads` is the most threads the split may use (0: as many as it sees
// fit); helper threads are joined before it returns.
// Raises EOutOfResources "Unable to insert a line" when the text has more
// lines than a list can hold or their starts cannot be stored.
LineStore SplitLines(Block text, std::size_t size, unsigned threads = 0);

}  // namespace reader
