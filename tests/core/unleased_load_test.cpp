// Files read without a lease (a file system without leases, a file of
// somebody else): the load's own checks are all that keeps a half-written
// file out of the list. Each test here reaches into one moment of a load
// through the services' hooks and shows which check sees the change.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_services.h"
#include "mapped_fixture.h"
#include "mapped_text.h"

namespace reader {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes that tell places apart, with line ends.
std::string Numbered(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "row " + std::to_string(i) + "\n";
  text.resize(bytes);
  return text;
}

// How many watches of this process's inotify instances are on inode `inode`.
int WatchesOn(ino_t inode) {
  char wanted[40];
  std::snprintf(wanted, sizeof wanted, " ino:%llx ", static_cast<unsigned long long>(inode));
  int watches = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent* fd = readdir(fds)) {
    char link[64] = {};
    const std::string name = std::string("/proc/self/fd/") + fd->d_name;
    if (readlink(name.c_str(), link, sizeof link - 1) <= 0) continue;
    if (std::strcmp(link, "anon_inode:inotify") != 0) continue;
    std::FILE* info = std::fopen((std::string("/proc/self/fdinfo/") + fd->d_name).c_str(), "re");
    if (info == nullptr) continue;
    char line[512];
    while (std::fgets(line, sizeof line, info) != nullptr) {
      if (std::strncmp(line, "inotify ", 8) == 0 && std::strstr(line, wanted) != nullptr) ++watches;
    }
    std::fclose(info);
  }
  closedir(fds);
  return watches;
}

// Writes the byte already at `at` over itself: the file's bytes stay, but
// its times and its watch see a write.
bool WriteOverItself(const std::string& path, off_t at) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  char byte = 0;
  const bool ok = fd >= 0 && pread(fd, &byte, 1, at) == 1 && pwrite(fd, &byte, 1, at) == 1;
  return close(fd) == 0 && ok;
}

class UnleasedLoadTest : public testing::FolderTest {
 protected:
  UnleasedLoadTest() : FolderTest("reader-unleased") {}
  void TearDown() override {
    SetFileServiceHooks({});
    FolderTest::TearDown();
  }

  // Opens, reads and closes `path` with the system's services; the answer
  // of the first call that failed, or of the read. The bytes read go to
  // `content`.
  static int Load(const std::string& path, std::string* content = nullptr) {
    FileServices& files = SystemFileServices();
    int handle = -1;
    if (const int error = files.Open(path, handle); error != 0) return error;
    std::uint64_t size = 0;
    int result = files.Size(handle, size);
    std::string bytes(result == 0 ? size : 0, '\0');
    if (result == 0) result = files.Read(handle, bytes.data(), bytes.size());
    files.Close(handle);
    if (content != nullptr) *content = bytes;
    return result;
  }

  // The later of the file's change and modification times, in seconds.
  static std::int64_t Changed(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return std::max<std::int64_t>(status.st_ctim.tv_sec, status.st_mtim.tv_sec);
  }
};

// A file changed lately is read a second time and compared: a first read
// that saw different bytes anywhere (here put into its buffer, as a write
// under way would have) fails the load. Two pieces of the second read, and
// each end of its compare steps.
TEST_F(UnleasedLoadTest, ASecondReadCatchesBytesTheFirstSawHalfWritten) {
  const std::string content = Numbered(5 * kMiB + 3);
  const std::string path = Write("fresh.txt", content);
  for (const std::size_t at :
       {std::size_t{0}, kMiB - 1, kMiB, 4 * kMiB - 1, 4 * kMiB + 7, content.size() - 1}) {
    SCOPED_TRACE(at);
    FileServiceHooks hooks;
    hooks.refuse_leases = true;
    hooks.now_seconds = [&] { return Changed(path); };
    hooks.after_first_read = [at](char* buffer, std::size_t bytes) {
      if (at < bytes) buffer[at] ^= 0x20;
    };
    SetFileServiceHooks(hooks);
    EXPECT_EQ(Load(path), FileServices::kFileChanged);
  }
  FileServiceHooks unchanged;
  unchanged.refuse_leases = true;
  unchanged.now_seconds = [&] { return Changed(path); };
  SetFileServiceHooks(unchanged);
  std::string read;
  EXPECT_EQ(Load(path, &read), 0);
  EXPECT_TRUE(read == content);
}

// What counts as changed lately: the change time, which nobody can set
// back, as well as the modification time, up to five seconds ago and any
// time in the future. A file read once lets a half-seen write through,
// which is the price of reading old files once.
TEST_F(UnleasedLoadTest, OnlyAFileChangedInTheLastFiveSecondsIsReadTwice) {
  const struct {
    const char* name;
    // Where the modification time is set, from the change time (0: as written).
    std::int64_t mtime_from_now;
    // The clock, from the later of the file's times.
    std::int64_t clock;
    bool read_twice;
  } cases[] = {
      {"changed 5 s ago", 0, 5, true},
      {"changed 6 s ago", 0, 6, false},
      {"changed now, modification time set back an hour", -3600, 0, true},
      {"modification time in the future", 600, -300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("times.txt", Numbered(4096));
    if (c.mtime_from_now != 0) {
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      const timespec times[2] = {{0, UTIME_OMIT}, {status.st_ctim.tv_sec + c.mtime_from_now, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const std::int64_t clock =
        (c.mtime_from_now > 0 ? status.st_mtim.tv_sec : Changed(path)) + c.clock;
    FileServiceHooks hooks;
    hooks.refuse_leases = true;
    hooks.now_seconds = [clock] { return clock; };
    hooks.after_first_read = [](char* buffer, std::size_t bytes) {
      if (bytes > 0) buffer[0] ^= 0x20;
    };
    SetFileServiceHooks(hooks);
    EXPECT_EQ(Load(path), c.read_twice ? FileServices::kFileChanged : 0);
  }
}

// A file read without a lease is watched from its open on, and a leased
// one is not. A write that came after the watch began, but before the
// file's status was taken, is seen by the watch alone.
TEST_F(UnleasedLoadTest, TheWatchOfAnUnleasedFileSeesAWriteItsTimesMiss) {
  const struct {
    const char* name;
    bool leased;
    bool write;
    int watches;
    int result;
  } cases[] = {
      {"unleased, not written", false, false, 1, 0},
      {"unleased, written after the watch began", false, true, 1, FileServices::kFileChanged},
      {"leased", true, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("watched.txt", Numbered(10000));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    if (c.leased && !testing::WhyNotMapped(path).empty() &&
        testing::WhyNotMapped(path).find("no read lease") != std::string::npos) {
      GTEST_SKIP() << "SKIPPED: " << testing::WhyNotMapped(path);
    }
    int watches = -1;
    bool written = true;
    FileServiceHooks hooks;
    hooks.refuse_leases = !c.leased;
    // Not changed lately: one read, so that only the watch and the times
    // stand between the write and the list.
    hooks.now_seconds = [&] { return Changed(path) + 3600; };
    hooks.after_watch = [&](int) {
      watches = WatchesOn(status.st_ino);
      if (c.write) written = WriteOverItself(path, 0);
    };
    SetFileServiceHooks(hooks);
    EXPECT_EQ(Load(path), c.result);
    EXPECT_TRUE(written);
    EXPECT_EQ(watches, c.watches) << "watches on the file while it was read";
    SetFileServiceHooks({});
    EXPECT_EQ(WatchesOn(status.st_ino), 0) << "a watch outlived its load";
  }
}

// Two opens of one file share the kernel's watch. A change before the
// second open is the first one's alone: the first read fails, the second
// loads.
TEST_F(UnleasedLoadTest, ASecondOpenJoiningAWatchIsNotToldOfEarlierChanges) {
  const std::string content = Numbered(20000);
  const std::string path = Write("twice.txt", content);
  FileServiceHooks hooks;
  hooks.refuse_leases = true;
  SetFileServiceHooks(hooks);
  FileServices& files = SystemFileServices();
  int first = -1;
  ASSERT_EQ(files.Open(path, first), 0);
  ASSERT_TRUE(WriteOverItself(path, 100));
  std::string read;
  EXPECT_EQ(Load(path, &read), 0) << "the second open was told of a change before it";
  EXPECT_TRUE(read == content);
  std::string bytes(content.size(), '\0');
  EXPECT_EQ(files.Read(first, bytes.data(), bytes.size()), FileServices::kFileChanged);
  files.Close(first);
}

}  // namespace
}  // namespace reader
