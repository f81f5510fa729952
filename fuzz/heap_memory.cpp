// The memory services for the fuzz targets: every block is a heap block of
// exactly the size asked for, so AddressSanitizer reports any access past its
// end. Behaves like the program's own services otherwise: blocks are zeroed,
// the failure hook is honoured, and a request larger than the machine's free
// memory fails.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "memory.h"

namespace reader::memory {
namespace {

std::mutex hook_mutex;
std::function<bool(std::size_t)> failure_hook;

bool Refused(std::size_t bytes) {
  {
    std::lock_guard lock(hook_mutex);
    if (failure_hook && !failure_hook(bytes)) return true;
  }
  return bytes > Available();
}

}  // namespace

void SetFailureHook(std::function<bool(std::size_t)> hook) {
  std::lock_guard lock(hook_mutex);
  failure_hook = std::move(hook);
}

std::size_t Available() noexcept {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_bytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_bytes <= 0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_bytes);
}

void* Allocate(std::size_t bytes, Pages) noexcept {
  if (Refused(bytes)) return nullptr;
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* Resize(void* block, std::size_t old_bytes, std::size_t new_bytes) noexcept {
  if (new_bytes > old_bytes && Refused(new_bytes)) return nullptr;
  void* moved = std::realloc(block, new_bytes == 0 ? 1 : new_bytes);
  // Nothing is promised of the bytes past the kept ones: make them look like
  // text, so that a reader counting on zeros there is caught.
  if (moved != nullptr && new_bytes > old_bytes) {
    std::memset(static_cast<char*>(moved) + old_bytes, 'x', new_bytes - old_bytes);
  }
  return moved;
}

bool CanGive(std::size_t bytes) noexcept { return bytes <= Available(); }

// No address-space limit here: the copy a mapping may need is all there is.
bool CanGiveMapped(std::size_t bytes) noexcept { return CanGive(bytes); }

void Release(void* block, std::size_t) noexcept { std::free(block); }

}  // namespace reader::memory
