// The memory services on Linux: mmap, mremap, munmap, getrlimit, and the
// files of /proc and of the memory cgroups. The only file of the core that
// asks the kernel for memory.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "io_linux.h"
#include "memory.h"
#include "processors.h"

namespace reader::memory {
namespace {

// Requests below this size are not worth reading a dozen small files for.
constexpr std::size_t kCheckThreshold = std::size_t{64} << 20;
constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};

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

// The whole of a small text file; false when it cannot be read.
bool ReadText(const std::string& path, std::string& text) { return io::ReadSmallFile(path, text); }

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A decimal number of the whole of `text`, blanks around it allowed.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kUnlimited - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The value of the line "key value [kB]" or "key: value kB" in a /proc or
// memory.stat text, in bytes when given in kB.
bool FindValue(std::string_view text, std::string_view key, std::uint64_t& value) {
  for (std::string_view line : Split(text, '\n')) {
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    std::uint64_t scale = 1;
    if (line.ends_with(" kB")) {
      line.remove_suffix(3);
      scale = 1024;
    }
    if (!ParseNumber(line, value)) return false;
    value = value > kUnlimited / scale ? kUnlimited : value * scale;
    return true;
  }
  return false;
}

// A field of /proc/self/mountinfo with its octal escapes (\040 for a blank)
// turned back into bytes.
std::string Unescape(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  std::string root;   // the folder of the cgroup tree mounted there
  std::string point;  // where it is mounted
};

// The mounts of cgroup version 1 with the memory controller (`v2` false) or of
// cgroup version 2 (`v2` true).
std::vector<Mount> CgroupMounts(std::string_view mountinfo, bool v2) {
  std::vector<Mount> mounts;
  for (const std::string_view line : Split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    // id parent major:minor root point options [optional...] - type source super
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    if (v2) {
      if (type != "cgroup2") continue;
    } else {
      const std::vector<std::string_view> options = Split(dash[3], ',');
      if (type != "cgroup" || std::find(options.begin(), options.end(), "memory") == options.end())
        continue;
    }
    mounts.push_back({Unescape(fields[3]), Unescape(fields[4])});
  }
  return mounts;
}

// The process's cgroup in version 1's memory hierarchy (`v2` false) or in the
// version 2 hierarchy, from /proc/self/cgroup; false when it has none there.
bool CgroupPath(std::string_view cgroups, bool v2, std::string& path) {
  for (const std::string_view line : Split(cgroups, '\n')) {
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    bool wanted = false;
    if (v2) {
      wanted = id == "0" && controllers.empty();
    } else {
      const std::vector<std::string_view> names = Split(controllers, ',');
      wanted = std::find(names.begin(), names.end(), "memory") != names.end();
    }
    if (wanted) {
      path = std::string(line.substr(second + 1));
      return true;
    }
  }
  return false;
}

// What one cgroup level lets its processes still take: its limit less its
// use, where the file pages it holds count as free, since the kernel takes
// them back before it kills for memory. kUnlimited without a limit there.
std::uint64_t LevelHeadroom(const std::string& folder, bool v2) {
  std::string text;
  std::uint64_t limit = 0;
  if (!ReadText(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), text)) return kUnlimited;
  if (v2 && text.starts_with("max")) return kUnlimited;
  if (!ParseNumber(text, limit)) return kUnlimited;
  std::uint64_t used = 0;
  if (!ReadText(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), text) ||
      !ParseNumber(text, used)) {
    // A limit without its use: only the limit is known.
    return limit;
  }
  std::uint64_t file_pages = 0;
  if (ReadText(folder + "/memory.stat", text)) {
    std::uint64_t active = 0;
    std::uint64_t inactive = 0;
    const bool found =
        v2 ? FindValue(text, "active_file", active) && FindValue(text, "inactive_file", inactive)
           : FindValue(text, "total_active_file", active) &&
                 FindValue(text, "total_inactive_file", inactive);
    if (found) file_pages = std::min(active + inactive, used);
  }
  const std::uint64_t taken = used - file_pages;
  return limit > taken ? limit - taken : 0;
}

// The least headroom of the cgroup levels from the process's own up to the
// top of the mounted tree.
std::uint64_t CgroupHeadroom(const std::string& root, std::string_view mountinfo,
                             std::string_view cgroups, bool v2) {
  std::string path;
  if (!CgroupPath(cgroups, v2, path)) return kUnlimited;
  std::uint64_t least = kUnlimited;
  for (const Mount& mount : CgroupMounts(mountinfo, v2)) {
    // The path is given from the root of the hierarchy; the mount shows the
    // part under mount.root.
    std::string below;
    if (mount.root == "/") {
      below = path;
    } else if (path == mount.root || path.starts_with(mount.root + "/")) {
      below = path.substr(mount.root.size());
    } else {
      continue;
    }
    while (below.ends_with('/')) below.pop_back();
    for (;;) {
      least = std::min(least, LevelHeadroom(root + mount.point + below, v2));
      if (below.empty()) break;
      below.resize(below.rfind('/'));
    }
  }
  return least;
}

}  // namespace

void SetFailureHook(std::function<bool(std::size_t)> hook) {
  std::lock_guard lock(hook_mutex);
  failure_hook = std::move(hook);
}

std::uint64_t AvailableIn(const std::string& root, const ProcessLimits& limits) noexcept {
  try {
    std::uint64_t least = kUnlimited;
    std::string text;
    std::uint64_t value = 0;
    if (ReadText(root + "/proc/meminfo", text) && FindValue(text, "MemAvailable:", value)) {
      least = std::min(least, value);
    }
    if (limits.address_space != kUnlimited || limits.data != kUnlimited) {
      if (!ReadText(root + "/proc/self/status", text)) text.clear();
      const struct {
        std::uint64_t limit;
        const char* key;
      } rlimits[] = {{limits.address_space, "VmSize:"}, {limits.data, "VmData:"}};
      for (const auto& r : rlimits) {
        if (r.limit == kUnlimited) continue;
        // Without the figure of what is in use, the whole limit is the bound.
        std::uint64_t used = 0;
        if (!FindValue(text, r.key, used)) used = 0;
        least = std::min(least, r.limit > used ? r.limit - used : 0);
      }
    }
    std::string cgroups;
    std::string mountinfo;
    if (ReadText(root + "/proc/self/cgroup", cgroups) &&
        ReadText(root + "/proc/self/mountinfo", mountinfo)) {
      for (const bool v2 : {false, true}) {
        least = std::min(least, CgroupHeadroom(root, mountinfo, cgroups, v2));
      }
    }
    return least;
  } catch (const std::exception&) {
    // Not even the memory for a file's name: certainly not a large block.
    return 0;
  }
}

std::size_t Available() noexcept {
  ProcessLimits limits;
  const auto limit_of = [](int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return static_cast<std::uint64_t>(limit.rlim_cur);
  };
  limits.address_space = limit_of(RLIMIT_AS);
  limits.data = limit_of(RLIMIT_DATA);
  const std::uint64_t available = AvailableIn("", limits);
  return available > static_cast<std::uint64_t>(static_cast<std::size_t>(-1))
             ? static_cast<std::size_t>(-1)
             : static_cast<std::size_t>(available);
}

namespace {

// The word in brackets of a setting such as "always defer [madvise] never".
std::string_view Chosen(std::string_view setting) {
  const std::size_t open = setting.find('[');
  const std::size_t close = setting.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return setting.substr(open + 1, close - open - 1);
}

// Bytes in free blocks of kHugePageBytes and more, from /proc/buddyinfo: one
// line a zone, "Node 0, zone Normal" and then the count of free blocks of
// each order, 4 KiB << order.
std::uint64_t FreeHugeBytes(std::string_view buddyinfo) {
  constexpr unsigned kHugeOrder = 9;
  std::uint64_t bytes = 0;
  for (std::string_view line : Split(buddyinfo, '\n')) {
    const std::size_t zone = line.find("zone");
    if (zone == std::string_view::npos) continue;
    line.remove_prefix(zone + 4);
    unsigned order = 0;
    bool named = false;  // the zone's name comes first
    for (std::string_view field : Split(line, ' ')) {
      if (field.empty()) continue;
      if (!named) {
        named = true;
        continue;
      }
      std::uint64_t count = 0;
      for (const char c : field) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + static_cast<unsigned>(c - '0');
      }
      if (order >= kHugeOrder && order < 40) bytes += count * (std::uint64_t{4096} << order);
      ++order;
    }
  }
  return bytes;
}

// Maps `bytes` starting on a huge page's boundary, so that every whole 2 MiB
// of the block can be one huge page: a little more is mapped, and what lies
// before and after the aligned block is given back at once.
void* MapAligned(std::size_t bytes) noexcept {
  if (bytes > static_cast<std::size_t>(-1) - kHugePageBytes) return MAP_FAILED;
  const std::size_t mapped = bytes + kHugePageBytes;
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return block;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = (bytes + page - 1) / page * page;
  if (aligned > start) munmap(block, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

std::size_t HugeBytesIn(const std::string& root, std::size_t bytes) noexcept {
  try {
    const std::size_t whole = bytes / kHugePageBytes * kHugePageBytes;
    if (whole == 0) return 0;
    const std::string folder = root + "/sys/kernel/mm/transparent_hugepage/";
    std::string enabled;
    std::string defrag;
    if (!ReadText(folder + "enabled", enabled) || !ReadText(folder + "defrag", defrag)) return 0;
    const std::string_view on = Chosen(enabled);
    if (on != "always" && on != "madvise") return 0;
    // Faults in marked memory that never compact: take all the block.
    const std::string_view compaction = Chosen(defrag);
    if (compaction == "defer" || compaction == "never") return whole;
    if (compaction.empty()) return 0;
    // Faults that may compact: only as much as the free blocks already hold,
    // with room for the others who take them meanwhile.
    std::string buddyinfo;
    if (!ReadText(root + "/proc/buddyinfo", buddyinfo)) return 0;
    const std::uint64_t room = FreeHugeBytes(buddyinfo) / 2 / kHugePageBytes * kHugePageBytes;
    return static_cast<std::size_t>(std::min<std::uint64_t>(whole, room));
  } catch (const std::exception&) {
    return 0;
  }
}

void* Allocate(std::size_t bytes, Pages pages) noexcept {
  if (bytes == 0) bytes = 1;
  if (HookRefuses(bytes) || !MachineCanGive(bytes)) return nullptr;
  if (pages == Pages::kFilledAtOnce) {
    const std::size_t huge = HugeBytesIn("", bytes);
    if (huge > 0) {
      void* block = MapAligned(bytes);
      if (block == MAP_FAILED) return nullptr;
      (void)madvise(block, huge, MADV_HUGEPAGE);
      return block;
    }
  }
  // A growing block is not marked for transparent huge pages: with the
  // kernel's usual defrag setting "madvise" a fault in a marked block may
  // wait while memory is compacted. A copy filled at once takes the huge
  // pages that are free (above), which makes it several times as fast; line
  // starts are marked whole: tens of thousands of faults and frees of small
  // pages were most of what their array cost.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (pages == Pages::kHuge) (void)madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

bool CanGive(std::size_t bytes) noexcept { return MachineCanGive(bytes); }

bool CanGiveMapped(std::size_t bytes) noexcept {
  if (bytes > static_cast<std::size_t>(-1) / 2 || !MachineCanGive(bytes)) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const auto most = static_cast<std::uint64_t>(limit.rlim_cur);
  try {
    // Read whatever the size: the check of Allocate skips small requests.
    std::string text;
    std::uint64_t used = 0;
    if (!ReadText("/proc/self/status", text) || !FindValue(text, "VmSize:", used)) used = 0;
    const std::uint64_t room = most > used ? most - used : 0;
    const std::uint64_t threads = std::uint64_t{UsableProcessors()} * kThreadAddressSpace;
    return room > threads && (room - threads) / 2 >= bytes;
  } catch (const std::exception&) {
    return false;
  }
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
