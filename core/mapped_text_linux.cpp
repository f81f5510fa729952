// Files shown straight from the page cache on Linux (mapped_text.h): mmap,
// mprotect, munmap, fcntl (F_DUPFD_CLOEXEC), fstat and pread. The lease a
// mapping keeps is heard by the lease watcher (lease_watcher_linux.cpp),
// which also makes the copy when a writer comes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>

#include "fault_guard.h"
#include "io_linux.h"
#include "lease_watcher.h"
#include "mapped_text.h"
#include "memory.h"

namespace reader {
namespace {

using Entry = LeaseEntry;

// The tests' hooks (mapped_text.h); `hooked` tells whether any are set.
std::atomic<bool> hooked{false};
std::mutex hooks_mutex;
MappingHooks hooks;

std::size_t PageBytes() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The lease-break time in seconds that Suits judges by.
long LeaseBreakSeconds() {
  if (const MappingHooks test = CurrentMappingHooks(); test.lease_break_seconds >= 0) {
    return test.lease_break_seconds;
  }
  return io::LeaseBreakSeconds();
}

// Anonymous memory for `bytes` (zeroed, writable) starting on a 2 MiB
// boundary when it is that large, so that where the page cache holds the file
// in folios of 2 MiB the kernel maps each with one entry instead of 512: the
// faults of the split, and the unmapping at the end, are that much cheaper.
// Null (errno set) when there is no room.
char* ReserveAligned(std::size_t bytes) {
  constexpr std::size_t kAlign = std::size_t{2} << 20;
  const std::size_t asked = bytes >= kAlign ? bytes + kAlign : bytes;
  void* area = mmap(nullptr, asked, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED && asked != bytes) {
    // No room for the slack: unaligned, then.
    area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<char*>(area);
  }
  if (area == MAP_FAILED) return nullptr;
  if (asked == bytes) return static_cast<char*>(area);
  const auto first = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (first + kAlign - 1) / kAlign * kAlign;
  // The slack before and after the aligned block is given back.
  if (aligned > first) munmap(area, aligned - first);
  const std::uintptr_t end = aligned + bytes;
  if (first + asked > end) munmap(reinterpret_cast<void*>(end), first + asked - end);
  return reinterpret_cast<char*>(aligned);
}

// The entry of a mapping of the `size` bytes of `fd`, with its sizes, owner
// and the file's status, before anything is mapped; null with `error` set
// when the file may not be shown from the page cache now.
std::unique_ptr<Entry> PlanMapping(int fd, std::uint64_t size, int& error) {
  if (!lease::Held(fd)) {
    error = ENOLCK;
    return nullptr;
  }
  if (!MappedText::Suits(fd)) {
    error = ENOTSUP;
    return nullptr;
  }
  // A writer may come at any time, and then the content needs memory of the
  // program's own, and address space for it while the mapping still stands:
  // a file whose copy could not be had now is not shown from the page cache
  // (read, it fails as too large).
  if (size > (std::numeric_limits<std::size_t>::max() >> 2) ||
      !memory::CanGiveMapped(static_cast<std::size_t>(size))) {
    error = ENOMEM;
    return nullptr;
  }
  const std::size_t page = PageBytes();
  auto entry = std::make_unique<Entry>();
  entry->size = static_cast<std::size_t>(size);
  entry->mapped = entry->size / page * page;
  const std::size_t tail = entry->size - entry->mapped;
  entry->bytes = entry->mapped + (tail + MappedText::kZerosBehind + page - 1) / page * page;
  entry->owner = getpid();
  if (fstat(fd, &entry->shown) != 0) {
    error = errno;
    return nullptr;
  }
  return entry;
}

// Maps the planned entry through a descriptor of its own, reads its tail and
// guards it: 0, or the error (and then nothing of it is left).
int MapPages(int fd, Entry& entry) {
  // The mapping's own descriptor shares the open file, and so the lease.
  entry.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (entry.fd < 0) return errno;
  entry.base = ReserveAligned(entry.bytes);
  if (entry.base == nullptr) {
    const int error = errno;
    close(entry.fd);
    return error;
  }
  int error = 0;
  // Whole pages come from the file; the last partial one is read into
  // anonymous memory, so the bytes behind the file's end are zeros whatever
  // the page cache holds there, and no access past the end can fault.
  if (entry.mapped > 0 && mmap(entry.base, entry.mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED,
                               entry.fd, 0) == MAP_FAILED) {
    error = errno;
  } else if (const int read = io::ReadAt(entry.fd, entry.base + entry.mapped, entry.mapped,
                                         entry.size - entry.mapped);
             read != 0) {
    error = read > 0 ? read : EIO;
  } else if (mprotect(entry.base + entry.mapped, entry.bytes - entry.mapped, PROT_READ) != 0) {
    error = errno;
  } else if ((entry.slot = fault_guard::Add(entry.base, entry.bytes)) < 0) {
    // No guard for its pages: the file is read instead.
    error = ENFILE;
  }
  if (error != 0) {
    munmap(entry.base, entry.bytes);
    close(entry.fd);
  }
  return error;
}

}  // namespace

MappingHooks CurrentMappingHooks() {
  if (!hooked.load(std::memory_order_acquire)) return {};
  const std::lock_guard lock(hooks_mutex);
  return hooks;
}

bool MappedText::Suits(int fd) noexcept {
  return io::KindOf(fd) == io::FileSystemKind::kLocal && LeaseBreakSeconds() >= kLeaseBreakAtLeast;
}

// On the loading thread; it makes no copy (the watching thread does).
std::unique_ptr<MappedText> MappedText::Map(int fd, std::uint64_t size, int& error) {
  error = 0;
  Watcher& watcher = ProcessLeaseWatcher();
  std::unique_ptr<Entry> entry = PlanMapping(fd, size, error);
  if (entry == nullptr) return nullptr;
  if ((error = MapPages(fd, *entry)) != 0) return nullptr;
  if (const MappingHooks test = CurrentMappingHooks(); test.before_registration) {
    test.before_registration(fd);
  }
  watcher.Add(entry.get());
  // The mapping holds the lease from now on; closing `fd` leaves it be.
  if (Entry* taken = watcher.Find(fd); taken != nullptr) {
    watcher.Remove(taken);
    delete taken;
  }
  // A writer that came before the mapping was known has its copy made now,
  // on the watching thread.
  watcher.Wake();
  return std::unique_ptr<MappedText>(new MappedText(std::move(entry)));
}

MappedText::MappedText(std::unique_ptr<Entry> entry) noexcept : entry_(std::move(entry)) {}

// On the thread that drops the text; it never waits for a copy.
MappedText::~MappedText() {
  if (ProcessLeaseWatcher().RemoveOrOrphan(entry_.get())) {
    Watcher::Free(entry_.release());
  } else {
    // The watching thread frees it once its work on it is done.
    (void)entry_.release();
  }
}

char* MappedText::Data() const noexcept { return entry_->base; }
std::size_t MappedText::Size() const noexcept { return entry_->size; }
std::size_t MappedText::Bytes() const noexcept { return entry_->bytes; }
bool MappedText::ContentLost() const noexcept {
  return fault_guard::LostMark(entry_->slot).load(std::memory_order_acquire);
}
bool MappedText::Leased() const noexcept { return !ProcessLeaseWatcher().Broken(entry_.get()); }

void SetContentLostHandler(std::function<void()> handler) {
  ProcessLeaseWatcher().SetLostHandler(std::move(handler));
}

void SetMappingHooks(MappingHooks new_hooks) {
  const bool any = new_hooks.lease_break_seconds >= 0 || new_hooks.after_copy_read ||
                   new_hooks.before_registration;
  const std::lock_guard lock(hooks_mutex);
  hooks = std::move(new_hooks);
  hooked.store(any, std::memory_order_release);
}

}  // namespace reader
