#include "memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "child_process.h"
#include "errors.h"
#include "line_list.h"
#include "mapped_fixture.h"
#include "mapped_text.h"
#include "processors.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Link;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// All bits set: stands both for a process limit that is not there and for the answer when nothing
// at all is known.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// The name is built in a string that can be written to, since mkdtemp puts the real name in place
// of the six X's. An empty result means that no folder was made.
std::string TempFolder(const char* name) {
  std::string pattern =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The file is cut before it is written. Folders are not created here: with the parent missing the
// open fails and the result is false.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << text);
}

// The mounts and cgroup files of a made-up system, from its root folder.
const char kV1Mounts[] =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:12 master:3 - cgroup cgroup "
    "rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The line "4:memory:/box/app" is the one that counts here: its path, put behind the memory mount
// point, gives kV1App, and each step up gives kV1Box and kV1Top.
const char kV1Groups[] = "9:name=systemd:/\n4:memory:/box/app\n1:cpu:/\n0::/\n";
const char kV1App[] = "/sys/fs/cgroup/memory/box/app";
const char kV1Box[] = "/sys/fs/cgroup/memory/box";
const char kV1Top[] = "/sys/fs/cgroup/memory";
const char kV2Mounts[] = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
// With the mount above, whose root is "/", this path leads to /sys/fs/cgroup/user.slice/app.scope,
// and one step up to user.slice.
const char kV2Groups[] = "0::/user.slice/app.scope\n";
// This is 2^63 - 4096, the largest signed 64-bit number rounded down to a page of 4096 bytes,
// which cgroup v1 shows for a group without a limit.
const char kNoLimitV1[] = "9223372036854771712\n";

std::string Number(std::uint64_t value) { return std::to_string(value) + "\n"; }

TEST(AvailableIn, TakesTheLeastOfTheMachineTheCgroupsAndTheLimits) {
  using Files = std::map<std::string, std::string>;
  // MemAvailable decides, not MemFree: 8388608 kB / 1024 = 8192 MiB, the answer expected when no
  // group or limit is tighter.
  const std::string meminfo =
      "MemTotal:       16777216 kB\nMemFree:         1000000 kB\n"
      "MemAvailable:    8388608 kB\nBuffers:          1024 kB\n";
  const struct {
    const char* what;
    Files files;
    // The address-space limit comes first, the data limit second; left as {} neither applies.
    // VmSize 204800 kB is 200 MiB, so a limit of 1024 MiB leaves 824; VmData 102400 kB is 100 MiB,
    // so 512 leaves 412.
    memory::ProcessLimits limits;
    // For a group this is limit - use + file pages, the least over the group and those above it.
    // In the first v1 case the total_ counters are taken: 512 - 300 + 50 + 100 = 362 MiB. In the
    // v2 case with the limit above, it is 2048 - 1536 + 256 = 768 MiB.
    std::uint64_t available;
  } cases[] = {
      {"the machine alone", {{"/proc/meminfo", meminfo}}, {}, 8192 * kMiB},
      {"nothing known", {}, {}, kNone},
      {"v1: the own group's limit, its file pages counted as room",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", kV1Groups},
        {std::string(kV1App) + "/memory.limit_in_bytes", Number(512 * kMiB)},
        {std::string(kV1App) + "/memory.usage_in_bytes", Number(300 * kMiB)},
        {std::string(kV1App) + "/memory.stat",
         "cache 1\nactive_file 1\ntotal_cache 9\ntotal_active_file " + std::to_string(50 * kMiB) +
             "\ntotal_inactive_file " + std::to_string(100 * kMiB) + "\n"},
        {std::string(kV1Box) + "/memory.limit_in_bytes", kNoLimitV1},
        {std::string(kV1Box) + "/memory.usage_in_bytes", Number(2048 * kMiB)},
        {std::string(kV1Top) + "/memory.limit_in_bytes", kNoLimitV1},
        {std::string(kV1Top) + "/memory.usage_in_bytes", Number(4096 * kMiB)}},
       {},
       362 * kMiB},
      {"v1: a tighter group above",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", kV1Groups},
        {std::string(kV1App) + "/memory.limit_in_bytes", kNoLimitV1},
        {std::string(kV1App) + "/memory.usage_in_bytes", Number(10 * kMiB)},
        {std::string(kV1Box) + "/memory.limit_in_bytes", Number(1024 * kMiB)},
        {std::string(kV1Box) + "/memory.usage_in_bytes", Number(900 * kMiB)}},
       {},
       124 * kMiB},
      {"v1: over its limit",
       {{"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", kV1Groups},
        {std::string(kV1App) + "/memory.limit_in_bytes", Number(100 * kMiB)},
        {std::string(kV1App) + "/memory.usage_in_bytes", Number(101 * kMiB)}},
       {},
       0},
      {"v1: a limit whose use cannot be read",
       {{"/proc/self/mountinfo", kV1Mounts},
        {"/proc/self/cgroup", kV1Groups},
        {std::string(kV1App) + "/memory.limit_in_bytes", Number(100 * kMiB)}},
       {},
       100 * kMiB},
      {"v2: no limit of its own, one above",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/mountinfo", kV2Mounts},
        {"/proc/self/cgroup", kV2Groups},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "1000\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", Number(2048 * kMiB)},
        {"/sys/fs/cgroup/user.slice/memory.current", Number(1536 * kMiB)},
        {"/sys/fs/cgroup/user.slice/memory.stat",
         "anon 1\nfile 1\nactive_file 0\ninactive_file " + std::to_string(256 * kMiB) + "\n"}},
       {},
       768 * kMiB},
      {"v2: more file pages counted than the use, as the counters may say",
       {{"/proc/self/mountinfo", kV2Mounts},
        {"/proc/self/cgroup", kV2Groups},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.max", Number(512 * kMiB)},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.current", Number(100 * kMiB)},
        {"/sys/fs/cgroup/user.slice/app.scope/memory.stat",
         "active_file " + std::to_string(300 * kMiB) + "\ninactive_file " +
             std::to_string(200 * kMiB) + "\n"}},
       {},
       512 * kMiB},
      {"v2: mounted from inside the tree, as in a cgroup namespace",
       {{"/proc/self/mountinfo", "30 25 0:26 /user.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", kV2Groups},
        {"/sys/fs/cgroup/app.scope/memory.max", Number(256 * kMiB)},
        {"/sys/fs/cgroup/app.scope/memory.current", Number(56 * kMiB)},
        {"/sys/fs/cgroup/memory.max", Number(1024 * kMiB)},
        {"/sys/fs/cgroup/memory.current", Number(100 * kMiB)}},
       {},
       200 * kMiB},
      {"v2: a blank in the mount point",
       {{"/proc/self/mountinfo", "30 25 0:26 / /cg\\040two rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/cg two/a/memory.max", Number(100 * kMiB)},
        {"/cg two/a/memory.current", "0\n"}},
       {},
       100 * kMiB},
      {"address space limit less what is mapped",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/status", "Name:\tx\nVmSize:\t  204800 kB\nVmData:\t  102400 kB\n"}},
       {1024 * kMiB, kNone},
       824 * kMiB},
      {"data limit less the data",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/status", "Name:\tx\nVmSize:\t  204800 kB\nVmData:\t  102400 kB\n"}},
       {kNone, 512 * kMiB},
       412 * kMiB},
      {"a limit already passed", {{"/proc/self/status", "VmSize:\t 2048 kB\n"}}, {kMiB, kNone}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = TempFolder("reader-memory");
    // With an empty root the paths below would name the real /proc and /sys, so the test must stop
    // here.
    ASSERT_FALSE(root.empty());
    for (const auto& [path, text] : c.files) {
      // The strings are joined before they become a path: the / operator of fs::path would drop
      // the root, as the second part is absolute.
      fs::create_directories(fs::path(root + path).parent_path());
      ASSERT_TRUE(WriteText(root + path, text)) << path;
    }
    // The result stays between 0 and the limit. A use of 101 MiB under a limit of 100 gives 0 and
    // does not wrap around; 500 MiB of file pages against a use of 100 give the full 512, not 912.
    EXPECT_EQ(memory::AvailableIn(root, c.limits), c.available);
    fs::remove_all(root);
  }
}

// What this process has mapped, in bytes (VmSize).
std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The 7 characters of "VmSize:" are cut off; stoull skips the blanks and stops before "kB". A
    // value of 204800 kB becomes 209715200 bytes.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Under an address-space limit a leased file is shown from the page cache
// only when the limit holds the mapping and the copy a writer will need; else
// it is read. Either way a writer that comes later finds the list as it was.
TEST(CanGiveMapped, TheAddressSpaceMustHoldTheMappingAndItsCopy) {
  const std::string dir = TempFolder("reader-as");
  ASSERT_FALSE(dir.empty());
  constexpr std::uint64_t kSize = 256 * kMiB;
  const std::string path = dir + "/file.txt";
  {
    // Lines all through, so that a copy of zeros would show.
    std::ofstream out(path, std::ios::binary);
    const std::string line = std::string(4095, 'l') + "\n";
    // Writes 65536 equal lines of 4096 bytes. The stream is closed at the end of this block,
    // before the lease is tried: a file open for writing gets none.
    for (std::uint64_t i = 0; i < kSize / line.size(); ++i) out << line;
  }
  const std::string why = testing::WhyNotMapped(path);
  if (!why.empty()) {
    // Removed before the skip, because GTEST_SKIP returns from the test.
    fs::remove_all(dir);
    GTEST_SKIP() << "SKIPPED: " << why;
  }
  const struct {
    const char* what;
    // For the file of 256 MiB the first two cases leave 384 and 576 MiB. The last leaves 512 MiB
    // and a thread's address space for every usable processor and two more.
    std::uint64_t room;  // address space left under the limit
    const char* said;
  } cases[] = {
      {"room for one and a half", kSize + kSize / 2, "mapped 0, kept 1"},
      {"room for both, not for their threads", 2 * kSize + 64 * kMiB, "mapped 0, kept 1"},
      {"room for both and their threads",
       2 * kSize + (UsableProcessors() + 2) * memory::kThreadAddressSpace, "mapped 1, kept 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess child(
        [&](const Link& test) {
          // The lease's thread first, so that it counts in what is mapped.
          const int warm = open(path.c_str(), O_RDONLY | O_CLOEXEC);
          if (lease::Take(warm) == 0) lease::Release(warm);
          close(warm);
          // The room is added to what is mapped already: with 200 MiB mapped, the first case sets
          // a limit of 584 MiB. Only the soft limit is lowered.
          const rlimit limit{MappedBytes() + c.room, RLIM_INFINITY};
          if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
          std::string said;
          try {
            LineList list;
            list.LoadFromFile(path);
            said = "mapped " + std::to_string(list.Store().Mapped() ? 1 : 0);
            // A string of its own, so that the check after the write compares with what was shown
            // before it and not with the same memory read twice.
            const std::string first(list.Strings(0));
            // A writer of this process waits for the copy like any other.
            const int writer = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            close(writer);
            // All lines are equal, so the last must match the first one read earlier. Lost content
            // would read as empty lines and fail both this and the ContentLost check.
            const bool kept = writer >= 0 && !list.Store().ContentLost() &&
                              list.Strings(list.Count() - 1) == first;
            said += ", kept " + std::to_string(kept ? 1 : 0);
            // What the copy met, for a failure's message.
            if (!kept) said += " (may take " + std::to_string(memory::Available() >> 20) + " MiB)";
          } catch (const Exception& error) {
            // An error of the load becomes the answer, so the failed comparison in the parent
            // shows its message.
            said = error.Message();
          }
          return test.Send(said) ? 0 : 4;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(child.Talk().ReceiveAll(std::chrono::seconds(60)), c.said);
    EXPECT_EQ(child.Finish(), 0);
    // The writer cut it: written again for the next case.
    std::ofstream out(path, std::ios::binary);
    const std::string line = std::string(4095, 'l') + "\n";
    // The stream ends with this pass of the loop, so the file is closed again before the next
    // child asks for a lease.
    for (std::uint64_t i = 0; i < kSize / line.size(); ++i) out << line;
  }
  fs::remove_all(dir);
}

// The check itself, for a file small enough that only the address space
// limits it: what the process has mapped already counts against the limit,
// and room that does not even hold the threads' reserve holds nothing.
TEST(CanGiveMapped, CountsWhatIsMappedAlreadyAndTheThreadsFirst) {
  if (MappedBytes() > (std::uint64_t{1} << 40)) {
    GTEST_SKIP() << "SKIPPED: this build maps a sanitizer's shadow memory; no address-space "
                    "limit can be set under it";
  }
  constexpr std::size_t kFile = 32 * kMiB;  // below the size the machine is asked about for
  constexpr std::uint64_t kSlack = kMiB;
  const std::uint64_t threads = std::uint64_t{UsableProcessors()} * memory::kThreadAddressSpace;
  const struct {
    const char* what;
    std::uint64_t room;  // address space left under the limit
    bool fits;
  } cases[] = {
      {"room for the threads, the mapping and its copy", threads + 2 * kFile + kSlack, true},
      {"a little short of that", threads + 2 * kFile - kSlack, false},
      {"less than the threads' reserve", threads / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess child([&](const Link& test) {
      const std::uint64_t mapped = MappedBytes();
      // Less mapped than the slack, and ignoring it would go unseen.
      if (mapped < 4 * kSlack) return 5;
      const rlimit limit{mapped + c.room, RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
      return test.Send(memory::CanGiveMapped(kFile) ? "y" : "n") ? 0 : 4;
    });
    EXPECT_EQ(child.Talk().Receive(), c.fits ? 'y' : 'n');
    EXPECT_EQ(child.Finish(), 0);
  }
}

// This process's memory cgroup folder where it can make groups below it, or
// "" (no cgroup file system, not root, or no memory controller there).
std::string OwnMemoryCgroup(bool& v2) {
  // Goes through lines of the form "number:controllers:path" and sets `v2` only when a folder is
  // found.
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    // In "4:memory:/box/app" the colons are at 1 and 8, which gives "memory" and "/box/app".
    // Without any colon the second search starts at 0 again and fails too, so the line is passed
    // over.
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // The controller must stand alone in its v1 line, and its folder must really be there under
    // the usual mount point.
    if (controllers == "memory" &&
        fs::exists("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes")) {
      v2 = false;
      return "/sys/fs/cgroup/memory" + path;
    }
    if (line.starts_with("0::") && fs::exists("/sys/fs/cgroup" + path + "/cgroup.controllers")) {
      std::ifstream subtree("/sys/fs/cgroup" + path + "/cgroup.subtree_control");
      std::string enabled;
      std::getline(subtree, enabled);
      // A group made below gets memory files only if its parent hands the memory controller down,
      // which cgroup.subtree_control lists.
      if (enabled.find("memory") != std::string::npos) {
        v2 = true;
        return "/sys/fs/cgroup" + path;
      }
    }
  }
  return std::string();
}

// Loaded inside a real cgroup with a memory limit: a file larger than the
// room left fails with "Out of memory" instead of the kernel killing the
// process, and the group's page cache does not count against a file that
// fits.
TEST(AvailableIn, ACgroupsLimitGivesOutOfMemoryInsteadOfTheKiller) {
  bool v2 = false;
  const std::string own = OwnMemoryCgroup(v2);
  if (own.empty() || geteuid() != 0) GTEST_SKIP() << "no memory cgroup to make a group in";
  // The process number keeps test runs at the same time from using one group.
  const std::string group = own + "/reader-test-" + std::to_string(getpid());
  if (mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make a cgroup: " << errno;
  constexpr std::uint64_t kLimit = 160 * kMiB;
  // A failure is only remembered here: the skip comes after the group and the folder are removed.
  const bool limited =
      WriteText(group + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), std::to_string(kLimit));

  const std::string dir = TempFolder("reader-cgroup");
  ASSERT_FALSE(dir.empty());
  // 80 MiB of long lines: checked against the room (it is over the size
  // from which requests are), few line starts.
  const std::string fits = dir + "/fits.txt";
  {
    std::ofstream out(fits, std::ios::binary);
    const std::string line = std::string(1023, 'x') + "\n";
    // 81920 lines of 1024 bytes make 80 MiB, half the limit; the line count returns in the
    // expected text.
    for (int i = 0; i < 80 * 1024; ++i) out << line;
  }
  // Larger than the whole limit, and costing nothing on disk.
  const std::string too_large = dir + "/sparse.txt";
  const int fd = open(too_large.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * kLimit)), 0);
  close(fd);

  std::string result;
  int status = -2;
  if (limited) {
    ChildProcess child(
        [&](const Link& test) {
          // Joined before anything is written or loaded, so that what follows is charged to the
          // group. Here getpid gives the child's number, not the one in the group's name.
          if (!WriteText(group + "/cgroup.procs", std::to_string(getpid()))) return 3;
          // Fill the group with page cache of its own: written here, it is
          // charged here, as the cache of a program's earlier reads would be.
          {
            std::ofstream filler(dir + "/filler.bin", std::ios::binary);
            const std::string block(1 << 20, 'f');
            // 320 blocks of 1 MiB are twice the limit, so the group is filled up with file pages.
            // The file of 80 MiB then loads only if those pages count as room.
            for (std::uint64_t i = 0; i < 2 * kLimit / kMiB; ++i) filler << block;
          }
          std::string said;
          for (const std::string& path : {fits, too_large}) {
            // A new list for each file: the first is destroyed before the second load starts.
            LineList list;
            try {
              list.LoadFromFile(path);
              said += "loaded " + std::to_string(list.Count()) + "; ";
            } catch (const Exception& error) {
              said += std::string(error.ClassName()) + ": " + error.Message() + "; ";
            }
          }
          return test.Send(said) ? 0 : 4;
        },
        std::chrono::seconds(60));
    result = child.Talk().ReceiveAll(std::chrono::seconds(60));
    status = child.Finish();
  }
  // The group can only go once its process has.
  for (int i = 0; i < 500 && rmdir(group.c_str()) != 0 && errno == EBUSY; ++i) {
    // Tried for about five seconds at most, and only while the group is busy; another error ends
    // the loop at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::remove_all(dir);
  if (!limited) GTEST_SKIP() << "cannot set the cgroup's limit";
  EXPECT_EQ(status, 0) << "the child was killed or could not join the group";
  EXPECT_EQ(result, "loaded 81920; EOutOfMemory: Out of memory; ");
}

}  // namespace
}  // namespace reader
