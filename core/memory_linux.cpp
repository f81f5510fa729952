// The memory services on Linux: mmap, mremap, munmap, madvise and
// /proc/meminfo. The only file of the core that asks the kernel for memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "memory.h"

namespace reader::memory {
namespace {

// Small blocks are not worth a huge page or the check of /proc/meminfo.
constexpr std::size_t kHugePageThreshold = std::size_t{2} << 20;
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

void AdviseHuge(void* block, std::size_t bytes) {
  if (bytes >= kHugePageThreshold) madvise(block, bytes, MADV_HUGEPAGE);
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
  AdviseHuge(block, bytes);
  return block;
}

void* Resize(void* block, std::size_t old_bytes, std::size_t new_bytes) noexcept {
  if (new_bytes == 0) new_bytes = 1;
  if (new_bytes > old_bytes && (HookRefuses(new_bytes) || !MachineCanGive(new_bytes - old_bytes)))
    return nullptr;
  void* moved = mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  if (new_bytes > old_bytes) AdviseHuge(moved, new_bytes);
  return moved;
}

void Release(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}

}  // namespace reader::memory
