// Large blocks of memory for file contents and line-start arrays.
//
// Blocks come straight from the kernel: anonymous mappings, given page by
// page as they are first written, so a gigabyte buffer is neither copied nor
// zeroed twice. Every large request is checked first against what the process
// may still take, so that a file larger than that raises an error instead of
// waking the kernel's out-of-memory killer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace reader::memory {

// How a block's pages are taken.
enum class Pages : std::uint8_t {
  kSmall,  // page by page as they are first written
  // In huge pages (2 MiB) where the kernel has them: one fault and one free
  // for each 512 small pages. Only for blocks the program fills from their
  // start, where every page taken is written (line starts).
  kHuge,
  // For a block filled whole as soon as it is taken (a copy of a file): in
  // huge pages as far as the kernel has them free now, so that no fault
  // waits while the kernel compacts memory to make one; small pages beyond.
  kFilledAtOnce,
};

// Maps `bytes` of zeroed memory. Returns null when the process may not take
// that much now (see Available) or the mapping fails.
void* Allocate(std::size_t bytes, Pages pages = Pages::kSmall) noexcept;
// Grows or shrinks a block from Allocate, moving it when needed; the first
// min(old, new) bytes are kept, the rest is unspecified. Null on failure, and
// then the old block is still valid.
void* Resize(void* block, std::size_t old_bytes, std::size_t new_bytes) noexcept;
// Whether a request of `bytes` would pass the check Allocate makes now (the
// failure hook aside).
bool CanGive(std::size_t bytes) noexcept;
// Whether a file of `bytes` may be mapped and later copied, while the mapping
// still stands (see MappedText): the copy must pass the check Allocate makes,
// and the address-space limit must hold both the mapping and the copy, and
// the threads that split and copy it (kThreadAddressSpace each, one for each
// usable processor). The file's pages themselves are the page cache's, which
// the kernel takes back first, so beyond the address space only the copy
// counts.
bool CanGiveMapped(std::size_t bytes) noexcept;
// The address space a worker thread may take: its stack (8 MiB) and the
// 64 MiB the C library reserves for a thread's own heap.
inline constexpr std::size_t kThreadAddressSpace = std::size_t{72} << 20;
// Returns a block from Allocate or Resize.
void Release(void* block, std::size_t bytes) noexcept;

// Bytes the process may take now without swapping out the working set or
// being killed for memory: the least of the memory the machine has available,
// the room left under the limit of every memory cgroup the process is in (the
// file pages a cgroup holds count as room, the kernel takes them back first),
// and the room left under its address-space and data limits.
std::size_t Available() noexcept;

// The process's limits on its address space and its data, in bytes; all ones
// for none.
struct ProcessLimits {
  std::uint64_t address_space = ~std::uint64_t{0};
  std::uint64_t data = ~std::uint64_t{0};
};
// What Available computes, from the files of a system whose root folder is
// `root` ("" for this one: /proc/meminfo, /proc/self/status,
// /proc/self/cgroup, /proc/self/mountinfo and the cgroup folders it names)
// and the given limits. All ones when nothing limits the process.
std::uint64_t AvailableIn(const std::string& root, const ProcessLimits& limits) noexcept;

// How many of the first bytes of a block of `bytes` taken with
// Pages::kFilledAtOnce are marked for huge pages, read from the files of a
// system whose root folder is `root` ("" for this one): the kernel's settings
// for transparent huge pages (/sys/kernel/mm/transparent_hugepage/enabled and
// defrag) and its free blocks (/proc/buddyinfo). All of them when a fault
// never waits for compaction (defrag "defer" or "never"); else no more than
// half of what the free blocks of 2 MiB and more hold now; none when huge
// pages are off or cannot be told of. A multiple of kHugePageBytes.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
std::size_t HugeBytesIn(const std::string& root, std::size_t bytes) noexcept;

// Test seam: when set, called before every Allocate and Resize with the
// requested size; returning false makes that request fail as if the machine
// had no memory left. Pass an empty function to remove it.
void SetFailureHook(std::function<bool(std::size_t bytes)> hook);

}  // namespace reader::memory
