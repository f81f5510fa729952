// Large blocks of memory for file contents and line-start arrays.
//
// Blocks come straight from the kernel (anonymous mappings, given page by page
// as they are first written) so a gigabyte buffer is neither copied nor zeroed
// twice,
// and every request is checked against what the machine can actually give
// before it is made: a file larger than the free memory raises an error
// instead of waking the kernel's out-of-memory killer.
#pragma once

#include <cstddef>
#include <functional>

namespace reader::memory {

// Maps `bytes` of zeroed memory. Returns null when the machine cannot give
// that much (checked against the memory available now) or the mapping fails.
void* Allocate(std::size_t bytes) noexcept;
// Grows or shrinks a block from Allocate, moving it when needed; the first
// min(old, new) bytes are kept, the rest is unspecified. Null on failure, and then
// the old block is still valid.
void* Resize(void* block, std::size_t old_bytes, std::size_t new_bytes) noexcept;
// Returns a block from Allocate or Resize.
void Release(void* block, std::size_t bytes) noexcept;

// Bytes the machine can give now without swapping out the working set.
std::size_t Available() noexcept;

// Test seam: when set, called before every Allocate and Resize with the
// requested size; returning false makes that request fail as if the machine
// had no memory left. Pass an empty function to remove it.
void SetFailureHook(std::function<bool(std::size_t bytes)> hook);

}  // namespace reader::memory
