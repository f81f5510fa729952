// The application object: the error display with the real message box, errors
// of every kind leaving a handler, and the start-up failure report.
#include <signal.h>

#include <QDeadlineTimer>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "Codec.h"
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
         EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.size() == shown + 1; }))
             << "one error box for the dropped file; " << boxes.size() - shown << " shown";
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

// Runs `action` once, as soon as `ready` holds; polled from the loop (and
// from any box's loop) every 10 ms.
void WhenReady(std::function<bool()> ready, std::function<void()> action) {
  auto* poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, action] {
    if (!ready()) return;
    poll->stop();
    poll->deleteLater();
    action();
  });
  poll->start(10);
}

template <typename Box>
bool Shown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<Box*>(window) != nullptr && window->isVisible()) return true;
  }
  return false;
}

bool AnyBoxShown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != Form1 && window->isVisible()) return true;
  }
  return false;
}

// One SIGTERM or SIGHUP ends the program whatever box is open: the real error
// box, the real file dialog, the dialog opened over the error box. Every box
// closes, the command under it ends, the loop ends and the shutdown runs, as
// after a close. A box opened while the boxes go returns at once.
TEST_F(ApplicationTest, TheEndOfTheSessionClosesEveryBoxAndEndsTheLoop) {
  platform::SetMessageBoxHook({});
  platform::TOpenDialog::SetAnswer({});
  struct Case {
    const char* what;
    int signal;
    std::function<void()> command;  // run by a click on 下一个; opens the boxes
    std::function<bool()> open;     // all its boxes are open
  };
  bool late_box_returned = false;
  const Case cases[] = {
      {"the error box", SIGTERM,
       [] { throw EFOpenError("Cannot open file \"/nonexistent\". No such file or directory"); },
       &Shown<QMessageBox>},
      {"the file dialog", SIGTERM, [] { Form1->Button1->click(); }, &Shown<QFileDialog>},
      {"the file dialog over the error box", SIGHUP,
       [&] {
         QTimer::singleShot(0, [&] {
           // Inside the error box's loop: the read-file command opens the
           // dialog over it.
           Form1->Button1->click();
           // Once the session has ended, a box does not wait for anyone.
           platform::ShowMessageBox(nullptr, "late", "late", platform::kMbOk);
           late_box_returned = true;
         });
         throw EListError("List index out of bounds (131)");
       },
       [] { return Shown<QMessageBox>() && Shown<QFileDialog>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (Form1 == nullptr) application->CreateForm(Form1);
    bool command_ended = false;
    Form1->Button2->SetOnClick([&](platform::TObject*) {
      struct Ended {
        bool& ended;
        ~Ended() { ended = true; }
      } ended{command_ended};
      c.command();
    });
    QTimer::singleShot(0, Form1, [] { Form1->Button2->click(); });
    bool signalled = false;
    WhenReady(c.open, [&] {
      signalled = true;
      raise(c.signal);
    });
    // A watchdog: a signal that did not end the program fails here instead
    // of hanging.
    bool watchdog = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
      watchdog = true;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
      }
      QCoreApplication::exit(0);
    });
    limit.start(10000);
    application->Run();
    Form1 = nullptr;
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(watchdog);
    EXPECT_TRUE(command_ended);
    EXPECT_EQ(application->MainForm(), nullptr);  // the shutdown ran
    EXPECT_FALSE(AnyBoxShown());
  }
  EXPECT_TRUE(late_box_returned);
  form = nullptr;
}

// Scopes nest as boxes over boxes do: a box opened over a box makes the first
// box refuse input too, and its end gives the first box its input back while
// the main window still refuses. CloseAll closes the boxes of every scope and
// leaves the windows that were there before the first.
TEST_F(ApplicationTest, ModalScopesNestAndCloseAllClosesOnlyTheirBoxes) {
  ShowAndActivate();
  // A box whose cancel does not close it.
  class Stubborn : public QDialog {
   public:
    void reject() override { ++rejected; }
    int rejected = 0;
  };
  QDialog first;
  Stubborn second;
  QWidget third;  // any window shown under a scope, a menu say
  {
    platform::ModalScope outer;
    first.show();
    EXPECT_TRUE(platform::ModalScope::RefusesInput(form));
    EXPECT_FALSE(platform::ModalScope::RefusesInput(&first));
    {
      platform::ModalScope inner;
      second.show();
      third.show();
      EXPECT_TRUE(platform::ModalScope::RefusesInput(form));
      EXPECT_TRUE(platform::ModalScope::RefusesInput(&first));
      EXPECT_FALSE(platform::ModalScope::RefusesInput(&second));
    }
    EXPECT_TRUE(platform::ModalScope::RefusesInput(form));
    EXPECT_FALSE(platform::ModalScope::RefusesInput(&first));
    {
      platform::ModalScope inner;
      platform::ModalScope::CloseAll();
    }
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(first.result(), QDialog::Rejected);
    EXPECT_EQ(second.rejected, 1);
    EXPECT_FALSE(second.isVisible());
    EXPECT_FALSE(third.isVisible());
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_FALSE(platform::ModalScope::RefusesInput(form));
  // With no scope, nothing is a box: every window stays.
  first.show();
  platform::ModalScope::CloseAll();
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(form->isVisible());
}

// A file opener set before the main window exists serves the window's drops.
TEST(FileOpener, SetBeforeTheFormServesItsDrops) {
  TApplication application;
  std::vector<std::string> opened;
  application.SetFileOpener([&](const std::string& path) { opened.push_back(path); });
  application.CreateForm(Form1);
  Form1->show();
  QMimeData one_file;
  one_file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
  EXPECT_TRUE(Drop(Form1, one_file));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); })) << "the dropped file opened";
  EXPECT_EQ(opened, std::vector<std::string>{"/tmp/dropped.txt"});
  Form1 = nullptr;
}

using StartupFileTest = FilesFormTest;

// A relative FILE is read as the dialog's choice is: the status line and the
// next dialog have its full path, made from the current folder by the letters
// alone (a link is not followed, ".." takes the folder before it).
TEST_F(StartupFileTest, ARelativePathIsShownInFull) {
  std::filesystem::create_directory(dir + "/sub");
  std::filesystem::create_directory_symlink("/", dir + "/root");
  Write("three.txt", "one\ntwo\nthree\n");
  struct BackToTheFolder {
    std::filesystem::path folder = std::filesystem::current_path();
    ~BackToTheFolder() { std::filesystem::current_path(folder); }
  } back;
  std::filesystem::current_path(dir);
  // The folder as the system names it now.
  const std::string here = std::filesystem::current_path().string();
  const std::string three = here + "/three.txt";
  struct Case {
    std::string given;
    std::string full;
    std::string box;  // the error box's text, if any
  };
  const Case cases[] = {
      {"three.txt", three, ""},
      {"./sub/../three.txt", three, ""},
      {"sub//.././three.txt", three, ""},
      {"root/../missing.txt", here + "/missing.txt",
       "Cannot open file \"" + here + "/missing.txt\". No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    if (Form1 == nullptr) application->CreateForm(Form1);
    form = Form1;
    boxes.clear();
    application->SetFileOpener(&ReadFileInMainWindow);
    application->SetStartupFile(c.given);
    std::string seen_status;
    std::string seen_name;
    QTimer::singleShot(50, form, [&] {
      seen_status = form->StatusBar1->SimpleText();
      seen_name = form->OpenDialog1->FileName();
      form->close();
    });
    application->Run();
    Form1 = nullptr;
    EXPECT_EQ(seen_name, c.full);
    if (c.box.empty()) {
      EXPECT_EQ(seen_status, ReadSuccess(c.full));
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(seen_status, "");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
    }
  }
  form = nullptr;
}

// --help and --version end with status 1 when their text cannot be written
// (standard output on a full disk); errors keep their own status.
TEST(CommandLine, AnUnwrittenTextIsNoSuccess) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(WriteForExit(full, kHelpText, 0), 1);
  std::clearerr(full);
  EXPECT_EQ(WriteForExit(full, "Reader: more than one file given\n", kUsageExitStatus),
            kUsageExitStatus);
  std::fclose(full);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WriteForExit(file, kHelpText, 0), 0);
  std::rewind(file);
  std::string read(std::strlen(kHelpText) + 1, '\0');
  read.resize(std::fread(read.data(), 1, read.size(), file));
  EXPECT_EQ(read, kHelpText);
  std::fclose(file);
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

// --encoding names the encoding the list starts in for this run; a name the
// program does not know is a usage error, like an unknown option.
TEST(CommandLine, TheEncodingOptionTakesAKnownNameOrIsAUsageError) {
  using Action = CommandLine::Action;
  using platform::EncodingId;
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::optional<EncodingId> encoding;
    std::optional<std::string> file;
    std::string error;
  };
  const std::string unknown = "': use gbk, gb18030, utf-8 or big5 (try --help)\n";
  const Case cases[] = {
      {{"--encoding=utf-8", "a.txt"}, Action::kRun, EncodingId::kUtf8, "a.txt", ""},
      {{"a.txt", "--encoding=GB18030"}, Action::kRun, EncodingId::kGb18030, "a.txt", ""},
      {{"--encoding", "big5"}, Action::kRun, EncodingId::kBig5, std::nullopt, ""},
      {{"--encoding=utf8"}, Action::kRun, EncodingId::kUtf8, std::nullopt, ""},
      {{"--encoding=cp936", "--encoding=gbk"}, Action::kRun, EncodingId::kGbk, std::nullopt, ""},
      {{"--", "--encoding=utf-8"}, Action::kRun, std::nullopt, "--encoding=utf-8", ""},
      {{"a.txt"}, Action::kRun, std::nullopt, "a.txt", ""},
      {{"--encoding=latin1", "a.txt"},
       Action::kError,
       std::nullopt,
       std::nullopt,
       "Reader: unknown encoding 'latin1" + unknown},
      {{"--encoding="},
       Action::kError,
       std::nullopt,
       std::nullopt,
       "Reader: unknown encoding '" + unknown},
      {{"--encoding"},
       Action::kError,
       std::nullopt,
       std::nullopt,
       "Reader: option '--encoding' needs an encoding (try --help)\n"},
      {{"--encodings=utf-8"},
       Action::kError,
       std::nullopt,
       std::nullopt,
       "Reader: unknown option '--encodings=utf-8' (try --help)\n"},
      {{"--encoding=nope", "--help"},
       Action::kError,
       std::nullopt,
       std::nullopt,
       "Reader: unknown encoding 'nope" + unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.encoding, c.encoding);
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.error, c.error);
  }
  // The help names the option, and says it is not remembered.
  const std::string help = kHelpText;
  EXPECT_NE(help.find("  --encoding=KEY Show FILE in the encoding KEY"), std::string::npos);
  EXPECT_NE(help.find("For this run only"), std::string::npos);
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

// What the command line gave is echoed to standard error with its control
// characters escaped, so that no value can set the terminal's title or move
// its cursor.
TEST(CommandLine, ValuesEchoedToStandardErrorHaveTheirControlsEscaped) {
  struct Case {
    std::string argument;
    std::string shown;
  };
  const Case cases[] = {
      {"--encoding=\x1B]0;x\a", "'\\e]0;x\\x07'"},
      {"--x\x7F\n\t", "'--x\\x7f\\x0a\\x09'"},
      {"--\xC2\x9B"
       "31m",
       "'--\\u009b31m'"},                          // a C1 control in UTF-8
      {"--\xE4\xB8\xAD\\", "'--\xE4\xB8\xAD\\'"},  // text and backslashes stay
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine({c.argument});
    ASSERT_EQ(line.action, CommandLine::Action::kError) << c.argument;
    EXPECT_NE(line.error.find(c.shown), std::string::npos) << line.error;
    const std::string_view body(line.error.data(), line.error.size() - 1);  // its newline
    EXPECT_EQ(body.find_first_of(std::string_view("\x00\x01\x07\x0A\x1B\x7F", 6)),
              std::string_view::npos)
        << line.error;
  }
}

#ifdef READER_BINARY
// Qt's messages while its application is made are held back and handed on
// once it stands: a style that does not exist is still reported.
TEST(Start, QtsMessagesFromTheStartAreHandedOn) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("nosuch"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(READER_BINARY), {});
  ASSERT_TRUE(program.waitForStarted(10'000)) << "the program started";
  QByteArray said;
  const bool warned = QTest::qWaitFor(
      [&] {
        program.waitForReadyRead(50);
        said += program.readAllStandardError();
        return said.contains("invalid style override 'nosuch'") ||
               program.state() == QProcess::NotRunning;
      },
      30'000);
  program.terminate();  // the end of the session
  EXPECT_TRUE(program.waitForFinished(30'000)) << "the program ended";
  said += program.readAllStandardError();
  EXPECT_TRUE(warned && said.contains("invalid style override 'nosuch'")) << said.toStdString();
  EXPECT_EQ(program.exitCode(), 0);
}
#endif

}  // namespace
}  // namespace reader::testing
