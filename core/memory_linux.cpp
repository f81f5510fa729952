// The memory services on Linux: mmap, mremap, munmap and /proc/meminfo. The
// only file of the core that asks the kernel for memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "memory.h"

namespace reader::memory {
namespace {

// Small blocks are not worth the check of /proc/meminfo.
//
// Blocks are not marked for transparent huge pages (MADV_HUGEPAGE): where the
// kernel compacts memory for marked regions only (defrag "madvise", the usual
// setting), a fault in a marked block may stall to make a huge page, and on
// virtual machines whose host takes back freed memory a fresh huge page costs
// the host's faults as well: a 1 GiB file loaded after a few idle seconds took
// 0.5-0.7 s instead of 0.3 s on two cores. Unmarked blocks get huge pages only
// where the system gives them to everybody (enabled "always"), and then only
// when they are to be had at once.
constexpr std::size_t kCheckThreshold = std::size_t{64} << 20;

std::mutex hook_mutex;
std::function<bool(std::size_t)> failure_hook;

bool HookRefuses(std::size_t bytes) {
  std::lock_guard lock(hook_mutex);
  return failure_hook && !failure_hook(bytes);
}

bool MachineCanGive(std::size_t bytes) {
  if (bytes < kCheckThreshold) return true;
  return bytes <= Available();
}

}  // namespace

void SetFailureHook(std::function<bool(std::size_t)> hook) {
  std::lock_guard lock(hook_mutex);
  failure_hook = std::move(hook);
}

std::size_t Available() noexcept {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return static_cast<std::size_t>(-1);
  unsigned long long available_kib = 0;
  bool found = false;
  char line[256];
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &available_kib) == 1) {
      found = true;
      break;
    }
  }
  std::fclose(meminfo);
  if (!found) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(available_kib) * 1024;
}

void* Allocate(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  if (HookRefuses(bytes) || !MachineCanGive(bytes)) return nullptr;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  return block;
}

void* Resize(void* block, std::size_t old_bytes, std::size_t new_bytes) noexcept {
  if (new_bytes == 0) new_bytes = 1;
  if (new_bytes > old_bytes && (HookRefuses(new_bytes) || !MachineCanGive(new_bytes - old_bytes)))
    return nullptr;
  void* moved = mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  return moved;
}

void Release(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}

}  // namespace reader::memory
