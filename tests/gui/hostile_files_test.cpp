// Files and paths that try to break the program, each read through the real
// read-file command: the button clicked, the dialog answered with the path.
// Every one ends either in the right lines or in an error box; after an error
// the list's lines, its selection and the status text are as they were, no
// descriptor is left open, and the program goes on working.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Codec.h"
#include "Guard.h"
#include "child_process.h"
#include "decimal.h"
#include "errors.h"
#include "file_loader.h"
#include "file_services.h"
#include "form_fixture.h"
#include "forwarding_files.h"
#include "memory.h"

namespace reader::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// The box's text for a file that cannot be opened.
std::string OpenErrorBox(const std::string& path, const std::string& system_text) {
  return "Cannot open file \"" + codec::FromNativePath(path) + "\". " + system_text + ".";
}

// The line rule in its plainest form, to hold the program's lines against.
Lines SimpleSplit(const std::string& bytes) {
  Lines lines;
  std::string line;
  bool in_line = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      in_line = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      in_line = true;
    }
  }
  if (in_line) lines.push_back(line);
  return lines;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// What a child process found when it loaded a file: the error's message, or
// "loaded" followed by the line count.
std::string LoadInChild(const std::function<void()>& become, const std::string& path) {
  ChildProcess child([&](const Link& test) {
    std::string result;
    try {
      become();
      LineList list;
      list.ReplaceAll(Lines{"kept"});
      try {
        list.LoadFromFile(path);
        result = "loaded " + DecimalText(list.Count());
      } catch (const Exception& error) {
        result = error.Message();
        if (list.Count() != 1 || list.Strings(0) != "kept") result += " (list changed)";
      }
    } catch (const std::exception& error) {
      result = std::string("skip: ") + error.what();
    }
    test.Send(result);
    return 0;
  });
  if (!child.Started()) return "no child";
  std::string result = child.Talk().ReceiveAll();
  // Its exit status is not used: a memory checker may set it.
  child.Finish();
  return result;
}

// A process that holds a file open for writing until it is ended.
class Writer {
 public:
  explicit Writer(const std::string& path)
      : child_([&path](const Link& test) {
          const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
          test.Send(fd >= 0 ? "y" : "n");
          // Until the test lets go.
          test.Receive();
          return 0;
        }) {
    holding_ = child_.Talk().Receive() == 'y';
  }
  bool Holding() const { return holding_; }

 private:
  ChildProcess child_;
  bool holding_ = false;
};

class HostileFilesTest : public FilesFormTest {
 protected:
  void SetUp() override {
    FilesFormTest::SetUp();
    earlier = Write("earlier.txt", "first\nsecond\nthird\n");
  }

  QString ShownRow(std::int32_t row) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->ListBox1);
    QAccessibleInterface* item = list != nullptr ? list->child(row) : nullptr;
    return item != nullptr ? item->text(QAccessible::Name) : QStringLiteral("<no row>");
  }
  void Read(const std::string& path) {
    answers = {path};
    Click(form->Button1);
  }

  // The state an error must leave alone: a file's lines, one selected, its
  // success text in the status line.
  void ReadEarlier() {
    Read(earlier);
    Items().SetItemIndex(1);
    ASSERT_TRUE(boxes.empty());
  }
  // One error box with `text`; everything as ReadEarlier left it; Next still works.
  void ExpectErrorKeptEverything(const std::string& text) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].flags, 0x10u);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(ListLines(), (Lines{"first", "second", "third"}));
    EXPECT_EQ(Items().ItemIndex(), 1);
    EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(earlier));
    Click(form->Button2);
    EXPECT_EQ(Items().ItemIndex(), 2);
    EXPECT_EQ(form->StatusBar1->SimpleText(), Position(2, 3));
    boxes.clear();
  }

  std::string earlier;
};

TEST_F(HostileFilesTest, WhatCannotBeOpenedShowsTheErrorAndKeepsEverything) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // returns the path to choose
    std::string system_text;
  };
  const std::string long_path = [&] {
    std::string path = dir;
    while (path.size() <= 4200) path += "/" + std::string(200, 'd');
    return path + "/file.txt";
  }();
  std::unique_ptr<Writer> writer;
  const Case cases[] = {
      {"missing file", [&] { return dir + "/missing.txt"; }, "No such file or directory"},
      {"missing folder on the way", [&] { return dir + "/none/x.txt"; },
       "No such file or directory"},
      {"folder", [&] { return dir; }, "Is a directory"},
      {"FIFO without a writer",
       [&] {
         mkfifo((dir + "/fifo").c_str(), 0644);
         return dir + "/fifo";
       },
       "Operation not supported"},
      {"/dev/zero", [] { return std::string("/dev/zero"); }, "Operation not supported"},
      {"/dev/urandom", [] { return std::string("/dev/urandom"); }, "Operation not supported"},
      {"Unix socket",
       [&] {
         const std::string path = dir + "/socket";
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         close(fd);
         return path;
       },
       "No such device or address"},
      {"dangling symbolic link",
       [&] {
         symlink((dir + "/gone.txt").c_str(), (dir + "/dangling").c_str());
         return dir + "/dangling";
       },
       "No such file or directory"},
      {"symbolic link loop",
       [&] {
         symlink((dir + "/loop-b").c_str(), (dir + "/loop-a").c_str());
         symlink((dir + "/loop-a").c_str(), (dir + "/loop-b").c_str());
         return dir + "/loop-a";
       },
       "Too many levels of symbolic links"},
      {"path of more than 4096 bytes", [&] { return long_path; }, "File name too long"},
      {"file held open for writing by another process",
       [&] {
         const std::string path = Write("held.txt", "held\n");
         writer = std::make_unique<Writer>(path);
         EXPECT_TRUE(writer->Holding());
         return path;
       },
       "Text file busy"},
      {"missing file whose name looks like markup",
       [&] { return dir + "/<b>x<img src=y onerror=alert(1)>&amp;.txt"; },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadEarlier();
    const std::string path = c.make();
    const int descriptors = OpenDescriptors();
    // A load that waited for the FIFO's writer would hang the test.
    Watchdog watchdog([&] { ReleaseFifoReader(dir + "/fifo"); });
    Read(path);
    EXPECT_FALSE(watchdog.Finish()) << "the load waited for a writer";
    EXPECT_EQ(OpenDescriptors(), descriptors);
    writer.reset();
    ExpectErrorKeptEverything(OpenErrorBox(path, c.system_text));
    EXPECT_EQ(form->OpenDialog1->FileName(), path);
  }
}

TEST_F(HostileFilesTest, OddContentsGiveTheirLinesByteForByte) {
  std::mt19937 random(20240611);
  std::string binary(1 << 20, '\0');
  std::string binary_without_nul(1 << 20, '\0');
  for (char& byte : binary) byte = static_cast<char>(random() & 0xFF);
  for (char& byte : binary_without_nul) byte = static_cast<char>(1 + random() % 255);
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one NUL", std::string(1, '\0'), {}},
      {"a line of 1 MB without line end", std::string(1 << 20, 'x'), {std::string(1 << 20, 'x')}},
      {"double-byte characters cut at line ends and at the end of the file",
       "\xD6\xD0\xD6\r\n\xCE\n\x81\r\x81\x30\xFF\x80\n\xD6",
       {"\xD6\xD0\xD6", "\xCE", "\x81", "\x81\x30\xFF\x80", "\xD6"}},
      {"UTF-8 with byte-order mark",
       "\xEF\xBB\xBF\xE4\xB8\xAD\r\nb",
       {"\xEF\xBB\xBF\xE4\xB8\xAD", "b"}},
      {"UTF-8 without byte-order mark", "\xE4\xB8\xAD\xE6\x96\x87\n", {"\xE4\xB8\xAD\xE6\x96\x87"}},
      {"UTF-16LE with byte-order mark",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0",
                   10),
       {"\xFF\xFE"
        "a"}},
      {"UTF-16LE without byte-order mark", std::string("a\0\r\0\n\0", 6), {"a"}},
      {"UTF-16BE with byte-order mark", std::string("\xFE\xFF\0a\0\r\0\n", 8), {"\xFE\xFF"}},
      {"UTF-16BE without byte-order mark", std::string("\0a\0\n", 4), {}},
      {"control bytes and blanks", "\t\x0C\x1A\x01 a \x7F\n", {"\t\x0C\x1A\x01 a \x7F"}},
      {"random binary", binary, SimpleSplit(binary)},
      {"random binary without NUL", binary_without_nul, SimpleSplit(binary_without_nul)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadEarlier();
    const std::string path = Write("content.txt", c.bytes);
    // A file shown while leased keeps one descriptor, for its lease.
    const int descriptors = OpenDescriptors() - (Items().Store().Mapped() ? 1 : 0);
    Read(path);
    EXPECT_EQ(OpenDescriptors(), descriptors + (Items().Store().Mapped() ? 1 : 0));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));
    EXPECT_EQ(Items().ItemIndex(), -1);
    const Lines lines = ListLines();
    EXPECT_EQ(lines.size(), c.lines.size());
    EXPECT_TRUE(lines == c.lines);  // not printed: some are a megabyte long
    for (const std::string& line : lines) {
      ASSERT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    }
    boxes.clear();
  }
  // The random lines in every byte value are painted and read out without
  // harm; bytes that are no character show as the replacement character.
  ShowAndActivate();
  form->grab();
  ASSERT_GT(Items().Count(), 2);
  EXPECT_EQ(ShownRow(0), codec::ToUnicode(Items().Strings(0)));
}

TEST_F(HostileFilesTest, MarkupIsShownAsTyped) {
  ShowAndActivate();
  fs::create_directory(dir + "/<b>x<");
  const std::string path = Write("<b>x</b> <img src=a.png onerror=alert(1)> &amp;.txt",
                                 "<b>x</b>\n<img src=\"a.png\" onerror=\"alert(1)\">\n&amp;&lt;\n");
  Read(path);
  ASSERT_TRUE(boxes.empty());
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));
  const QString shown_path = QString::fromStdString(path);
  EXPECT_EQ(form->StatusBar1->accessibleName(), QString::fromUtf8("成功读取") + shown_path);
  EXPECT_EQ(ShownRow(0), QStringLiteral("<b>x</b>"));
  EXPECT_EQ(ShownRow(1), QStringLiteral("<img src=\"a.png\" onerror=\"alert(1)\">"));
  EXPECT_EQ(ShownRow(2), QStringLiteral("&amp;&lt;"));
  form->grab();
}

TEST_F(HostileFilesTest, OddPathsOpenAndShowInTheStatusLine) {
  struct Case {
    const char* what;
    std::string name;   // in the file system's bytes
    std::string shown;  // what the status line holds after the folder's path
  };
  const Case cases[] = {
      {"spaces", "a file with  spaces .txt", "a file with  spaces .txt"},
      {"quotes", "say \"hi\" it's.txt", "say \"hi\" it's.txt"},
      {"a newline", "two\nlines.txt", "two\nlines.txt"},
      {"bytes that are not UTF-8", "\xFF\xFE\x80.txt", "???.txt"},
      {"a name in code page 936 bytes", "\xD6\xD0.txt", "??.txt"},
      {"Chinese in UTF-8", "\xE4\xB8\xAD\xE6\x96\x87.txt", "\xD6\xD0\xCE\xC4.txt"},
      {"an emoji", "\xF0\x9F\x98\x80.txt", "?.txt"},
      {"markup", "<img src=x>&amp;.txt", "<img src=x>&amp;.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(c.name, "x\r\ny\n");
    Read(path);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ListLines(), (Lines{"x", "y"}));
    EXPECT_EQ(form->OpenDialog1->FileName(), path);
    EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(dir + "/" + c.shown));
    boxes.clear();
  }
}

TEST_F(HostileFilesTest, TenMillionEmptyLinesStepToTheEnd) {
  constexpr std::int32_t kCount = 10'000'000;
  const std::string path = Write("empty-lines.txt", std::string(kCount, '\n'));
  Read(path);
  ASSERT_TRUE(boxes.empty());
  ASSERT_EQ(Items().Count(), kCount);
  EXPECT_EQ(Items().Strings(kCount - 1), "");
  Items().SetItemIndex(kCount - 2);
  Click(form->Button2);
  EXPECT_EQ(Items().ItemIndex(), kCount - 1);
  EXPECT_EQ(form->StatusBar1->SimpleText(), Position(kCount - 1, kCount));
  Click(form->Button2);  // at the end: nothing happens
  EXPECT_EQ(Items().ItemIndex(), kCount - 1);
  Click(form->Button3);
  EXPECT_EQ(form->StatusBar1->SimpleText(), Position(kCount - 2, kCount));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(HostileFilesTest, AFileWithoutReadPermissionIsRefused) {
  const std::string path = Write("secret.txt", "secret\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const std::string refused = "Cannot open file \"" + path + "\". Permission denied";
  if (geteuid() != 0) {
    ReadEarlier();
    Read(path);
    ExpectErrorKeptEverything(refused + ".");
    return;
  }
  // Root reads everything: load as an ordinary user in a child process.
  const std::string result = LoadInChild(
      [] {
        if (setgid(65534) != 0 || setuid(65534) != 0) throw std::runtime_error("cannot setuid");
      },
      path);
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, refused);
}

// Another program changes the file while it is read.
TEST_F(HostileFilesTest, AFileChangedDuringTheLoad) {
  // A writer that arrives while the file is being read waits until the read
  // is done: the lines are those of the file as it was opened.
  const std::string path = Write("changing.txt", "one\ntwo\nthree\n");
  class WriterArrives : public ForwardingFiles {
   public:
    explicit WriterArrives(std::string path) : path_(std::move(path)) {}
    int Open(std::string_view native_path, int& handle) override {
      const int error = ForwardingFiles::Open(native_path, handle);
      if (error != 0) return error;
      writer_ = std::make_unique<ChildProcess>([this](const Link& test) {
        int result;
        do {
          result = truncate(path_.c_str(), 4);
        } while (result != 0 && errno == EINTR);
        test.Send(result == 0 ? std::string("wrote")
                              : std::string("truncate: ") + std::strerror(errno));
        return 0;
      });
      // Go on once the writer is held up by the read.
      for (int i = 0; i < 1000 && fcntl(handle, F_GETLEASE) == F_RDLCK; ++i) usleep(1000);
      writer_waited_ = fcntl(handle, F_GETLEASE) != F_RDLCK;
      return 0;
    }
    // What the writer found: "wrote" or what went wrong. (Its exit status is
    // not used: a memory checker may set it.)
    std::string Finish() {
      if (!writer_) return "no writer";
      const std::string said = writer_->Talk().ReceiveAll();
      writer_->Finish();
      return said.empty() ? "the writer said nothing" : said;
    }
    bool writer_waited_ = false;

   private:
    std::string path_;
    std::unique_ptr<ChildProcess> writer_;
  };
  WriterArrives files(path);
  platform::Guarded([&] { LoadFromFile(Items(), path, files); });
  EXPECT_EQ(files.Finish(), "wrote");
  EXPECT_TRUE(files.writer_waited_);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(ListLines(), (Lines{"one", "two", "three"}));
  EXPECT_EQ(fs::file_size(path), 4u);  // the writer went ahead afterwards

  // Where the system cannot keep writers out, the file may shrink or grow
  // between taking its size and reading it; the services then report a size
  // that no longer holds.
  class SizeGoesStale : public ForwardingFiles {
   public:
    explicit SizeGoesStale(std::int64_t change) : change_(change) {}
    int Size(int handle, std::uint64_t& bytes) override {
      const int error = ForwardingFiles::Size(handle, bytes);
      bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes) + change_);
      return error;
    }

   private:
    std::int64_t change_;
  };
  const std::string stale = Write("stale.txt", "alpha\nbeta\ngamma\n");
  {
    SCOPED_TRACE("truncated: an error, nothing changed");
    ReadEarlier();
    SizeGoesStale shrank(+100);
    const int descriptors = OpenDescriptors();
    platform::Guarded([&] { LoadFromFile(Items(), stale, shrank); });
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ExpectErrorKeptEverything("Cannot read file \"" + stale +
                              "\". The file changed while it was read.");
  }
  {
    SCOPED_TRACE("grown: the part that was there when the size was taken");
    SizeGoesStale grew(-5);
    platform::Guarded([&] { LoadFromFile(Items(), stale, grew); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ListLines(), (Lines{"alpha", "beta", "g"}));
  }
}

TEST_F(HostileFilesTest, ASparseFileLargerThanTheFreeMemoryIsOutOfMemory) {
  const std::string path = dir + "/sparse.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::size_t size = memory::Available() + (std::size_t{1} << 30);
  const bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  if (!made) GTEST_SKIP() << "this file system has no sparse files of " << size << " bytes";
  ReadEarlier();
  const int descriptors = OpenDescriptors();
  Read(path);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  ExpectErrorKeptEverything("Out of memory.");
}

}  // namespace
}  // namespace reader::testing
