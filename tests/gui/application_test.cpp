// The application object: the error display with the real message box, errors
// of every kind leaving a handler, and the start-up failure report.
#include <signal.h>

#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "CommandLine.h"
#include "Guard.h"
#include "ModalScope.h"
#include "Process.h"
#include "drag_drop.h"
#include "errors.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

using ApplicationTest = FormTest;

TEST_F(ApplicationTest, TheTitleComesFromTheExecutable) {
  // The test program's own name, e.g. "gui_application_test", lowered from
  // its second byte.
  const std::string path = platform::ExecutablePath();
  std::string expected = path.substr(path.rfind('/') + 1);
  expected = expected.substr(0, expected.find('.'));
  for (std::size_t i = 1; i < expected.size(); ++i) {
    expected[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[i])));
  }
  EXPECT_EQ(application->Title(), expected);
  EXPECT_EQ(application->MainForm(), form);
  EXPECT_EQ(application->ShowState(), 10);
}

TEST_F(ApplicationTest, ErrorsOfEveryKindReachTheDisplayAndTheProgramGoesOn) {
  ShowAndActivate();
  struct Case {
    std::function<void()> raise;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {[] { throw EOutOfResources("Unable to insert a line"); }, "Unable to insert a line."},
      {[] { throw EListError("List index out of bounds (131)"); },
       "List index out of bounds (131)"},
      {[] { throw std::bad_alloc(); }, "Out of memory."},
      {[] { throw std::runtime_error("plain <b>error</b>"); }, "plain <b>error</b>."},
      {[] { throw 42; }, "Unknown error."},
  };
  for (const Case& c : cases) {
    form->Button3->SetOnClick([&](platform::TObject*) { c.raise(); });
    Click(form->Button3);
  }
  ASSERT_EQ(boxes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].shown);
    EXPECT_EQ(boxes[i].caption, application->Title());
    EXPECT_EQ(boxes[i].flags, 0x10u);
    EXPECT_FALSE(boxes[i].main_window_takes_input);
  }
  EXPECT_FALSE(platform::ModalScope::RefusesInput(form));
  Click(form->Button2);  // the next command works
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 0);
}

TEST_F(ApplicationTest, TheRealErrorBoxIsModalPlainAndGivesTheWindowBack) {
  ShowAndActivate();
  platform::SetMessageBoxHook({});
  Click(form->Button2);  // focus on "下一个"
  int closes = 0;
  form->SetOnClose([&] { ++closes; });
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->text(), "Cannot open file \"<b>x</b>.txt\". No such file or directory.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), QString::fromStdString(application->Title()));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    // The main window refuses input but keeps its look: nothing in it is
    // drawn disabled.
    EXPECT_TRUE(platform::ModalScope::RefusesInput(form));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->Button2->isEnabled());
    // Clicks, keys and a close request on the main window do nothing while
    // the box is open.
    const int before = form->ListBox1->Items().ItemIndex();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QTest::keyClick(form->ListBox1, Qt::Key_Down);
    form->close();
    EXPECT_EQ(form->ListBox1->Items().ItemIndex(), before);
    EXPECT_EQ(closes, 0);
    box->button(QMessageBox::Ok)->click();
  });
  form->Button3->SetOnClick([](platform::TObject*) {
    throw EFOpenError("Cannot open file \"<b>x</b>.txt\". No such file or directory");
  });
  Click(form->Button3);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(platform::ModalScope::RefusesInput(form));
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  EXPECT_EQ(form->focusWidget(), form->Button3);
}

TEST_F(ApplicationTest, AnErrorWhileShowingAnErrorDoesNotRecurse) {
  int shown = 0;
  platform::SetMessageBoxHook([&](std::string_view, std::string_view, unsigned) -> int {
    ++shown;
    platform::Guarded([] { throw EListError("inner"); });
    throw std::runtime_error("the box itself failed");
  });
  platform::Guarded([] { throw EListError("outer"); });
  EXPECT_EQ(shown, 1);
  platform::Guarded([] { throw EListError("again"); });
  EXPECT_EQ(shown, 2);
}

// Run shows the main window in the start-up show state, and closing the
// window ends the loop; the window then goes with the shutdown.
TEST_F(ApplicationTest, RunShowsTheWindowInTheShowStateAndClosingEndsIt) {
  struct Case {
    int show_state;
    Qt::WindowStates state;
  };
  for (const Case c : {Case{10, Qt::WindowNoState}, Case{1, Qt::WindowNoState},
                       Case{3, Qt::WindowMaximized}, Case{7, Qt::WindowMinimized}}) {
    SCOPED_TRACE(c.show_state);
    if (Form1 == nullptr) application->CreateForm(Form1);
    application->SetShowState(c.show_state);
    Qt::WindowStates seen;
    bool visible = false;
    QTimer::singleShot(50, [&] {
      seen = Form1->windowState();
      visible = Form1->isVisible();
      Form1->close();  // the quit request
    });
    application->Run();
    EXPECT_EQ(seen & (Qt::WindowMaximized | Qt::WindowMinimized), c.state);
    EXPECT_TRUE(visible);                         // shown; when minimized, as an icon only
    EXPECT_EQ(application->MainForm(), nullptr);  // destroyed by the shutdown
    Form1 = nullptr;
  }
  form = nullptr;
}

// A window that cannot be built.
class BrokenForm : public platform::TForm {
 public:
  explicit BrokenForm(platform::TComponent* owner) : TForm(owner) {
    throw EFOpenError("Cannot open resource \":/missing\"");
  }
};

TEST(StartupFailure, IsReportedAndEndsWithStatusOne) {
  EXPECT_EXIT(
      {
        BrokenForm* broken = nullptr;
        const auto application = CreateFormOrTerminate(broken);
        std::fprintf(stderr, "not reached %p", static_cast<void*>(broken));
      },
      ::testing::ExitedWithCode(1),
      "\\[Application Error\\|2010\\]Exception EFOpenError in module gui_application_test at "
      "[0-9A-F]{8}\\.\r\nCannot open resource \":/missing\"\\.\r\n");
}

TEST(StartupFailure, LeavesTheFormReferenceEmpty) {
  TApplication application;
  BrokenForm* broken = nullptr;
  EXPECT_THROW(application.CreateForm(broken), EFOpenError);
  EXPECT_EQ(broken, nullptr);
  EXPECT_EQ(application.MainForm(), nullptr);
  application.Run();  // no main form: returns at once
}

// The start-up failure report covers the time before the loop only: from the
// object's making until Run starts the loop. The handler that was there
// before is back while the loop runs and after the object is gone.
TEST(StartupFailure, IsReportedOnlyBeforeTheLoop) {
  const std::terminate_handler outside = std::get_terminate();
  std::terminate_handler before_loop = nullptr;
  std::terminate_handler in_loop = nullptr;
  {
    TApplication application;
    application.CreateForm(Form1);
    before_loop = std::get_terminate();
    QTimer::singleShot(0, [&] {
      in_loop = std::get_terminate();
      Form1->close();
    });
    application.Run();
    Form1 = nullptr;
  }
  EXPECT_NE(before_loop, outside);
  EXPECT_EQ(in_loop, outside);
  EXPECT_EQ(std::get_terminate(), outside);
  {
    TApplication never_run;  // ended without a loop: the handler goes back too
  }
  EXPECT_EQ(std::get_terminate(), outside);
}

// Every way into the program's code from Qt passes the one error net: the
// error is shown once, by the error display, and the program goes on.
TEST_F(ApplicationTest, EveryEntryFromTheLoopPassesTheErrorNet) {
  ShowAndActivate();
  const auto raise = [] { throw EListError("List index out of bounds (7)"); };
  struct Entry {
    const char* name;
    std::function<void()> enter;
  };
  QMimeData one_file;
  one_file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
  const Entry entries[] = {
      {"click",
       [&] {
         form->Button3->SetOnClick([&](platform::TObject*) { raise(); });
         Click(form->Button3);
       }},
      {"close",
       [&] {
         form->SetOnClose(raise);
         form->close();
       }},
      {"drop",
       [&] {
         form->SetOnFileDrop([&](const std::string&) { raise(); });
         const std::size_t shown = boxes.size();
         EXPECT_TRUE(Drop(form, one_file));
         // The drop is read from the loop, once the drag is finished with.
         QTRY_COMPARE(boxes.size(), shown + 1);
       }},
      {"start-up file",
       [&] {
         application->SetFileOpener([&](const std::string&) { raise(); });
         application->SetStartupFile("/tmp/given.txt");
         // Closed once the start-up file's error is shown (or, failing
         // that, after 10 s, and the count below tells).
         const std::size_t shown = boxes.size();
         const QDeadlineTimer limit(10'000);
         QTimer poll;
         QObject::connect(&poll, &QTimer::timeout, form, [&] {
           if (boxes.size() <= shown && !limit.hasExpired()) return;
           poll.stop();
           form->close();
         });
         poll.start(5);
         form->SetOnClose([this] { application->Terminate(); });
         application->Run();
         Form1 = nullptr;
         form = nullptr;
       }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const std::size_t before = boxes.size();
    entry.enter();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, "List index out of bounds (7)");
    EXPECT_EQ(boxes.back().flags, 0x10u);
  }
}

// The end of the session (SIGTERM, SIGHUP) ends the loop as a close does,
// only while the loop runs: the signals' earlier handling is back after.
TEST_F(ApplicationTest, TheEndOfTheSessionEndsTheLoop) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    if (Form1 == nullptr) application->CreateForm(Form1);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      raise(signal);
    });
    // A watchdog: a signal that did not end the loop fails here instead of
    // hanging.
    bool watchdog = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
      watchdog = true;
      QCoreApplication::quit();
    });
    limit.start(5000);
    application->Run();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdog);
    EXPECT_EQ(application->MainForm(), nullptr);
    Form1 = nullptr;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  form = nullptr;
}

TEST(CommandLine, ReadsOneFileHelpVersionAndRefusesTheRest) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::optional<std::string> file;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::kRun, std::nullopt, ""},
      {{"notes.txt"}, Action::kRun, "notes.txt", ""},
      // Bytes stay as given: a name in code page 936, not UTF-8.
      {{"/tmp/\xB6\xC1.txt"}, Action::kRun, "/tmp/\xB6\xC1.txt", ""},
      {{""}, Action::kRun, "", ""},
      {{"-"}, Action::kRun, "-", ""},
      {{"--", "-x"}, Action::kRun, "-x", ""},
      {{"--", "--"}, Action::kRun, "--", ""},
      {{"-h"}, Action::kHelp, std::nullopt, ""},
      {{"--help", "--foo"}, Action::kHelp, std::nullopt, ""},
      {{"a.txt", "--version"}, Action::kVersion, std::nullopt, ""},
      {{"-v"}, Action::kVersion, std::nullopt, ""},
      {{"--foo"}, Action::kError, std::nullopt, "Reader: unknown option '--foo' (try --help)\n"},
      {{"--foo", "--help"},
       Action::kError,
       std::nullopt,
       "Reader: unknown option '--foo' (try --help)\n"},
      {{"--help=1"},
       Action::kError,
       std::nullopt,
       "Reader: unknown option '--help=1' (try --help)\n"},
      {{"a", "b"}, Action::kError, std::nullopt, "Reader: more than one file given (try --help)\n"},
      {{"--", "a", "-b"},
       Action::kError,
       std::nullopt,
       "Reader: more than one file given (try --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.error, c.error);
  }
  EXPECT_EQ(VersionText(), "Reader 1.0.0\n");
  EXPECT_EQ(std::string(kHelpText).rfind("Usage: Reader [FILE]\n", 0), 0u);
}

// The process's arguments as the kernel gives them: every byte kept, empty
// ones too, the program's name left out.
TEST(CommandLine, TheProcessArgumentsAreSplitAsBytes) {
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(platform::SplitCommandLine(std::string_view("Reader\0", 7)), Arguments{});
  EXPECT_EQ(platform::SplitCommandLine(std::string_view("Reader\0a b\0\0\xB6\xC1\0", 15)),
            (Arguments{"a b", "", "\xB6\xC1"}));
  EXPECT_EQ(platform::SplitCommandLine(std::string_view("Reader\0last", 11)), Arguments{"last"});
  EXPECT_EQ(platform::SplitCommandLine({}), Arguments{});
}

}  // namespace
}  // namespace reader::testing
