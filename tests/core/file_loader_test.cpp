#include "file_loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "block.h"
#include "child_process.h"
#include "errors.h"
#include "line_rule.h"
#include "mapped_fixture.h"
#include "mapped_text.h"
#include "memory.h"

namespace reader {
namespace {

using testing::BecomeNobody;
using testing::ChildProcess;
using testing::HoldingOpenForWriting;
using testing::LinesOf;
using testing::Link;
using Lines = std::vector<std::string>;

int OpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// Loads `path` into a list of its own: "loaded N" with the count of its
// lines, or the error's message.
std::string LoadOutcome(const std::string& path) {
  LineList list;
  try {
    list.LoadFromFile(path);
    return "loaded " + std::to_string(list.Count());
  } catch (const Exception& error) {
    return error.Message();
  }
}

class CountingObserver : public LineListObserver {
 public:
  void UpdatesSuspended(bool suspended) override { (suspended ? suspends : repaints)++; }
  void LinesChanged(bool) override { ++changes; }
  void SelectionChanged(std::int32_t, std::int32_t) override {}
  int suspends = 0;
  int repaints = 0;
  int changes = 0;
};

// A folder of its own for each test, and a list that already holds lines
// with one selected, so a failed load can be seen to leave them alone.
class LoadFromFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/reader-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    list_.ReplaceAll(old_lines_);
    list_.SetItemIndex(1);
    list_.SetObserver(&observer_);
    // The first open starts the thread that hears lease breaks and the one
    // inotify instance that watches open files, with descriptors of their
    // own for the rest of the process: started here, they are not taken for
    // descriptors a load left open.
    int handle = -1;
    ASSERT_EQ(SystemFileServices().Open(Write("warm-up.txt", "x"), handle), 0);
    SystemFileServices().Close(handle);
  }
  void TearDown() override {
    memory::SetFailureHook({});
    list_.SetObserver(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
  }

  // Expects the load to fail with `Error` and `message`, leaving the old
  // lines, the selection and no open file behind.
  template <class Error>
  void ExpectFailure(const std::function<void()>& load, const std::string& message) {
    const int fds = OpenDescriptors();
    try {
      load();
      ADD_FAILURE() << "no error; expected " << message;
    } catch (const Error& error) {
      EXPECT_EQ(error.Message(), message);
    } catch (const Exception& error) {
      ADD_FAILURE() << error.ClassName() << ": " << error.Message() << "; expected " << message;
    }
    EXPECT_EQ(LinesOf(list_), old_lines_) << message;
    EXPECT_EQ(list_.ItemIndex(), 1) << message;
    EXPECT_EQ(list_.Updating(), false) << message;
    EXPECT_EQ(OpenDescriptors(), fds) << message;
  }

  std::string dir_;
  const Lines old_lines_ = {"old 0", "old 1", "old 2"};
  LineList list_;
  CountingObserver observer_;
};

TEST_F(LoadFromFileTest, ReplacesTheLinesOnceWithNothingSelected) {
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"", {}},
      {std::string("x\r\ny\0z\r\n", 8), {"x", "y"}},
      {std::string("\0rest", 5), {}},
  };
  for (const auto& c : cases) {
    const std::string path = Write("file.txt", c.content);
    for (int twice = 0; twice < 2; ++twice) {
      list_.ReplaceAll(old_lines_);
      list_.SetItemIndex(2);
      observer_ = CountingObserver();
      list_.LoadFromFile(path);
      EXPECT_EQ(LinesOf(list_), c.lines);
      EXPECT_EQ(list_.ItemIndex(), -1);
      EXPECT_EQ(observer_.suspends, 1);
      EXPECT_EQ(observer_.repaints, 1);
    }
  }
}

// Files the kernel writes as they are read report a size of 0; they load
// with what reading them gives.
TEST_F(LoadFromFileTest, FilesThatSayTheyAreEmptyButAreNotLoadWhole) {
  std::ifstream version("/proc/version");
  std::string expected;
  if (!version || !std::getline(version, expected)) GTEST_SKIP() << "no /proc/version here";
  list_.LoadFromFile("/proc/version");
  EXPECT_EQ(LinesOf(list_), (Lines{expected}));
  // /sys files say they hold a page and give less.
  std::ifstream sys_file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string sys_line;
  if (sys_file && std::getline(sys_file, sys_line)) {
    list_.LoadFromFile("/sys/kernel/mm/transparent_hugepage/enabled");
    EXPECT_EQ(LinesOf(list_), (Lines{sys_line}));
  }
  // A real empty file stays empty.
  list_.LoadFromFile(Write("empty.txt", ""));
  EXPECT_EQ(list_.Count(), 0);
}

// /proc/self/maps grows while it is read (the read's own buffer is one more
// mapping); it is read once to its end, so its last line is whole. Thousands
// of mappings make it larger than the first buffer.
TEST_F(LoadFromFileTest, ProcessMapsLoadWhole) {
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<void*> mappings;
  for (int i = 0; i < 3000; ++i) {
    // Alternate protections keep neighbours from merging into one line.
    void* mapping = mmap(nullptr, static_cast<std::size_t>(page),
                         i % 2 == 0 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    mappings.push_back(mapping);
  }
  list_.LoadFromFile("/proc/self/maps");
  for (void* mapping : mappings) munmap(mapping, static_cast<std::size_t>(page));
  EXPECT_GE(list_.Count(), 3000);
  // address-range permissions offset device inode [path]
  const std::regex line(
      R"([0-9a-f]+-[0-9a-f]+ [-r][-w][-x][ps] [0-9a-f]+ [0-9a-f]+:[0-9a-f]+ [0-9]+( +.*)?)");
  for (std::int32_t i = 0; i < list_.Count(); ++i) {
    ASSERT_TRUE(std::regex_match(std::string(list_.Strings(i)), line))
        << i << ": " << list_.Strings(i);
  }
  // The last line is the one /proc shows last.
  std::ifstream maps("/proc/self/maps");
  std::string last;
  for (std::string read; std::getline(maps, read);) last = read;
  EXPECT_EQ(list_.Strings(list_.Count() - 1), last);
}

TEST_F(LoadFromFileTest, FilesThatCannotBeOpenedNameTheirAbsolutePath) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir_ + "/sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Write("file.txt", "text");

  const struct {
    std::string path;
    std::string shown;
    std::string text;
  } cases[] = {
      {dir_ + "/missing.txt", dir_ + "/missing.txt", "No such file or directory"},
      {dir_ + "/no/such/folder.txt", dir_ + "/no/such/folder.txt", "No such file or directory"},
      {dir_ + "/./missing/../..//" + dir_.substr(dir_.rfind('/') + 1) + "/x", dir_ + "/x",
       "No such file or directory"},
      {dir_ + "/file.txt/inside", dir_ + "/file.txt/inside", "Not a directory"},
      {dir_, dir_, "Is a directory"},
      {dir_ + "/", dir_ + "/", "Is a directory"},
      // A pipe without a writer would never end, a device might not.
      {dir_ + "/fifo", dir_ + "/fifo", "Operation not supported"},
      {"/dev/zero", "/dev/zero", "Operation not supported"},
      {sock_path, sock_path, "No such device or address"},
      {"",
       [] {
         char cwd[4096];
         return std::string(getcwd(cwd, sizeof cwd));
       }(),
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    observer_ = CountingObserver();
    // An open that waited for the FIFO's writer would hang the test.
    testing::Watchdog watchdog([&] { testing::ReleaseFifoReader(dir_ + "/fifo"); });
    ExpectFailure<EFOpenError>([&] { list_.LoadFromFile(c.path); },
                               "Cannot open file \"" + c.shown + "\". " + c.text);
    EXPECT_FALSE(watchdog.Finish()) << c.path << ": the open waited for a writer";
    EXPECT_EQ(observer_.suspends, 0) << c.path;
  }
  close(sock);
}

TEST_F(LoadFromFileTest, RelativePathIsShownAbsoluteAndPassesThroughThePathText) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  list_.SetPathText([](std::string_view path) {
    std::string shown = "<";
    shown += path;
    shown += '>';
    return shown;
  });
  ExpectFailure<EFOpenError>(
      [&] { list_.LoadFromFile("sub/../missing.txt"); },
      "Cannot open file \"<" + dir_ + "/missing.txt>\". No such file or directory");
  Write("here.txt", "line");
  list_.LoadFromFile("./here.txt");
  EXPECT_EQ(LinesOf(list_), Lines{"line"});
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LoadFromFileTest, UnreadableFileIsDeniedAndOthersFilesLoadWithoutLease) {
  const std::string secret = Write("secret.txt", "hidden");
  const std::string open_to_all = Write("public.txt", "one\ntwo");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  const std::string denied = "Cannot open file \"" + secret + "\". Permission denied";
  if (geteuid() != 0) {
    ExpectFailure<EFOpenError>([&] { list_.LoadFromFile(secret); }, denied);
    return;
  }
  // As root, a child that has become nobody tries both files: the secret one
  // is denied, the other is not its own, so it gets no lease, and loads.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ChildProcess child([&](const Link& test) {
    if (!BecomeNobody()) return 3;
    std::string result;
    for (const std::string& path : {secret, open_to_all}) {
      LineList list;
      try {
        list.LoadFromFile(path);
        for (std::int32_t i = 0; i < list.Count(); ++i)
          result += std::string(list.Strings(i)) + ";";
      } catch (const Exception& error) {
        result += std::string(error.ClassName()) + ": " + error.Message() + "|";
      }
    }
    return test.Send(result) ? 0 : 4;
  });
  ASSERT_TRUE(child.Started());
  const std::string result = child.Talk().ReceiveAll();
  ASSERT_EQ(child.Finish(), 0);
  EXPECT_EQ(result, "EFOpenError: " + denied + "|one;two;");
}

// Whether this file system grants read leases here; without them nothing
// keeps writers out and the tests below have nothing to see.
bool LeasesWork(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = lease::Take(fd) == 0;
  lease::Release(fd);
  close(fd);
  return granted;
}

TEST_F(LoadFromFileTest, FileOpenForWritingElsewhereCannotBeOpened) {
  const std::string path = Write("busy.txt", "a\nb\n");
  if (!LeasesWork(path)) GTEST_SKIP() << "no leases on this file system";
  ChildProcess child(HoldingOpenForWriting(path));
  ASSERT_EQ(child.Talk().Receive(), 'h');
  ExpectFailure<EFOpenError>([&] { list_.LoadFromFile(path); },
                             "Cannot open file \"" + path + "\". Text file busy");
  ASSERT_EQ(child.Finish(), 0);
  // Once the writer is gone the file loads.
  list_.LoadFromFile(path);
  EXPECT_EQ(LinesOf(list_), (Lines{"a", "b"}));
}

// The system's services, with faults put in on request.
class FaultyFiles : public FileServices {
 public:
  int Open(std::string_view path, int& handle) override {
    const int error = SystemFileServices().Open(path, handle);
    if (error == 0) ++open_files;
    return error;
  }
  int Size(int handle, std::uint64_t& bytes) override {
    if (size_error != 0) return size_error;
    return SystemFileServices().Size(handle, bytes);
  }
  int Read(int handle, char* buffer, std::size_t bytes) override {
    asked = bytes;
    if (before_read) before_read(handle);
    if (read_error == 0) {
      const int error = SystemFileServices().Read(handle, buffer, bytes);
      if (after_read) after_read();
      return error;
    }
    // Half the content arrives, then the fault.
    const int error = SystemFileServices().Read(handle, buffer, bytes / 2);
    return error != 0 ? error : read_error;
  }
  // Large files come this way: the same faults.
  int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t piece_bytes,
                 PieceSink& sink) override {
    ++piece_reads;
    if (before_read) before_read(handle);
    if (read_error == 0) {
      // Tells on_piece of each piece before the loader hears of it.
      class Told final : public PieceSink {
       public:
        Told(PieceSink& sink, const std::function<void(std::size_t)>& hook)
            : sink_(sink), hook_(hook) {}
        void Arrived(std::size_t piece) noexcept override {
          if (hook_) hook_(piece);
          sink_.Arrived(piece);
        }

       private:
        PieceSink& sink_;
        const std::function<void(std::size_t)>& hook_;
      } told(sink, on_piece);
      const int error = SystemFileServices().ReadPieces(handle, buffer, bytes, piece_bytes, told);
      if (after_read) after_read();
      return error;
    }
    const int error = SystemFileServices().ReadPieces(handle, buffer, bytes / 2, piece_bytes, sink);
    return error != 0 ? error : read_error;
  }
  int ReadToEnd(int handle, Block& content, std::size_t& bytes) override {
    if (before_read) before_read(handle);
    const int error = SystemFileServices().ReadToEnd(handle, content, bytes);
    if (after_read) after_read();
    return error != 0 ? error : read_error;
  }
  void Close(int handle) noexcept override {
    --open_files;
    SystemFileServices().Close(handle);
  }
  std::string FullPath(std::string_view path) override {
    return SystemFileServices().FullPath(path);
  }
  std::string ErrorText(int error) override { return SystemFileServices().ErrorText(error); }

  int size_error = 0;
  int read_error = 0;
  std::function<void(int handle)> before_read;
  std::function<void()> after_read;
  // Called on the reading threads as each piece of a large file is in.
  std::function<void(std::size_t piece)> on_piece;
  int open_files = 0;
  int piece_reads = 0;
  std::size_t asked = 0;
};

// Five megabytes of lines, large enough to be split while it is read, with a
// CR LF, a lone CR and an LF on the borders of the megabytes the reader takes
// at a time, and a NUL in its last megabyte.
std::string LargeContent() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string content;
  for (int line = 0; content.size() < 5 * kMiB; ++line) {
    content += "line " + std::to_string(line) + (line % 3 == 0 ? "\r\n" : "\n");
  }
  content[kMiB - 1] = '\r';
  content[kMiB] = '\n';
  content[2 * kMiB - 1] = '\r';
  content[3 * kMiB] = '\n';
  content[4 * kMiB + 100] = '\0';
  return content;
}

Lines PlainSplit(const std::string& content) {
  const std::vector<std::string_view> lines = rule::Lines(content);
  return {lines.begin(), lines.end()};
}

TEST_F(LoadFromFileTest, LargeFileIsSplitWhileItIsRead) {
  const std::string content = LargeContent();
  const std::string path = Write("large.txt", content);
  FaultyFiles files;
  LoadFromFile(list_, path, files);
  EXPECT_EQ(files.piece_reads, 1);
  EXPECT_EQ(LinesOf(list_), PlainSplit(content));
  EXPECT_EQ(list_.ItemIndex(), -1);
  // Read by services that tell of no piece, it is split after the read.
  class Plain : public FaultyFiles {
    int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t, PieceSink&) override {
      return Read(handle, buffer, bytes);
    }
  } plain;
  list_.ReplaceAll(old_lines_);
  LoadFromFile(list_, path, plain);
  EXPECT_EQ(LinesOf(list_), PlainSplit(content));
}

TEST_F(LoadFromFileTest, ReadFaultsLeaveTheListAndCloseTheFile) {
  const std::string large = Write("large.txt", LargeContent());
  const std::string path = Write("file.txt", "new 0\nnew 1\nnew 2\nnew 3\n");
  const struct {
    int size_error;
    int read_error;
    std::string text;
  } cases[] = {
      {0, EIO, "Input/output error"},
      {0, FileServices::kFileShrank, "The file changed while it was read"},
      {EOVERFLOW, 0, "Value too large for defined data type"},
  };
  for (const std::string& file : {path, large}) {
    for (const auto& c : cases) {
      FaultyFiles files;
      files.size_error = c.size_error;
      files.read_error = c.read_error;
      observer_ = CountingObserver();
      ExpectFailure<EReadError>([&] { LoadFromFile(list_, file, files); },
                                "Cannot read file \"" + file + "\". " + c.text);
      EXPECT_EQ(files.open_files, 0);
      // The bracket opened and closed: one repaint, of the lines as they were.
      EXPECT_EQ(observer_.suspends, 1);
      EXPECT_EQ(observer_.repaints, 1);
      EXPECT_EQ(observer_.changes, 0);
    }
  }
  FaultyFiles files;
  LoadFromFile(list_, path, files);
  EXPECT_EQ(LinesOf(list_), (Lines{"new 0", "new 1", "new 2", "new 3"}));
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(LoadFromFileTest, MemoryThatCannotBeHadLeavesTheListAlone) {
  const std::string path = Write("file.txt", "new 0\nnew 1\n");
  // Copied, as a file without a lease is (a leased one needs no memory for
  // its content, see mapped_load_test.cpp): the first request is the
  // content, the later ones the line starts.
  FaultyFiles copying;
  for (int refused : {1, 2}) {
    int requests = 0;
    memory::SetFailureHook([&](std::size_t) { return ++requests < refused; });
    if (refused == 1) {
      ExpectFailure<EOutOfMemory>([&] { LoadFromFile(list_, path, copying); }, "Out of memory");
    } else {
      ExpectFailure<EOutOfResources>([&] { LoadFromFile(list_, path, copying); },
                                     "Unable to insert a line");
    }
    memory::SetFailureHook({});
  }
  // A large file's starts go to an array taken up front for every line it
  // could have; without it they go to one of the exact size at the end.
  const std::string large = Write("large.txt", LargeContent());
  const Lines large_lines = PlainSplit(LargeContent());
  const struct {
    std::vector<int> refused;
    bool loads;
  } cases[] = {{{1}, false}, {{2, 3}, false}, {{2}, true}, {{3}, true}};
  for (const auto& c : cases) {
    list_.ReplaceAll(old_lines_);
    list_.SetItemIndex(1);
    int requests = 0;
    memory::SetFailureHook([&](std::size_t) {
      return std::find(c.refused.begin(), c.refused.end(), ++requests) == c.refused.end();
    });
    if (c.loads) {
      LoadFromFile(list_, large, copying);
      EXPECT_EQ(LinesOf(list_), large_lines);
    } else if (c.refused[0] == 1) {
      ExpectFailure<EOutOfMemory>([&] { LoadFromFile(list_, large, copying); }, "Out of memory");
    } else {
      ExpectFailure<EOutOfResources>([&] { LoadFromFile(list_, large, copying); },
                                     "Unable to insert a line");
    }
    memory::SetFailureHook({});
  }
}

// While the content is read, readers get in at once and a writer waits until
// the read is done; the lease break it causes does not end this process.
TEST_F(LoadFromFileTest, WriterArrivingDuringTheReadWaitsForItsEnd) {
  const std::string path = Write("shared.txt", "first\r\nsecond\r\n");
  if (!LeasesWork(path)) GTEST_SKIP() << "no leases on this file system";
  ChildProcess child([&](const Link& test) {
    if (test.Receive() != 'g') return 1;
    const int reader = open(path.c_str(), O_RDONLY);
    if (!test.Send(reader >= 0 ? "r" : "x")) return 1;
    const int writer = open(path.c_str(), O_WRONLY);
    return test.Send(writer >= 0 ? "w" : "x") ? 0 : 1;
  });
  const Link writer = child.Talk();

  FaultyFiles files;
  char reader_result = 0;
  bool lease_held = false;
  bool break_pending = false;
  char before_end = 0;
  files.before_read = [&](int handle) {
    lease_held = fcntl(handle, F_GETLEASE) == F_RDLCK;
    if (!writer.Send("g")) return;
    reader_result = writer.Receive();
    // The writer's open breaks the lease and then waits in the kernel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!break_pending && std::chrono::steady_clock::now() < deadline) {
      break_pending = fcntl(handle, F_GETLEASE) == F_UNLCK;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before_end = writer.Receive(std::chrono::milliseconds(0));
  };
  // The writer gets in as soon as the content is in, before the file is closed.
  char after_end = 0;
  files.after_read = [&] { after_end = writer.Receive(); };
  LoadFromFile(list_, path, files);
  EXPECT_TRUE(lease_held);
  EXPECT_EQ(reader_result, 'r');
  EXPECT_TRUE(break_pending);
  EXPECT_EQ(before_end, 0) << "the writer got in during the read";
  EXPECT_EQ(after_end, 'w');
  EXPECT_EQ(LinesOf(list_), (Lines{"first", "second"}));
  EXPECT_EQ(child.Finish(), 0);
}

// A file the loading user does not own gets no lease, so nothing keeps a
// writer out: a change made between the open and the end of the read fails
// the load, wherever it falls. A file that is only held open for writing,
// and not written, loads: nothing tells the loader of such a writer. Root
// is the writer here, a child that has become nobody the loader.
TEST_F(LoadFromFileTest, AnotherUsersFileChangedDuringTheReadFailsTheLoad) {
  if (geteuid() != 0) GTEST_SKIP() << "loading as another user needs root";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const auto same_size_rewrite = [](std::string text) {
    std::replace(text.begin(), text.end(), 'e', 'E');
    return text;
  };
  const struct {
    const char* what;
    bool changes;
    std::function<void(int fd, const std::string& content)> change;
  } changes[] = {
      {"left alone", false, [](int, const std::string&) {}},
      {"held open for writing, not written", false, [](int, const std::string&) {}},
      {"rewritten in place with as many lines", true,
       [&](int fd, const std::string& content) {
         const std::string text = same_size_rewrite(content);
         EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
       }},
      {"rewritten, its times set back", true,
       [&](int fd, const std::string& content) {
         struct stat before {};
         fstat(fd, &before);
         const std::string text = same_size_rewrite(content);
         EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         EXPECT_EQ(futimens(fd, times), 0);
       }},
      {"truncated to half", true,
       [](int fd, const std::string& content) {
         EXPECT_EQ(ftruncate(fd, static_cast<off_t>(content.size() / 2)), 0);
       }},
      {"appended to", true,
       [](int fd, const std::string& content) {
         EXPECT_EQ(pwrite(fd, "more\n", 5, static_cast<off_t>(content.size())), 5);
       }},
  };
  // A small file is read in one go, and changed before it; a large one is
  // changed while its first piece is counted and the rest is still to come.
  // Then again with the user's inotify instances used up: the times and the
  // size alone must tell.
  for (const bool watch : {true, false}) {
    for (const std::string& content : {std::string("one\ntwo\nthree\n"), LargeContent()}) {
      const std::size_t lines = PlainSplit(content).size();
      for (const auto& c : changes) {
        SCOPED_TRACE(std::string(c.what) + (content.size() > 100 ? ", large" : ", small") +
                     (watch ? "" : ", no inotify"));
        const std::string path = Write("shared.txt", content);
        const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ChildProcess loader([&](const Link& test) {
          if (!BecomeNobody()) return 3;
          // Instances are counted per user; the child's go when it ends.
          while (!watch && inotify_init1(IN_CLOEXEC) >= 0) {
          }
          if (!watch && errno != EMFILE) return 6;
          std::string result;
          std::once_flag changed;
          const auto ask_for_the_change = [&] {
            std::call_once(changed, [&] {
              if (test.Send("c")) test.Receive();
            });
          };
          FaultyFiles files;
          files.before_read = [&](int handle) {
            if (fcntl(handle, F_GETLEASE) != F_UNLCK) result += "(leased) ";
            if (content.size() < 100) ask_for_the_change();
          };
          files.on_piece = [&](std::size_t) { ask_for_the_change(); };
          LineList list;
          list.ReplaceAll(Lines{"kept"});
          try {
            LoadFromFile(list, path, files);
            result += "loaded " + std::to_string(list.Count());
          } catch (const Exception& error) {
            result += error.Message();
            if (LinesOf(list) != Lines{"kept"}) result += " (list changed)";
          }
          return test.Send(result) ? 0 : 4;
        });
        const Link test = loader.Talk();
        ASSERT_EQ(test.Receive(), 'c');
        c.change(writer, content);
        ASSERT_TRUE(test.Send("d"));
        const std::string result = test.ReceiveAll();
        EXPECT_EQ(loader.Finish(), 0);
        close(writer);
        EXPECT_EQ(result, c.changes ? "Cannot read file \"" + path +
                                          "\". The file changed while it was read"
                                    : "loaded " + std::to_string(lines));
      }
    }
  }
}

// Another user's file, written in one go by a write that began just before
// the load: the kernel sets the file's times as the write starts and tells
// the watch when it ends, so neither shows it during the read. The load may
// give the old lines or the new ones, or fail as changed, but never a mix.
// The file's times are set back an hour first, as a file nobody touched
// lately; the writer's own start makes them recent again.
TEST_F(LoadFromFileTest, AnotherUsersFileBeingWrittenNeverLoadsMixed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "SKIPPED: writers racing a load as another user need root; "
                    "this run does not test them";
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  constexpr std::size_t kBytes = std::size_t{48} << 20;
  const auto lines_of = [](std::size_t length) {
    std::string text;
    const std::string line = std::string(length - 1, static_cast<char>('a' + length % 26)) + "\n";
    while (text.size() + line.size() <= kBytes) text += line;
    return text;
  };
  const std::string old_text = lines_of(100);
  const std::string new_text = lines_of(50);
  const std::string old_count = "loaded " + std::to_string(old_text.size() / 100);
  const std::string new_count = "loaded " + std::to_string(new_text.size() / 50);
  const struct {
    const char* how;
    std::function<bool(int fd)> write;
  } writers[] = {
      {"one pwrite of the whole file",
       [&](int fd) {
         return pwrite(fd, new_text.data(), new_text.size(), 0) ==
                static_cast<ssize_t>(new_text.size());
       }},
      {"through a shared writable mapping",
       [&](int fd) {
         void* pages = mmap(nullptr, new_text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         if (pages == MAP_FAILED) return false;
         std::memcpy(pages, new_text.data(), new_text.size());
         return munmap(pages, new_text.size()) == 0;
       }},
  };
  for (const auto& w : writers) {
    int outcomes[3] = {0, 0, 0};  // old, new, failed as changed
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(std::string(w.how) + ", run " + std::to_string(run));
      const std::string path = Write("written.txt", old_text);
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(futimens(fd, an_hour_ago), 0);
      ChildProcess loader([&](const Link& test) {
        if (!BecomeNobody()) return 3;
        if (test.Receive() != 'g') return 5;
        return test.Send(LoadOutcome(path)) ? 0 : 4;
      });
      const Link test = loader.Talk();
      std::thread write([&] {
        ASSERT_TRUE(test.Send("g"));
        EXPECT_TRUE(w.write(fd));
      });
      const std::string result = test.ReceiveAll();
      write.join();
      EXPECT_EQ(loader.Finish(), 0);
      close(fd);
      if (result == old_count) {
        ++outcomes[0];
      } else if (result == new_count) {
        ++outcomes[1];
      } else {
        ++outcomes[2];
        EXPECT_EQ(result, "Cannot read file \"" + path + "\". The file changed while it was read");
      }
    }
    std::printf("%s: old %d, new %d, failed as changed %d\n", w.how, outcomes[0], outcomes[1],
                outcomes[2]);
  }
}

// Another user's file whose write call stalls mid-copy through the whole
// load: the source of the write's last page is memory that only comes when
// the test gives it (a userfaultfd), so the write has copied the new text's
// first pages and holds the file while the loader reads. Only once the loader
// waits for that write to end (one of its threads in an uninterruptible wait)
// is the page given. The load must fail as changed or give the new lines;
// a load that never waited gives the mixed text as a success.
TEST_F(LoadFromFileTest, AWriteStalledMidCopyThroughTheLoadNeverLoadsMixed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "SKIPPED: a write stalled by a userfaultfd as another user loads needs root";
  }
  const long page = sysconf(_SC_PAGESIZE);
  const auto page_bytes = static_cast<std::size_t>(page);
  const int faults = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
  if (faults < 0) GTEST_SKIP() << "SKIPPED: no userfaultfd here: " << std::strerror(errno);
  uffdio_api api{};
  api.api = UFFD_API;
  ASSERT_EQ(ioctl(faults, UFFDIO_API, &api), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);

  constexpr std::size_t kPages = 64;
  const std::size_t bytes = kPages * page_bytes;
  const std::string old_text(bytes, 'o');
  std::string new_text(bytes, 'n');
  for (std::size_t at = 99; at < bytes; at += 100) new_text[at] = '\n';
  const std::string path = Write("stalled.txt", old_text);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  // The write's source: every page but the last filled now, the last one
  // given by the test.
  auto* source = static_cast<char*>(
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(source, MAP_FAILED);
  std::memcpy(source, new_text.data(), bytes - page_bytes);
  uffdio_register area{};
  area.range.start = reinterpret_cast<std::uintptr_t>(source + bytes - page_bytes);
  area.range.len = page_bytes;
  area.mode = UFFDIO_REGISTER_MODE_MISSING;
  ASSERT_EQ(ioctl(faults, UFFDIO_REGISTER, &area), 0) << std::strerror(errno);

  std::thread write([&] { EXPECT_EQ(pwrite(fd, source, bytes, 0), static_cast<ssize_t>(bytes)); });
  // The write has copied all but its last page and waits for it.
  pollfd stalled{faults, POLLIN, 0};
  ASSERT_EQ(poll(&stalled, 1, 20'000), 1) << "the write did not reach its last page";
  uffd_msg fault{};
  ASSERT_EQ(read(faults, &fault, sizeof fault), static_cast<ssize_t>(sizeof fault));
  bool given = false;
  const auto give_the_page = [&] {
    if (given) return;
    given = true;
    uffdio_copy copy{};
    copy.dst = area.range.start;
    copy.src = reinterpret_cast<std::uintptr_t>(new_text.data() + bytes - page_bytes);
    copy.len = page_bytes;
    EXPECT_EQ(ioctl(faults, UFFDIO_COPY, &copy), 0) << std::strerror(errno);
  };

  ChildProcess loader([&](const Link& test) {
    if (!BecomeNobody()) return 3;
    return test.Send(LoadOutcome(path)) ? 0 : 4;
  });
  ASSERT_TRUE(loader.Started());
  // A thread of the loader in an uninterruptible wait: it waits for the write.
  const auto loader_waits = [&] {
    const std::string tasks = "/proc/" + std::to_string(loader.Pid()) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t name_end = line.rfind(')');
      if (name_end != std::string::npos && name_end + 2 < line.size() &&
          line[name_end + 2] == 'D') {
        return true;
      }
    }
    return false;
  };
  const Link test = loader.Talk();
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!given && loader_waits()) give_the_page();
    if (test.Readable(std::chrono::milliseconds(1))) break;
  }
  give_the_page();
  result = test.ReceiveAll();
  write.join();
  EXPECT_EQ(loader.Finish(), 0);
  close(fd);
  close(faults);
  munmap(source, bytes);
  const std::string new_count = "loaded " + std::to_string(bytes / 100);
  if (result != new_count) {
    EXPECT_EQ(result, "Cannot read file \"" + path + "\". The file changed while it was read");
  }
}

// A file past 2 GiB needs more than one read call, and is read in pieces. It
// is sparse: marks at a few places, zeros between them.
TEST_F(LoadFromFileTest, FileOfMoreThanTwoGibibytesIsReadWhole) {
  constexpr std::size_t kSize = (std::size_t{1} << 31) + 4099;
  if (memory::Available() < 3 * kSize) GTEST_SKIP() << "not enough memory";
  const std::string path = Write("big.txt", "top\nnext");
  std::vector<std::size_t> marks = {100, (std::size_t{1} << 31) - 4, kSize - 8};
  for (std::size_t part = 1; part < 32; ++part) marks.push_back(part * (kSize / 32) - 3);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  for (const std::size_t at : marks) {
    const std::string mark = "mark" + std::to_string(at % 10'000);
    ASSERT_EQ(pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(mark.size()));
  }
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
  close(fd);

  FileServices& files = SystemFileServices();
  int handle = -1;
  ASSERT_EQ(files.Open(path, handle), 0);
  {
    Block content;
    ASSERT_TRUE(content.Allocate(kSize + 1));
    EXPECT_EQ(files.Read(handle, content.as<char>(), kSize), 0);
    for (const std::size_t at : marks) {
      const std::string mark = "mark" + std::to_string(at % 10'000);
      EXPECT_EQ(std::string(content.as<char>() + at, mark.size()), mark) << at;
    }
    // Asked for more than the file holds, the read says so.
    EXPECT_EQ(files.Read(handle, content.as<char>(), kSize + 1), FileServices::kFileShrank);
  }
  files.Close(handle);

  LoadFromFile(list_, path, files);
  EXPECT_EQ(LinesOf(list_), (Lines{"top", "next"}));
}

TEST(FullPathOf, FoldsThePathByItsLetters) {
  const struct {
    const char* path;
    const char* current;
    const char* full;
  } cases[] = {
      {"/a/b.txt", "/w", "/a/b.txt"},
      {"b.txt", "/w/d", "/w/d/b.txt"},
      {"../b.txt", "/w/d", "/w/b.txt"},
      {"./a//b/./c", "/w", "/w/a/b/c"},
      {"a/../../../../x", "/w/d", "/x"},
      {"/..", "/w", "/"},
      {"sub/", "/w", "/w/sub/"},
      {"", "/w", "/w"},
      {".", "/", "/"},
      {"link/../x", "/w", "/w/x"},
      {"//a\xD6\xD0///b", "/w", "/a\xD6\xD0/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullPathOf(c.path, c.current), c.full) << c.path;
}

TEST(TrimSystemText, DropsBlanksControlBytesAndFullStopsAtTheEnd) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"The file is busy.\r\n", "The file is busy"},
      {"Done . .\t \x01", "Done"},
      {"\xCE\xC4\xA1\xA3", "\xCE\xC4\xA1\xA3"},
      {"a.b", "a.b"},
      {" lead", " lead"},
      {"...", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSystemText(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace reader
