// Files loaded while leased: the list shows them straight from the page
// cache, and writers, truncation, other loads and a lack of memory leave the
// lines it shows as they were.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "file_loader.h"
#include "file_services.h"
#include "leases_listed.h"
#include "line_list.h"
#include "mapped_fixture.h"
#include "mapped_text.h"
#include "memory.h"

namespace reader {
namespace {

using testing::LinesOf;
using testing::Rewrite;
using testing::Writer;
using Lines = std::vector<std::string>;

// Several pages of numbered lines with all three line ends.
std::string Text(int lines, const std::string& tag) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += tag + " line " + std::to_string(i);
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  return text + tag + " last";
}

class MappedLoadTest : public testing::MappedFolderTest {
 protected:
  MappedLoadTest() : MappedFolderTest("reader-mapped") {}
  // Loads `path`; false (and the test is to be skipped) when the file could
  // not be leased here, so the list copied it.
  bool LoadMapped(const std::string& path) {
    list_.LoadFromFile(path);
    return list_.Store().Mapped();
  }

  LineList list_;
};

// Skipped, saying why, only where files cannot be shown from the page cache.
#define LOAD_MAPPED_OR_SKIP(path)                                                          \
  if (!LoadMapped(path)) {                                                                 \
    const std::string why = testing::WhyNotMapped(path);                                   \
    if (why.empty()) FAIL() << path << " could be shown from the page cache but was read"; \
    GTEST_SKIP() << "SKIPPED: " << why;                                                    \
  }

TEST_F(MappedLoadTest, WritersWaitForTheCopyAndTheListStays) {
  const struct {
    const char* name;
    int writers;
    std::function<bool(const char*)> act;
  } cases[] = {
      {"a rewrite", 1, [](const char* p) { return Rewrite(p, "new\n"); }},
      {"a truncation", 1, [](const char* p) { return truncate(p, 0) == 0; }},
      {"four writers at once", 4, [](const char* p) { return Rewrite(p, "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("shown.txt", Text(3000, c.name));
    LOAD_MAPPED_OR_SKIP(path);
    const Lines shown = LinesOf(list_);
    ASSERT_EQ(shown.size(), 3001U);
    {
      std::vector<std::unique_ptr<Writer>> writers;
      for (int i = 0; i < c.writers; ++i) {
        writers.push_back(std::make_unique<Writer>([&] { return c.act(path.c_str()); }));
      }
      for (auto& writer : writers) EXPECT_EQ(writer->Result(), 'w');
    }
    EXPECT_EQ(LeasesOn(path), 0);
    EXPECT_EQ(LinesOf(list_), shown);
    // Cut once the copy is in place: nothing of the list goes with it.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_EQ(LinesOf(list_), shown);
  }
}

TEST_F(MappedLoadTest, AnotherLoadGivesTheOldLeaseBackAndAFailedOneKeepsIt) {
  const std::string first = Write("first.txt", Text(500, "first"));
  const std::string second = Write("second.txt", Text(700, "second"));
  LOAD_MAPPED_OR_SKIP(first);
  EXPECT_EQ(LeasesOn(first), 1);
  ASSERT_TRUE(LoadMapped(second));
  EXPECT_EQ(LeasesOn(first), 0);
  EXPECT_EQ(LeasesOn(second), 1);
  // The same file again: one lease, the new load's.
  ASSERT_TRUE(LoadMapped(second));
  EXPECT_EQ(LeasesOn(second), 1);
  const Lines shown = LinesOf(list_);
  EXPECT_THROW(list_.LoadFromFile(dir_ + "/missing.txt"), EFOpenError);
  EXPECT_EQ(LeasesOn(second), 1);
  EXPECT_EQ(LinesOf(list_), shown);
  // Lines of the list's own: the file is copied and given back.
  list_.Add("added");
  EXPECT_FALSE(list_.Store().Mapped());
  EXPECT_EQ(LeasesOn(second), 0);
  EXPECT_EQ(list_.Strings(list_.Count() - 1), "added");
  EXPECT_EQ(list_.Strings(0), shown[0]);
  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
}

// A large file replaced by a small one is freed on a thread of its own,
// after a while: its lease goes with it, and a writer then gets in at once.
TEST_F(MappedLoadTest, ReplacedLargeFileIsFreedAndItsLeaseGivenBack) {
  std::string text(std::size_t{80} << 20, 'x');
  for (std::size_t at = 99; at < text.size(); at += 100) text[at] = '\n';
  const std::string large = Write("large.txt", text);
  text.clear();
  const std::string small = Write("small.txt", Text(10, "small"));
  LOAD_MAPPED_OR_SKIP(large);
  EXPECT_EQ(LeasesOn(large), 1);
  ASSERT_TRUE(LoadMapped(small));
  EXPECT_EQ(list_.Strings(0), "small line 0");
  EXPECT_EQ(LeasesOn(small), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (LeasesOn(large) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(LeasesOn(large), 0) << "the replaced file's lease was still held after 20 s";
  const auto before = std::chrono::steady_clock::now();
  const int writer = open(large.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(writer, 0);
  if (writer >= 0) close(writer);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// A leased file takes memory for its line starts only; without it the load
// fails, the list is left alone and the file's lease is given back.
TEST_F(MappedLoadTest, StartsThatCannotBeStoredLeaveTheListAndTheFile) {
  const std::string path = Write("file.txt", Text(100, "file"));
  // Read instead of mapped, the file would need memory for its bytes too.
  if (const std::string why = testing::WhyNotMapped(path); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why;
  }
  list_.Add("old");
  memory::SetFailureHook([](std::size_t) { return false; });
  EXPECT_THROW(list_.LoadFromFile(path), EOutOfResources);
  memory::SetFailureHook({});
  EXPECT_EQ(LinesOf(list_), Lines{"old"});
  EXPECT_EQ(LeasesOn(path), 0);
}

// A file larger than the memory its copy would need: the writer still gets
// in, the list keeps its count (its lines now read as zero bytes), and the
// loss is told once.
TEST_F(MappedLoadTest, CopyWithoutMemoryKeepsTheListAndTellsIt) {
  const std::string text = Text(20000, "big");
  const std::string path = Write("big.txt", text);
  LOAD_MAPPED_OR_SKIP(path);
  const std::int32_t count = list_.Count();
  std::atomic<int> told{0};
  SetContentLostHandler([&] { ++told; });
  memory::SetFailureHook([&](std::size_t bytes) { return bytes < text.size() / 2; });
  {
    Writer writer([&] { return Rewrite(path.c_str(), "new\n"); });
    EXPECT_EQ(writer.Result(), 'w');
  }
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(list_.Count(), count);
  EXPECT_TRUE(list_.Store().ContentLost());
  // Every line ends at its first NUL, as the text does: all read as empty.
  std::int32_t not_empty = 0;
  for (std::int32_t i = 0; i < count; ++i) not_empty += list_.Strings(i).empty() ? 0 : 1;
  EXPECT_EQ(not_empty, 0);
  EXPECT_EQ(LeasesOn(path), 0);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  for (std::int32_t i = 0; i < count; i += 997) (void)list_.Strings(i);
  // A line added takes the text into the list's own memory: the lost lines
  // still read as empty.
  memory::SetFailureHook({});
  list_.Add("added");
  EXPECT_FALSE(list_.Store().Mapped());
  EXPECT_EQ(list_.Strings(0), "");
  EXPECT_EQ(list_.Strings(count - 1), "");
  EXPECT_EQ(list_.Strings(count), "added");
}

// The real services, except that a writer comes and takes the content away
// for want of memory right after the file was mapped, before its split.
class LosingFiles : public FileServices {
 public:
  explicit LosingFiles(std::string path) : path_(std::move(path)) {}
  int Open(std::string_view p, int& handle) override { return real_.Open(p, handle); }
  int Size(int handle, std::uint64_t& bytes) override { return real_.Size(handle, bytes); }
  int Read(int handle, char* buffer, std::size_t bytes) override {
    return real_.Read(handle, buffer, bytes);
  }
  int ReadToEnd(int handle, Block& content, std::size_t& bytes) override {
    return real_.ReadToEnd(handle, content, bytes);
  }
  int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t piece_bytes,
                 PieceSink& sink) override {
    return real_.ReadPieces(handle, buffer, bytes, piece_bytes, sink);
  }
  int Map(int handle, std::uint64_t size, std::unique_ptr<MappedText>& mapped) override {
    const int error = real_.Map(handle, size, mapped);
    if (error != 0) return error;
    mapped_ = true;
    memory::SetFailureHook([](std::size_t) { return false; });
    Writer writer([&] { return Rewrite(path_.c_str(), "new\n"); });
    writer_done_ = writer.Result() == 'w';
    memory::SetFailureHook({});
    return 0;
  }
  void Close(int handle) noexcept override { real_.Close(handle); }
  std::string FullPath(std::string_view p) override { return real_.FullPath(p); }
  std::string ErrorText(int error) override { return real_.ErrorText(error); }

  bool mapped_ = false;
  bool writer_done_ = false;

 private:
  FileServices& real_ = SystemFileServices();
  std::string path_;
};

TEST_F(MappedLoadTest, ContentLostDuringTheLoadFailsItAndLeavesTheList) {
  const std::string path = Write("lost.txt", Text(2000, "lost"));
  if (const std::string why = testing::WhyNotMapped(path); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why;
  }
  list_.Add("old");
  LosingFiles files(path);
  EXPECT_THROW(LoadFromFile(list_, path, files), EOutOfMemory);
  ASSERT_TRUE(files.mapped_) << path << " could be shown from the page cache but was read";
  EXPECT_TRUE(files.writer_done_);
  EXPECT_EQ(LinesOf(list_), Lines{"old"});
}

}  // namespace
}  // namespace reader
