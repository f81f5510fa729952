// A file shown from the page cache through the real window: a writer that
// comes while the copy cannot get memory leaves the list with its lines
// (now zero bytes), repainted, and "Out of memory." in the error box.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QTest>
#include <string>

#include "TListBox.h"
#include "app_text.h"
#include "form_fixture.h"
#include "mapped_text.h"
#include "memory.h"

namespace reader::testing {
namespace {

class MappedFileFormTest : public FilesFormTest {
 protected:
  void TearDown() override {
    memory::SetFailureHook({});
    FilesFormTest::TearDown();
  }
};

// Opens `path` for writing in a child process, which waits there for the
// lease; 'w' once it got in, 0 when that took more than ten seconds.
char WriterGetsIn(const std::string& path) {
  int report[2];
  if (pipe(report) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const char byte = fd >= 0 ? 'w' : 'x';
    _exit(write(report[1], &byte, 1) == 1 ? 0 : 1);
  }
  close(report[1]);
  char byte = 0;
  pollfd ready{report[0], POLLIN, 0};
  if (poll(&ready, 1, 10'000) != 1 || read(report[0], &byte, 1) != 1) {
    byte = 0;
    kill(child, SIGKILL);
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return byte;
}

TEST_F(MappedFileFormTest, ContentLostForWantOfMemoryIsShownAndTheListStays) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = Write("shown.txt", text);
  ShowAndActivate();
  answers.emplace_back(path);
  Click(form->Button1);
  ASSERT_EQ(Items().Count(), 5000);
  if (!Items().Store().Mapped()) {
    // Where leases are granted and the file system suits, the list must map.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const bool leased = lease::Take(fd) == 0;
    const bool suits = MappedText::Suits(fd);
    lease::Release(fd);
    close(fd);
    ASSERT_FALSE(leased && suits) << path << " could be shown from the page cache but was read";
    GTEST_SKIP() << "SKIPPED: " << path
                 << (leased ? " is on a file system that does not suit"
                            : " gets no read lease here");
  }
  ASSERT_TRUE(boxes.empty());
  const int painted = form->ListBox1->PaintCount();

  memory::SetFailureHook([&](std::size_t bytes) { return bytes < text.size() / 2; });
  EXPECT_EQ(WriterGetsIn(path), 'w');
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10'000));
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, std::string(kContentLostMessage) + ".");
  EXPECT_EQ(Items().Count(), 5000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->PaintCount() > painted; }, 10'000));
  // The rows read as empty, to a screen reader as on the screen, not as the
  // zero bytes now under them.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->ListBox1);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  for (const int row : {0, 1, 2500, 4999}) {
    QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QString()) << row;
  }
  // The program goes on: the next file loads.
  memory::SetFailureHook({});
  answers.emplace_back(Write("next.txt", "a\nb\n"));
  Click(form->Button1);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(boxes.size(), 1U);
}

}  // namespace
}  // namespace reader::testing
