// A file read before the list exists, and taken over by the list's load: it
// ends as the list's own load of the file would have, whether the read ended
// long before, ends while the load waits, fails, or a writer came meanwhile.
#include "early_load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "errors.h"
#include "file_loader.h"
#include "file_services.h"
#include "forwarding_files.h"
#include "leases_listed.h"
#include "line_list.h"
#include "mapped_fixture.h"

namespace reader {
namespace {

using testing::ChildProcess;
using testing::ForwardingFiles;
using testing::HoldingOpenForWriting;
using testing::LinesOf;
using testing::Rewrite;
using testing::Writer;
using Lines = std::vector<std::string>;

// What a list went through: its bracket, its changes, its lines at the end.
class Record final : public LineListObserver {
 public:
  void UpdatesSuspended(bool suspended) override { events += suspended ? "(" : ")"; }
  void LinesChanged(bool to_top) override { events += to_top ? "R" : "A"; }
  void SelectionChanged(std::int32_t, std::int32_t) override { events += "s"; }
  std::string events;
};

// How a load of a list that held two lines, the second selected, ended.
struct Ending {
  std::string error;  // class and message, or "" for none
  std::string events;
  Lines lines;
  std::int32_t selected = 0;
  bool operator==(const Ending&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) {
  out << "error [" << ending.error << "] events [" << ending.events << "] selected "
      << ending.selected << " lines";
  for (const std::string& line : ending.lines) out << " [" << line << "]";
  return out;
}

Ending EndingOf(const std::function<void(LineList&)>& load) {
  LineList list;
  // Paths in the list's words differ from the system's form: the error
  // must be worded by the list that shows it.
  list.SetPathText([](std::string_view path) {
    std::string text(1, '<');
    text.append(path).push_back('>');
    return text;
  });
  list.ReplaceAll(std::vector<std::string>{"old one", "old two"});
  list.SetItemIndex(1);
  Record record;
  list.SetObserver(&record);
  Ending ending;
  try {
    load(list);
  } catch (const Exception& error) {
    ending.error = std::string(error.ClassName()) + ": " + error.Message();
  }
  list.SetObserver(nullptr);
  ending.events = record.events;
  ending.lines = LinesOf(list);
  ending.selected = list.ItemIndex();
  return ending;
}

// The list's own load of `path`, as the read-file command runs it.
Ending Direct(const std::string& path) {
  return EndingOf([&](LineList& list) { LoadFromFile(list, path, SystemFileServices()); });
}

// Whether the read started ended, waiting up to ten seconds for it.
bool AwaitEnded() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!early_load::Ended() && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  return early_load::Ended();
}

// A read of `path` started before the list, ended, then taken over.
Ending Early(const std::string& path) {
  early_load::Start(path, SystemFileServices());
  EXPECT_TRUE(AwaitEnded()) << "the read of " << path << " did not end";
  return EndingOf([&](LineList& list) { EXPECT_TRUE(early_load::HandOver(list, path)); });
}

class EarlyLoadTest : public testing::MappedFolderTest {
 protected:
  EarlyLoadTest() : MappedFolderTest("reader-early") {}
  void TearDown() override {
    early_load::Drop();
    MappedFolderTest::TearDown();
  }
};

TEST_F(EarlyLoadTest, EndsAsTheListsOwnLoad) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  std::string large;
  for (int i = 0; large.size() < (std::size_t{6} << 20); ++i) {
    large += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  }
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a small file", Write("small.txt", "one\r\ntwo\rthree\n")},
      {"an empty file", Write("empty.txt", "")},
      {"a file counted while it is read", Write("large.txt", large)},
      {"a missing file", dir_ + "/missing.txt"},
      {"a folder", dir_},
      {"a FIFO", dir_ + "/fifo"},
      {"a file under a missing folder", dir_ + "/none/x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending direct = Direct(c.path);
    EXPECT_EQ(Early(c.path), direct);
  }
  // The failures are the command's, in the list's words.
  EXPECT_EQ(Early(dir_ + "/missing.txt").error, "EFOpenError: Cannot open file \"<" + dir_ +
                                                    "/missing.txt>\". No such file or directory");
}

TEST_F(EarlyLoadTest, FileHeldOpenForWritingFailsAsTheCommandDoes) {
  const std::string path = Write("busy.txt", "a\nb\n");
  ChildProcess child(HoldingOpenForWriting(path));
  ASSERT_EQ(child.Talk().Receive(), 'h');
  const Ending direct = Direct(path);
  if (direct.error.empty()) GTEST_SKIP() << "SKIPPED: no leases on this file system";
  EXPECT_EQ(direct.error, "EFOpenError: Cannot open file \"<" + path + ">\". Text file busy");
  EXPECT_EQ(Early(path), direct);
  ASSERT_EQ(child.Finish(), 0);
}

TEST_F(EarlyLoadTest, IsUsedOnceAndOnlyForItsOwnFile) {
  const std::string first = Write("first.txt", "first\n");
  const std::string second = Write("second.txt", "second\n");
  LineList list;
  early_load::Start(first, SystemFileServices());
  // Another file: the read is dropped, and this load is the list's own.
  EXPECT_FALSE(early_load::HandOver(list, second));
  EXPECT_FALSE(early_load::HandOver(list, first));
  early_load::Start(first, SystemFileServices());
  // The same file by another spelling of its path is another path.
  EXPECT_FALSE(early_load::HandOver(list, dir_ + "//first.txt"));
  early_load::Start(first, SystemFileServices());
  ASSERT_TRUE(early_load::HandOver(list, first));
  EXPECT_EQ(LinesOf(list), (Lines{"first"}));
  // A second command reads the file afresh.
  ASSERT_TRUE(Rewrite(first, "changed\n"));
  list.LoadFromFile(first);
  EXPECT_EQ(LinesOf(list), (Lines{"changed"}));
}

// The system's services, with the open held until the test lets it go.
class HeldOpen final : public ForwardingFiles {
 public:
  int Open(std::string_view path, int& handle) override {
    {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return ForwardingFiles::Open(path, handle);
  }
  int Map(int handle, std::uint64_t size, std::unique_ptr<MappedText>& mapped) override {
    return SystemFileServices().Map(handle, size, mapped);
  }

  void AwaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(EarlyLoadTest, ReadStillRunningIsWaitedForByTheLoad) {
  const std::string path = Write("late.txt", "late one\nlate two");
  const std::string missing = dir_ + "/gone.txt";
  for (const std::string& file : {path, missing}) {
    SCOPED_TRACE(file);
    const Ending direct = Direct(file);
    HeldOpen files;
    early_load::Start(file, files);
    files.AwaitEntered();
    // The list shows what it showed while the read runs.
    ASSERT_FALSE(early_load::Ended());
    std::thread release([&] { files.Release(); });
    const Ending late =
        EndingOf([&](LineList& list) { EXPECT_TRUE(early_load::HandOver(list, file)); });
    release.join();
    EXPECT_EQ(late, direct);
  }
}

// The window runs the command once the read has ended, told by the read:
// once, whether the read ends after the telling was asked for or before;
// never when the telling was taken back, or once the read was taken.
TEST_F(EarlyLoadTest, TellsItsEndOnceAndNeverWhenTakenBack) {
  const std::string path = Write("told.txt", "one\ntwo");
  for (const bool ended_first : {false, true}) {
    SCOPED_TRACE(ended_first ? "ended before" : "ended after");
    HeldOpen files;
    early_load::Start(path, files);
    ASSERT_TRUE(early_load::Pending());
    std::atomic<int> told{0};
    if (ended_first) {
      files.Release();
      while (!early_load::Ended()) std::this_thread::yield();
      early_load::WhenEnded([&] { told.fetch_add(1); });
      EXPECT_EQ(told.load(), 1) << "a read that has ended is told at once";
    } else {
      files.AwaitEntered();
      early_load::WhenEnded([&] { told.fetch_add(1); });
      EXPECT_EQ(told.load(), 0);
      files.Release();
      while (!early_load::Ended()) std::this_thread::yield();
    }
    LineList list;
    EXPECT_TRUE(early_load::HandOver(list, path));  // joins the reading thread
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(early_load::Pending());
    EXPECT_EQ(list.Count(), 2);
  }
  HeldOpen files;
  early_load::Start(path, files);
  files.AwaitEntered();
  std::atomic<int> told{0};
  early_load::WhenEnded([&] { told.fetch_add(1); });
  early_load::WhenEnded({});
  files.Release();
  early_load::Drop();
  EXPECT_EQ(told.load(), 0) << "a telling taken back is never made";
}

TEST_F(EarlyLoadTest, WriterBetweenTheReadAndTheHandOverSeesTheFileAsItWasRead) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "as read " + std::to_string(i) + "\n";
  const std::string path = Write("shown.txt", text);
  if (const std::string why = testing::WhyNotMapped(path); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: " << why;
  }
  const Ending direct = Direct(path);
  early_load::Start(path, SystemFileServices());
  ASSERT_TRUE(AwaitEnded()) << "the read did not end";
  // The read holds the lease: a writer waits for the copy, then writes.
  EXPECT_EQ(LeasesOn(path), 1);
  {
    Writer writer([&] { return Rewrite(path, "written\n"); });
    EXPECT_EQ(writer.Result(), 'w');
  }
  EXPECT_EQ(LeasesOn(path), 0);
  LineList list;
  ASSERT_TRUE(early_load::HandOver(list, path));
  EXPECT_EQ(LinesOf(list), direct.lines);
  // A copy that finds no memory loses the content: the load fails as when
  // the writer comes during it, and the list keeps its lines.
  ASSERT_TRUE(Rewrite(path, text));
  early_load::Start(path, SystemFileServices());
  ASSERT_TRUE(AwaitEnded()) << "the read did not end";
  memory::SetFailureHook([](std::size_t) { return false; });
  {
    Writer writer([&] { return Rewrite(path, "written\n"); });
    EXPECT_EQ(writer.Result(), 'w');
  }
  memory::SetFailureHook({});
  const Ending lost =
      EndingOf([&](LineList& into) { EXPECT_TRUE(early_load::HandOver(into, path)); });
  EXPECT_EQ(lost.error, "EOutOfMemory: Out of memory");
  EXPECT_EQ(lost.lines, (Lines{"old one", "old two"}));
  EXPECT_EQ(lost.events, "()");
}

}  // namespace
}  // namespace reader
