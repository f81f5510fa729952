#include "mapped_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block.h"
#include "fault_guard.h"
#include "leases_listed.h"
#include "line_store.h"
#include "mapped_fixture.h"
#include "memory.h"
#include "split.h"

namespace reader {
namespace {

using testing::Rewrite;
using testing::Writer;

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Bytes that tell every place apart, and hold no NUL.
std::string Pattern(std::size_t bytes) {
  std::string text(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('A' + (i * 7 + i / 97) % 26);
  return text;
}

// Waits up to `timeout_ms` for a byte on `fd`; 0 when none came.
char AwaitByte(int fd, int timeout_ms = 10'000) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (poll(&ready, 1, timeout_ms) == 1 && read(fd, &byte, 1) == 1) return byte;
  return 0;
}

std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class MappedTextTest : public testing::MappedFolderTest {
 protected:
  MappedTextTest() : MappedFolderTest("reader-map") {}

  // Opens and leases the file, then maps it; the test is skipped, saying
  // why, only where files cannot be shown from the page cache. With `keep`
  // the descriptor the lease was taken on stays open there (in fds_): it
  // shares the mapping's open file, and so its lease.
  std::unique_ptr<MappedText> Map(const std::string& path, int* keep = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd < 0) return nullptr;
    fds_.push_back(fd);
    if (const int error = lease::Take(fd); error != 0) {
      skip_ = testing::WhyNotMapped(path);
      EXPECT_FALSE(skip_.empty()) << "no lease: " << std::strerror(error);
      return nullptr;
    }
    struct stat status {};
    fstat(fd, &status);
    int error = 0;
    auto mapped = MappedText::Map(fd, static_cast<std::uint64_t>(status.st_size), error);
    if (mapped == nullptr && error == ENOTSUP) skip_ = testing::WhyNotMapped(path);
    EXPECT_TRUE(mapped != nullptr || !skip_.empty()) << std::strerror(error);
    // The loader closes its descriptor when the load ends; the mapping stays.
    lease::Release(fd);
    if (keep != nullptr) {
      *keep = fd;
      return mapped;
    }
    close(fd);
    fds_.pop_back();
    return mapped;
  }

  static void ExpectContent(const MappedText& mapped, const std::string& content) {
    ASSERT_EQ(mapped.Size(), content.size());
    EXPECT_TRUE(std::memcmp(mapped.Data(), content.data(), content.size()) == 0);
    ASSERT_GE(mapped.Bytes(), mapped.Size() + MappedText::kZerosBehind);
    std::size_t nonzero = 0;
    for (std::size_t i = mapped.Size(); i < mapped.Bytes(); ++i) nonzero += mapped.Data()[i] != 0;
    EXPECT_EQ(nonzero, 0U) << "bytes behind the file's end that are not zero";
  }

  // Holds the watching thread where it can do nothing else: in the loss
  // handler for another mapping, whose copy finds no memory while a writer
  // waits for it. Every later loss is counted in `told`. False when the
  // thread could not be held.
  bool HoldWatcher(std::atomic<int>& told) {
    LetWatcherGo();
    {
      const std::lock_guard lock(hold_mutex_);
      held_ = false;
      let_go_ = false;
    }
    const std::string path = Write("blocker.txt", Pattern(4 * kPage));
    blocker_ = Map(path);
    if (blocker_ == nullptr) return false;
    SetContentLostHandler([this, &told] {
      std::unique_lock lock(hold_mutex_);
      if (held_) {
        ++told;
        return;
      }
      held_ = true;
      hold_changed_.notify_all();
      hold_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return let_go_; });
    });
    memory::SetFailureHook([](std::size_t bytes) { return bytes < kPage; });
    blocker_writer_ = std::make_unique<Writer>([path] { return Rewrite(path, "x"); });
    std::unique_lock lock(hold_mutex_);
    const bool held = hold_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
    memory::SetFailureHook({});
    return held;
  }
  // Lets it go on; the blocker's writer then gets in.
  void LetWatcherGo() {
    {
      const std::lock_guard lock(hold_mutex_);
      let_go_ = true;
    }
    hold_changed_.notify_all();
    if (blocker_writer_ != nullptr) {
      EXPECT_EQ(blocker_writer_->Result(), 'w');
    }
    blocker_writer_.reset();
  }
  void TearDown() override {
    LetWatcherGo();
    SetContentLostHandler({});
    blocker_.reset();
    MappedFolderTest::TearDown();
  }

  // Why files here are not shown from the page cache; "" where they are.
  std::string skip_;

 private:
  std::unique_ptr<MappedText> blocker_;
  std::unique_ptr<Writer> blocker_writer_;
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  bool held_ = false;
  bool let_go_ = false;
};

#define MAP_OR_SKIP(mapped, path, ...)                      \
  auto mapped = Map(path __VA_OPT__(, ) __VA_ARGS__);       \
  if (!skip_.empty()) GTEST_SKIP() << "SKIPPED: " << skip_; \
  ASSERT_NE(mapped, nullptr)

TEST_F(MappedTextTest, HoldsTheFileWithZerosBehindItsEnd) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPage - MappedText::kZerosBehind,
                                 kPage - 1, kPage, kPage + 1, 3 * kPage + 100}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size);
    const std::string path = Write("file.txt", content);
    MAP_OR_SKIP(mapped, path);
    EXPECT_TRUE(mapped->Leased());
    EXPECT_EQ(LeasesOn(path), 1);
    ExpectContent(*mapped, content);
    mapped.reset();
    EXPECT_EQ(LeasesOn(path), 0);
  }
}

TEST_F(MappedTextTest, FileOpenForWritingElsewhereIsNotLeased) {
  const std::string path = Write("busy.txt", "busy\n");
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  EXPECT_EQ(lease::Take(fd), EAGAIN);
  EXPECT_FALSE(lease::Held(fd));
  int error = 0;
  EXPECT_EQ(MappedText::Map(fd, 5, error), nullptr);
  EXPECT_NE(error, 0);
  close(writer);
}

// Whatever the writer does, it gets in once the content is copied, and the
// mapped text stays what it was, readable to its last byte.
TEST_F(MappedTextTest, WriterWaitsForTheCopyThenProceeds) {
  std::atomic<int> told{0};
  SetContentLostHandler([&] { ++told; });
  // Shorter than a page, the file lies all in memory of the mapping's own.
  for (const std::size_t size : {std::size_t{100}, 5 * kPage + 321}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size);
    const struct {
      const char* name;
      std::function<bool(const std::string&)> act;
      std::string after;
    } cases[] = {
        {"rewritten shorter", [](const std::string& p) { return Rewrite(p, "new\n"); }, "new\n"},
        {"truncated", [](const std::string& p) { return truncate(p.c_str(), 0) == 0; }, ""},
        {"appended to",
         [](const std::string& p) {
           const int fd = open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
           const bool ok = fd >= 0 && write(fd, "more", 4) == 4;
           return close(fd) == 0 && ok;
         },
         content + "more"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = Write("shown.txt", content);
      MAP_OR_SKIP(mapped, path);
      char* const data = mapped->Data();
      {
        Writer writer([&] { return c.act(path); });
        EXPECT_EQ(writer.Result(), 'w');
      }
      EXPECT_EQ(ContentOf(path), c.after);
      EXPECT_EQ(mapped->Data(), data) << "the text moved";
      EXPECT_FALSE(mapped->Leased());
      EXPECT_FALSE(mapped->ContentLost());
      ExpectContent(*mapped, content);
      EXPECT_EQ(LeasesOn(path), 0);

      // The file cut after the copy leaves the copy alone.
      ASSERT_EQ(truncate(path.c_str(), 0), 0);
      ExpectContent(*mapped, content);
    }
  }
  EXPECT_EQ(told.load(), 0) << "a loss was told where none was";
}

TEST_F(MappedTextTest, SeveralWritersAllGetInAndTheTextStays) {
  const std::string content = Pattern(64 * kPage);
  const std::string path = Write("shared.txt", content);
  MAP_OR_SKIP(mapped, path);
  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < 4; ++i) {
    writers.push_back(std::make_unique<Writer>([&path, i] {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      const char mark = static_cast<char>('0' + i);
      const bool ok = fd >= 0 && pwrite(fd, &mark, 1, i) == 1;
      return close(fd) == 0 && ok;
    }));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Result(), 'w');
  EXPECT_EQ(ContentOf(path).substr(0, 4), "0123");
  ExpectContent(*mapped, content);
}

// A writer waits while the file is mapped, which the load of another file
// (or of the same one again) ends for the old mapping only.
TEST_F(MappedTextTest, EachMappingKeepsItsOwnLeaseUntilItGoes) {
  const std::string first = Write("first.txt", Pattern(3 * kPage));
  const std::string second = Write("second.txt", Pattern(2 * kPage + 5));
  MAP_OR_SKIP(old_first, first);
  auto again = Map(first);
  auto other = Map(second);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(LeasesOn(first), 2);
  EXPECT_EQ(LeasesOn(second), 1);
  old_first.reset();
  EXPECT_EQ(LeasesOn(first), 1);
  EXPECT_TRUE(again->Leased());
  EXPECT_TRUE(other->Leased());
  again.reset();
  EXPECT_EQ(LeasesOn(first), 0);
  // Nothing holds the first file now: a writer gets in at once.
  Writer writer([&] { return Rewrite(first, "x"); });
  EXPECT_EQ(writer.Result(), 'w');
  EXPECT_TRUE(other->Leased());
  ExpectContent(*other, Pattern(2 * kPage + 5));
}

TEST_F(MappedTextTest, CopyWithoutMemoryLeavesZerosAndTellsOnce) {
  const std::string content = Pattern(8 * kPage + 10);
  const std::string path = Write("big.txt", content);
  MAP_OR_SKIP(mapped, path);
  std::atomic<int> told{0};
  // The writer's open waits for the lease, so the file still holds what was
  // shown while the loss is told.
  std::atomic<bool> writer_waited{false};
  SetContentLostHandler([&] {
    ++told;
    writer_waited = ContentOf(path) == content;
  });
  memory::SetFailureHook([](std::size_t bytes) { return bytes < kPage; });
  {
    Writer writer([&] { return Rewrite(path, "new\n"); });
    EXPECT_EQ(writer.Result(), 'w');
  }
  EXPECT_TRUE(mapped->ContentLost());
  EXPECT_EQ(told.load(), 1);
  EXPECT_TRUE(writer_waited.load()) << "the loss was told after the writer got in";
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < 8 * kPage; ++i) nonzero += mapped->Data()[i] != 0;
  EXPECT_EQ(nonzero, 0U);
  EXPECT_EQ(LeasesOn(path), 0);
  // The file is gone from under the zeros: cutting it faults nothing.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_EQ(mapped->Data()[8 * kPage - 1], 0);
}

// Waits up to ten seconds for `told` to reach `count`.
bool ToldWithin(const std::atomic<int>& told, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told.load() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return told.load() == count;
}

// A lease the kernel took away while the program could not answer (stopped,
// say), seen only afterwards: the writer may have been in. Here the lease is
// given up behind the watcher's back, on a descriptor of the same open file,
// while the watching thread is held in the loss handler of another mapping
// (its copy finds no memory), so that it looks only once the file changed.
// A file still as it was shown is copied; a changed one is lost, and told.
TEST_F(MappedTextTest, LeaseTakenAwayCopiesOnlyAFileAsShown) {
  const std::string content = Pattern(6 * kPage + 17);
  const struct {
    const char* what;
    std::function<bool(const std::string&)> change;
    bool lost;
  } cases[] = {
      {"opened for writing, not written",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
         return fd >= 0 && close(fd) == 0;
       },
       false},
      {"rewritten with as many bytes",
       [&](const std::string& p) { return Rewrite(p, Pattern(content.size() + 1).substr(1)); },
       true},
      {"cut to half", [&](const std::string& p) { return truncate(p.c_str(), 3 * kPage) == 0; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("taken.txt", content);
    int fd = -1;
    MAP_OR_SKIP(mapped, path, &fd);
    std::atomic<int> told{0};
    ASSERT_TRUE(HoldWatcher(told)) << "the watching thread was never held";
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0);
    ASSERT_TRUE(c.change(path));
    LetWatcherGo();
    EXPECT_TRUE(ToldWithin(told, c.lost ? 1 : 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mapped->Leased() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(mapped->Leased());
    EXPECT_EQ(mapped->ContentLost(), c.lost);
    if (c.lost) {
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < mapped->Bytes(); ++i) nonzero += mapped->Data()[i] != 0;
      EXPECT_EQ(nonzero, 0U);
    } else {
      ExpectContent(*mapped, content);
      ASSERT_EQ(truncate(path.c_str(), 0), 0);
      ExpectContent(*mapped, content);
    }
    SetContentLostHandler({});
    EXPECT_EQ(told.load(), c.lost ? 1 : 0);
  }
}

// A file cut under its mapping without the lease asked (given up behind the
// watcher's back): the first read of a page past the new end raises SIGBUS,
// on the test's thread, or in the split on whichever of its four threads
// reaches such a page first, and from then on the whole mapping reads as
// zeros, its lines as empty, and the loss is told once, by the watching
// thread, only once it is let go.
TEST_F(MappedTextTest, PagesCutUnderTheMappingReadAsZerosOnAnyThread) {
  for (const bool split_threads : {false, true}) {
    SCOPED_TRACE(split_threads ? "read by the split's threads" : "read by this thread");
    std::string content;
    for (int i = 0; content.size() < (std::size_t{8} << 20); ++i) {
      content += "line " + std::to_string(i) + "\n";
    }
    const std::string path = Write("cut.txt", content);
    int fd = -1;
    MAP_OR_SKIP(mapped, path, &fd);
    // Held, the watching thread cannot copy the file before it is cut.
    std::atomic<int> told{0};
    ASSERT_TRUE(HoldWatcher(told)) << "the watching thread was never held";
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0);
    // Cut on a page's edge: no zeros of a partial page end the text before
    // a read reaches the pages that are gone.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(256 * kPage)), 0);
    const char* const data = mapped->Data();
    const std::size_t bytes = mapped->Bytes();
    LineStore kept;
    if (split_threads) {
      SplitTuning tuning;
      tuning.threads = 4;
      tuning.chunk_bytes = std::size_t{64} << 10;
      LineStore lines = SplitLines(Block::View(mapped->Data(), bytes), mapped->Size(), tuning);
      lines.Keep(std::move(mapped));
      EXPECT_TRUE(lines.ContentLost()) << "the split read no page that is gone";
      std::int32_t not_empty = 0;
      for (std::int32_t i = 0; i < lines.Count(); ++i) not_empty += lines.Line(i).empty() ? 0 : 1;
      EXPECT_EQ(not_empty, 0);
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < bytes; ++i) nonzero += data[i] != 0;
      EXPECT_EQ(nonzero, 0U);
      // Kept for the watching thread to tell of.
      kept = std::move(lines);
    } else {
      // Read through, then counted: from the first page gone on, it all
      // reads as zeros.
      std::size_t sum = 0;
      for (std::size_t i = 0; i < mapped->Size(); ++i) sum += static_cast<unsigned char>(data[i]);
      EXPECT_GT(sum, 0U);
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < bytes; ++i) nonzero += data[i] != 0;
      EXPECT_EQ(nonzero, 0U);
      EXPECT_TRUE(mapped->ContentLost());
    }
    EXPECT_EQ(told.load(), 0) << "told while the watching thread was held";
    LetWatcherGo();
    EXPECT_TRUE(ToldWithin(told, 1));
    SetContentLostHandler({});
  }
}

// A lease taken for a read tells that a writer is waiting, and keeps it
// waiting until it is given back.
TEST_F(MappedTextTest, ReadLeaseShowsAWaitingWriterUntilReleased) {
  const std::string path = Write("read.txt", "read me\n");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  if (lease::Take(fd) != 0) GTEST_SKIP() << "no leases on this file system here";
  EXPECT_TRUE(lease::Held(fd));
  Writer writer([&] { return Rewrite(path, "x"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lease::Held(fd) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(lease::Held(fd));
  EXPECT_FALSE(writer.DoneWithin(50)) << "the writer did not wait";
  lease::Release(fd);
  EXPECT_EQ(writer.Result(), 'w');
}

// A child process made by fork after the watching thread started hears the
// breaks of its own leases.
TEST_F(MappedTextTest, ForkedChildWatchesItsOwnLeases) {
  const std::string parents = Write("parent.txt", Pattern(2 * kPage));
  MAP_OR_SKIP(mapped, parents);
  const std::string content = Pattern(3 * kPage + 7);
  const std::string path = Write("child.txt", content);
  Writer child([&] {
    auto own = Map(path);
    if (own == nullptr || !own->Leased()) return false;
    Writer writer([&] { return Rewrite(path, "new\n"); });
    return writer.Result() == 'w' && !own->Leased() &&
           std::memcmp(own->Data(), content.data(), content.size()) == 0;
  });
  EXPECT_EQ(child.Result(), 'w');
  EXPECT_EQ(ContentOf(path), "new\n");
  EXPECT_TRUE(mapped->Leased());
}

// A child made by fork has the mapping's open file and pages until it ends.
// The lease is its parent's all the same: the child dropping its copy leaves
// it, and the parent's mapping going ends it at once, so that a writer gets in
// instead of waiting out the lease-break time.
TEST_F(MappedTextTest, LeaseEndsWithTheMappingThoughAForkedChildHasTheFile) {
  const std::string path = Write("inherited.txt", Pattern(2 * kPage + 9));
  MAP_OR_SKIP(mapped, path);
  {
    Writer child([&] {
      mapped.reset();
      return true;
    });
    EXPECT_EQ(child.Result(), 'w');
  }
  EXPECT_EQ(LeasesOn(path), 1);
  EXPECT_TRUE(mapped->Leased());

  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  {
    Writer child([&] { return AwaitByte(hold[0]) == 'e'; });
    close(hold[0]);
    mapped.reset();
    EXPECT_EQ(LeasesOn(path), 0);
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0) << "a writer would wait: " << std::strerror(errno);
    if (writer >= 0) close(writer);
    // The child still has the file; only now does it end.
    EXPECT_EQ(write(hold[1], "e", 1), 1);
    EXPECT_EQ(child.Result(), 'w');
  }
  close(hold[1]);
}

// Signal masks as /proc/PID/status gives them, e.g. "SigBlk:".
std::uint64_t MaskOf(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return ~std::uint64_t{0};
  return std::strtoull(status.c_str() + at + field.size(), nullptr, 16);
}

TEST_F(MappedTextTest, ChildProcessesInheritNoSignalSettings) {
  const std::string path = Write("shown.txt", "shown\n");
  MAP_OR_SKIP(mapped, path);
  struct sigaction io {};
  ASSERT_EQ(sigaction(SIGIO, nullptr, &io), 0);
  EXPECT_EQ(io.sa_handler, SIG_DFL) << "SIGIO is changed for the whole process";

  std::FILE* child = popen("cat /proc/self/status", "r");
  ASSERT_NE(child, nullptr);
  std::string status;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
    status.append(buffer, got);
  }
  ASSERT_EQ(pclose(child), 0);
  std::uint64_t watched = std::uint64_t{1} << (SIGIO - 1);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) watched |= std::uint64_t{1} << (s - 1);
  for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
    EXPECT_EQ(MaskOf(status, field) & watched, 0U) << field << " in a child process";
  }
}

// Whether any thread of this process has a signal pending, or any eventfd
// of it a count: a wake or a lease's break the watching thread has not read.
bool WatcherHasWork() {
  bool work = false;
  const auto each = [](const char* folder, const std::function<void(const std::string&)>& act) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') act(std::string(folder) + "/" + entry->d_name);
    }
    closedir(dir);
  };
  each("/proc/self/task", [&](const std::string& task) {
    const std::string status = ContentOf(task + "/status");
    if (status.find("SigPnd:\t0000000000000000") == std::string::npos) work = true;
  });
  each("/proc/self/fdinfo", [&](const std::string& info) {
    const std::string text = ContentOf(info);
    const std::size_t at = text.find("eventfd-count:");
    if (at != std::string::npos && std::strtoull(text.c_str() + at + 14, nullptr, 16) != 0) {
      work = true;
    }
  });
  return work;
}

// Waits up to ten seconds for `done`.
bool Within10s(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The file's lease as the kernel has it, asked on a descriptor of its own.
int LeaseOf(int fd) { return fcntl(fd, F_GETLEASE); }

// While the watching thread is busy elsewhere, the lease of a read still
// tells of a writer that waits: it asks the kernel, not the watcher.
TEST_F(MappedTextTest, ReadLeaseAsksTheKernelWhileTheWatcherIsBusy) {
  std::atomic<int> told{0};
  if (!HoldWatcher(told)) {
    if (!skip_.empty()) GTEST_SKIP() << "SKIPPED: " << skip_;
    FAIL() << "the watching thread was never held";
  }
  const std::string path = Write("read.txt", "read me\n");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  ASSERT_EQ(lease::Take(fd), 0);
  Writer writer([&] { return Rewrite(path, "x"); });
  // Asked well within the ten seconds the watching thread is held for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (lease::Held(fd) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(lease::Held(fd)) << "a waiting writer went unseen";
  lease::Release(fd);
  EXPECT_EQ(writer.Result(), 'w');
}

// A page lost while the watching thread has nothing to do wakes it: the
// loss is told at once, not at the next writer.
TEST_F(MappedTextTest, APageLostWhileTheWatcherIdlesIsToldAtOnce) {
  std::atomic<int> told{0};
  SetContentLostHandler([&] { ++told; });
  const std::string path = Write("idle.txt", Pattern(4 * kPage));
  int fd = -1;
  MAP_OR_SKIP(mapped, path, &fd);
  // The wake of the mapping itself read and done with, the lease goes
  // behind the watcher's back.
  ASSERT_TRUE(Within10s([] { return !WatcherHasWork(); }));
  ASSERT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_EQ(mapped->Data()[2 * kPage], 0);
  EXPECT_TRUE(mapped->ContentLost());
  EXPECT_TRUE(ToldWithin(told, 1)) << "the loss was not told";
}

// A large file's mapping starts on a 2 MiB boundary, so that the page
// cache's large folios can be mapped whole.
TEST_F(MappedTextTest, LargeFileIsMappedOnATwoMebibyteBoundary) {
  constexpr std::uintptr_t kTwoMiB = std::uintptr_t{2} << 20;
  const std::string path = Write("large.txt", Pattern(2 * kTwoMiB + 5));
  MAP_OR_SKIP(mapped, path);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapped->Data()) % kTwoMiB, 0U);
  ExpectContent(*mapped, Pattern(2 * kTwoMiB + 5));
}

// Files in memory (tmpfs) are shown from the page cache, but only while
// the lease-break time leaves a copy ten seconds.
TEST_F(MappedTextTest, TmpfsSuitsWhileTheLeaseBreakTimeLeavesTenSeconds) {
  struct statfs system {};
  if (statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "SKIPPED: no tmpfs at /dev/shm here";
  }
  std::string name = "/dev/shm/reader-tmpfs-XXXXXX";
  const int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  unlink(name.c_str());
  fds_.push_back(fd);
  for (const auto& [seconds, suits] :
       {std::pair{0L, false}, {9L, false}, {10L, true}, {45L, true}}) {
    SCOPED_TRACE(seconds);
    MappingHooks hooks;
    hooks.lease_break_seconds = seconds;
    SetMappingHooks(hooks);
    EXPECT_EQ(MappedText::Suits(fd), suits);
  }
  SetMappingHooks({});
}

// A lease taken away while the copy is being read: a writer let in during
// the copy, or a page of the mapping lost then, leaves no copy that can be
// trusted, and the content is lost and told.
TEST_F(MappedTextTest, ACopyOverlappedByAChangeOrALossIsNotPutInPlace) {
  const std::string content = Pattern(6 * kPage + 17);
  const struct {
    const char* what;
    std::function<void(const std::string& path, int slot)> during_copy;
  } cases[] = {
      {"rewritten with as many bytes",
       [&](const std::string& path, int) { EXPECT_TRUE(Rewrite(path, Pattern(content.size()))); }},
      {"a page lost", [](const std::string&, int slot) { fault_guard::MarkLost(slot); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("copied.txt", content);
    int fd = -1;
    MAP_OR_SKIP(mapped, path, &fd);
    std::atomic<int> told{0};
    ASSERT_TRUE(HoldWatcher(told)) << "the watching thread was never held";
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0);
    std::atomic<int> copies{0};
    MappingHooks hooks;
    hooks.after_copy_read = [&](int slot) {
      if (copies++ == 0) c.during_copy(path, slot);
    };
    SetMappingHooks(hooks);
    LetWatcherGo();
    EXPECT_TRUE(ToldWithin(told, 1)) << "the loss was not told";
    SetMappingHooks({});
    EXPECT_EQ(copies.load(), 1);
    EXPECT_TRUE(mapped->ContentLost());
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < mapped->Bytes(); ++i) nonzero += mapped->Data()[i] != 0;
    EXPECT_EQ(nonzero, 0U);
    SetContentLostHandler({});
  }
}

// A writer that comes while a file is being mapped, after the watching
// thread heard of it for the lease of the read but before it knew of the
// mapping, is let in once the mapping is known: its copy is made then.
TEST_F(MappedTextTest, AWriterThatCameDuringTheMappingGetsItsCopy) {
  const std::string content = Pattern(5 * kPage + 3);
  const std::string path = Write("racing.txt", content);
  if (const std::string why = testing::WhyNotMapped(path); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why;
  }
  std::unique_ptr<Writer> writer;
  MappingHooks hooks;
  hooks.before_registration = [&](int fd) {
    writer = std::make_unique<Writer>([&] { return Rewrite(path, "new\n"); });
    // The break is the kernel's, then the watching thread has read its signal.
    EXPECT_TRUE(Within10s([&] { return LeaseOf(fd) == F_UNLCK; })) << "no writer came";
    EXPECT_TRUE(Within10s([] { return !WatcherHasWork(); }));
  };
  SetMappingHooks(hooks);
  auto mapped = Map(path);
  SetMappingHooks({});
  ASSERT_NE(mapped, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Result(), 'w') << "the writer waited out the lease-break time";
  EXPECT_TRUE(Within10s([&] { return !mapped->Leased(); }));
  EXPECT_FALSE(mapped->ContentLost());
  ExpectContent(*mapped, content);
}

}  // namespace
}  // namespace reader
