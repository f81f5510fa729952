#include "file_loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "block.h"
#include "errors.h"
#include "line_rule.h"
#include "memory.h"

namespace reader {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const LineList& list) {
  Lines lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Strings(i));
  return lines;
}

int OpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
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

// Waits up to ten seconds for a byte on `fd`; 0 when none came.
char AwaitByte(int fd, int timeout_ms = 10'000) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (poll(&ready, 1, timeout_ms) == 1 && read(fd, &byte, 1) == 1) return byte;
  return 0;
}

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
    ExpectFailure<EFOpenError>([&] { list_.LoadFromFile(c.path); },
                               "Cannot open file \"" + c.shown + "\". " + c.text);
    EXPECT_EQ(observer_.suspends, 0) << c.path;
  }
  close(sock);
}

TEST_F(LoadFromFileTest, RelativePathIsShownAbsoluteAndPassesThroughThePathText) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  list_.SetPathText([](std::string_view path) { return "<" + std::string(path) + ">"; });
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
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string result;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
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
    if (write(report[1], result.data(), result.size()) < 0) _exit(4);
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(result, "EFOpenError: " + denied + "|one;two;");
}

// Whether this file system grants read leases here; without them nothing
// keeps writers out and the tests below have nothing to see.
bool LeasesWork(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  close(fd);
  return granted;
}

TEST_F(LoadFromFileTest, FileOpenForWritingElsewhereCannotBeOpened) {
  const std::string path = Write("busy.txt", "a\nb\n");
  if (!LeasesWork(path)) GTEST_SKIP() << "no leases on this file system";
  int held[2];
  int release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    close(release[1]);
    const int fd = open(path.c_str(), O_WRONLY);
    char byte = fd >= 0 ? 'h' : 'x';
    if (write(held[1], &byte, 1) != 1) _exit(1);
    if (read(release[0], &byte, 1) < 0) _exit(1);
    _exit(0);
  }
  close(held[1]);
  close(release[0]);
  ASSERT_EQ(AwaitByte(held[0]), 'h');
  ExpectFailure<EFOpenError>([&] { list_.LoadFromFile(path); },
                             "Cannot open file \"" + path + "\". Text file busy");
  close(release[1]);
  close(held[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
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
      const int error = SystemFileServices().ReadPieces(handle, buffer, bytes, piece_bytes, sink);
      if (after_read) after_read();
      return error;
    }
    const int error = SystemFileServices().ReadPieces(handle, buffer, bytes / 2, piece_bytes, sink);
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
  // The first request is the content, the later ones the line starts.
  for (int refused : {1, 2}) {
    int requests = 0;
    memory::SetFailureHook([&](std::size_t) { return ++requests < refused; });
    if (refused == 1) {
      ExpectFailure<EOutOfMemory>([&] { list_.LoadFromFile(path); }, "Out of memory");
    } else {
      ExpectFailure<EOutOfResources>([&] { list_.LoadFromFile(path); }, "Unable to insert a line");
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
      LoadFromFile(list_, large, SystemFileServices());
      EXPECT_EQ(LinesOf(list_), large_lines);
    } else if (c.refused[0] == 1) {
      ExpectFailure<EOutOfMemory>([&] { list_.LoadFromFile(large); }, "Out of memory");
    } else {
      ExpectFailure<EOutOfResources>([&] { list_.LoadFromFile(large); }, "Unable to insert a line");
    }
    memory::SetFailureHook({});
  }
}

// While the content is read, readers get in at once and a writer waits until
// the read is done; the lease break it causes does not end this process.
TEST_F(LoadFromFileTest, WriterArrivingDuringTheReadWaitsForItsEnd) {
  const std::string path = Write("shared.txt", "first\r\nsecond\r\n");
  if (!LeasesWork(path)) GTEST_SKIP() << "no leases on this file system";
  int go[2];
  int report[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(report[0]);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    const int reader = open(path.c_str(), O_RDONLY);
    byte = reader >= 0 ? 'r' : 'x';
    if (write(report[1], &byte, 1) != 1) _exit(1);
    const int writer = open(path.c_str(), O_WRONLY);
    byte = writer >= 0 ? 'w' : 'x';
    if (write(report[1], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  close(go[0]);
  close(report[1]);

  FaultyFiles files;
  char reader_result = 0;
  bool lease_held = false;
  bool break_pending = false;
  char before_end = 0;
  files.before_read = [&](int handle) {
    lease_held = fcntl(handle, F_GETLEASE) == F_RDLCK;
    if (write(go[1], "g", 1) != 1) return;
    reader_result = AwaitByte(report[0]);
    // The writer's open breaks the lease and then waits in the kernel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!break_pending && std::chrono::steady_clock::now() < deadline) {
      break_pending = fcntl(handle, F_GETLEASE) == F_UNLCK;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before_end = AwaitByte(report[0], 0);
  };
  // The writer gets in as soon as the content is in, before the file is closed.
  char after_end = 0;
  files.after_read = [&] { after_end = AwaitByte(report[0]); };
  LoadFromFile(list_, path, files);
  EXPECT_TRUE(lease_held);
  EXPECT_EQ(reader_result, 'r');
  EXPECT_TRUE(break_pending);
  EXPECT_EQ(before_end, 0) << "the writer got in during the read";
  EXPECT_EQ(after_end, 'w');
  EXPECT_EQ(LinesOf(list_), (Lines{"first", "second"}));
  close(go[1]);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
