// What the tests of leased, mapped files share: another process that writes
// to a file while this one holds it, a plain rewrite of a file, a folder of
// the test's own for the files, a list's lines as strings, and the word on
// why a file here is not shown from the page cache.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child_process.h"
#include "line_list.h"
#include "mapped_text.h"
#include "memory.h"

namespace reader::testing {

// Another process that runs `act` and says 'w' (done) or 'x' (it failed).
// It is waited for when it goes: up to ten seconds for its word, then it is
// killed.
class Writer {
 public:
  explicit Writer(const std::function<bool()>& act)
      : child_([&act](const Link& test) { return test.Send(act() ? "w" : "x") ? 0 : 1; }) {}
  ~Writer() {
    Result();
    child_.Finish();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // What it said, waiting up to ten seconds; 0 when it said nothing.
  char Result() { return Await(std::chrono::seconds(10)); }
  // Whether it has said something within `ms`, without waiting longer.
  bool DoneWithin(int ms) { return Await(std::chrono::milliseconds(ms)) != 0; }

 private:
  char Await(std::chrono::milliseconds timeout) {
    if (result_ == 0 && child_.Started()) result_ = child_.Talk().Receive(timeout);
    return result_;
  }

  ChildProcess child_;
  char result_ = 0;
};

// The lines of `list`, copied out.
inline std::vector<std::string> LinesOf(const LineList& list) {
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Strings(i));
  return lines;
}

// Writes `content` over the file at `path`, cut to it first.
inline bool Rewrite(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return close(fd) == 0 && written;
}

// A folder of the test's own, named from `prefix` under $TMPDIR (or /tmp), and
// removed with all in it when the test ends.
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    const char* const tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes `content` to the file `name` in the folder; its path.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;

 private:
  std::string prefix_;
};

// Why a file at `path` cannot be shown from the page cache here, or "" when
// it can: then a load that did not map it is a fault of the program, and the
// test fails instead of skipping. The lease is given back at once.
inline std::string WhyNotMapped(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot open " + path;
  std::string why;
  if (const int error = lease::Take(fd); error != 0) {
    why = "the file system of " + path + " grants this process no read lease (error " +
          std::to_string(error) + ")";
  } else if (!MappedText::Suits(fd)) {
    why = path + " is not on a local disk file system or tmpfs, or the lease-break time is under " +
          std::to_string(MappedText::kLeaseBreakAtLeast) + " s";
  }
  lease::Release(fd);
  close(fd);
  return why;
}

// A FolderTest whose test may map files: whatever hooks it set and whatever
// descriptors it left in fds_ are undone when it ends.
class MappedFolderTest : public FolderTest {
 protected:
  using FolderTest::FolderTest;
  void TearDown() override {
    memory::SetFailureHook({});
    SetContentLostHandler({});
    SetMappingHooks({});
    for (const int fd : fds_) {
      lease::Release(fd);
      close(fd);
    }
    fds_.clear();
    FolderTest::TearDown();
  }

  std::vector<int> fds_;
};

}  // namespace reader::testing
