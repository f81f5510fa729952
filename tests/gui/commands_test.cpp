// Next, Previous and Read file, run by clicking the real buttons.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BoxPlacement.h"
#include "Codec.h"
#include "CommandLine.h"
#include "ModalScope.h"
#include "Settings.h"
#include "Translations.h"
#include "child_process.h"
#include "decimal.h"
#include "drag_drop.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

using CommandsTest = FilesFormTest;

TEST_F(CommandsTest, NextAndPreviousStepWithinTheBounds) {
  struct Case {
    const char* before;
    int lines;
    int selected;  // -1: none
    bool next;     // else Previous
    int after;     // selection afterwards
    bool status_set;
  };
  const Case cases[] = {
      {"empty list, Next", 0, -1, true, -1, false},
      {"empty list, Previous", 0, -1, false, -1, false},
      {"nothing selected, Next", 131, -1, true, 0, true},
      {"nothing selected, Previous", 131, -1, false, -1, false},
      {"first line, Previous: no wrap", 131, 0, false, 0, false},
      {"first line, Next", 131, 0, true, 1, true},
      {"last line, Next: no wrap", 131, 130, true, 130, false},
      {"last line, Previous", 131, 130, false, 129, true},
      {"one line, nothing selected, Next", 1, -1, true, 0, true},
      {"one line selected, Next", 1, 0, true, 0, false},
      {"one line selected, Previous", 1, 0, false, 0, false},
      {"user picked line 50, Next", 131, 50, true, 51, true},
      {"user picked line 50, Previous", 131, 50, false, 49, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Items().ReplaceAll(Numbered(c.lines));
    if (c.selected >= 0) Items().SetItemIndex(c.selected);
    const std::string earlier = "earlier text";
    form->StatusBar1->SetSimpleText(earlier);
    Click(c.next ? form->Button2 : form->Button3);
    EXPECT_EQ(Items().ItemIndex(), c.after);
    EXPECT_EQ(Items().Count(), c.lines);
    EXPECT_EQ(form->StatusBar1->SimpleText(), c.status_set ? Position(c.after, c.lines) : earlier);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandsTest, RepeatedNextWalksToTheLastLineAndStops) {
  ShowAndActivate();
  TListBox* list = form->ListBox1;
  for (int i = 0; i < 131; ++i) {
    Click(form->Button2);
    ASSERT_EQ(Items().ItemIndex(), i);
    ASSERT_EQ(form->StatusBar1->SimpleText(), Position(i, 131));
    // The stepped-to line is always in view.
    const int visible = list->viewport()->height() / list->ItemHeight();
    ASSERT_GE(i, list->TopIndex());
    ASSERT_LT(i, list->TopIndex() + visible);
  }
  Click(form->Button2);
  EXPECT_EQ(Items().ItemIndex(), 130);
  EXPECT_EQ(form->StatusBar1->SimpleText(), Position(130, 131));
  // The exact bytes of the last position text.
  EXPECT_EQ(form->StatusBar1->SimpleText(),
            "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1\x5B"
            "130/131]");
}

TEST_F(CommandsTest, CancelChangesNothing) {
  Click(form->Button1);
  EXPECT_EQ(offered, (std::vector<std::string>{""}));
  EXPECT_EQ(Items().Count(), 131);
  EXPECT_EQ(Items().ItemIndex(), -1);
  EXPECT_EQ(form->StatusBar1->SimpleText(), "");
  EXPECT_EQ(form->OpenDialog1->FileName(), "");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandsTest, ReadingAFileReplacesTheLinesAndReportsThePath) {
  const std::string three = Write("three.txt", "one\r\ntwo\nthree");
  Items().SetItemIndex(40);
  answers = {three};
  Click(form->Button1);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Items().ItemIndex(), -1);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(three));
  EXPECT_EQ(form->OpenDialog1->FileName(), three);

  // The next dialog offers the path again; cancelling it keeps everything.
  Click(form->Button1);
  EXPECT_EQ(offered.back(), three);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(three));
  EXPECT_EQ(Items().Count(), 3);

  // Then Next shows the position in the new lines; Previous right after a
  // read does nothing.
  const std::string ten = Write("ten.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  answers = {ten};
  Click(form->Button1);
  Click(form->Button3);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(ten));
  Click(form->Button2);
  EXPECT_EQ(form->StatusBar1->SimpleText(), Position(0, 10));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandsTest, AnEmptyFileEmptiesTheList) {
  const std::string empty = Write("empty.txt", "");
  answers = {empty};
  Click(form->Button1);
  EXPECT_EQ(Items().Count(), 0);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(empty));
  Click(form->Button2);  // nothing to step to
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(empty));
}

TEST_F(CommandsTest, AMissingFileShowsTheOpenErrorAndKeepsEverything) {
  ShowAndActivate();
  Items().SetItemIndex(7);
  form->StatusBar1->SetSimpleText("before");
  const std::string missing = dir + "/missing.txt";
  answers = {missing};
  Click(form->Button1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open file \"" + missing + "\". No such file or directory.");
  EXPECT_EQ(boxes[0].caption, application->Title());
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_FALSE(boxes[0].main_window_takes_input);  // modal for the whole program
  EXPECT_FALSE(platform::ModalScope::RefusesInput(form));
  EXPECT_EQ(Items().Count(), 131);
  EXPECT_EQ(Items().ItemIndex(), 7);
  EXPECT_EQ(form->StatusBar1->SimpleText(), "before");
  EXPECT_EQ(form->OpenDialog1->FileName(), missing);
  Click(form->Button1);
  EXPECT_EQ(offered.back(), missing);
}

TEST_F(CommandsTest, AFileOpenForWritingElsewhereCannotBeRead) {
  const std::string held = Write("held.txt", "a\nb\n");
  ChildProcess writer([&](const Link& test) {
    const int fd = open(held.c_str(), O_WRONLY);
    test.Send(fd >= 0 ? "y" : "n");
    // Holds the file until the test lets go.
    test.Receive();
    return 0;
  });
  ASSERT_EQ(writer.Talk().Receive(), 'y');
  answers = {held};
  Click(form->Button1);
  writer.Finish();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("Cannot open file \"" + held + "\". ", 0), 0u) << boxes[0].text;
  EXPECT_EQ(Items().Count(), 131);
  EXPECT_EQ(form->StatusBar1->SimpleText(), "");
  // Once the writer is gone the same file reads.
  answers = {held};
  Click(form->Button1);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CommandsTest, ALoadRepaintsTheListOnce) {
  ShowAndActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->PaintCount() >= 1; }))
      << "the shown list painted";
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "row " + std::to_string(i) + "\n";
  Click(form->Button1);  // cancelled: the focus is now on the button
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form->Button1; }))
      << "the focus on the button after the cancelled dialog";
  DeliverPending();
  answers = {Write("many.txt", many)};
  const int before = form->ListBox1->PaintCount();
  Click(form->Button1);
  EXPECT_EQ(Items().Count(), 5000);
  // A load that never repaints fails here, before the count below is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->PaintCount() > before; }))
      << "the list repainted after the load";
  DeliverPending();
  EXPECT_EQ(form->ListBox1->PaintCount(), before + 1);
}

// The widget in the first column of the grid row that holds `widget`.
QWidget* WidgetBeside(QWidget* widget) {
  auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
  if (grid == nullptr) return nullptr;
  const int index = grid->indexOf(widget);
  if (index < 0) return nullptr;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  QLayoutItem* first = grid->itemAtPosition(row, 0);
  return first != nullptr && first->widget() != widget ? first->widget() : nullptr;
}

// The dialog's line for the file name: its one visible line edit.
QLineEdit* FileNameEdit(QFileDialog& dialog) {
  for (auto* edit : dialog.findChildren<QLineEdit*>()) {
    if (edit->isVisible()) return edit;
  }
  return nullptr;
}

// Presses the dialog's Open button.
void ClickOpen(QFileDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->isEnabled());
  open->click();
}

// The real file dialog: its settings, its place, and a typed name accepted.
TEST_F(CommandsTest, TheRealDialogIsPlacedAndAcceptsATypedName) {
  ShowAndActivate();
  platform::TOpenDialog::SetAnswer({});
  const std::string file = Write("typed.txt", "typed\n");
  bool seen = false;
  platform::TOpenDialog::SetShownObserver([&](QFileDialog& dialog) {
    QTimer::singleShot(10000, &dialog, &QDialog::reject);  // never hang the run
    seen = true;
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(platform::ModalScope::RefusesInput(form));  // every other window refuses input
    EXPECT_TRUE(form->isEnabled());                         // but keeps its look
    EXPECT_EQ(dialog.windowTitle(), QFileDialog().windowTitle());  // the standard title
    const QRect monitor = form->screen()->geometry();
    const QRect frame = dialog.frameGeometry();
    EXPECT_EQ(frame.left(), monitor.left() + (monitor.width() - frame.width()) / 2);
    EXPECT_EQ(frame.top(), monitor.top() + (monitor.height() - frame.height()) / 3);
    // No choice of file types is offered: every file is listed. The choice
    // is the combo box of the name filters, with the label on its row.
    int type_choices = 0;
    for (auto* combo : dialog.findChildren<QComboBox*>()) {
      QStringList items;
      for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
      if (items != dialog.nameFilters()) continue;
      ++type_choices;
      EXPECT_FALSE(combo->isVisible());
      QWidget* beside = WidgetBeside(combo);
      ASSERT_NE(beside, nullptr);
      EXPECT_FALSE(beside->isVisible());
    }
    EXPECT_EQ(type_choices, 1);
    QLineEdit* name = FileNameEdit(dialog);
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(file));
    ClickOpen(dialog);
  });
  Click(form->Button1);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(platform::ModalScope::RefusesInput(form));
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"typed"}));
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(file));

  // A name that does not exist is accepted too, and then fails to open.
  const std::string missing = dir + "/not there.txt";
  platform::TOpenDialog::SetShownObserver([&](QFileDialog& dialog) {
    QTimer::singleShot(10000, &dialog, &QDialog::reject);
    EXPECT_EQ(dialog.selectedFiles().value(0).toStdString(), file);  // the last path offered
    dialog.selectFile(QString::fromStdString(missing));
    ClickOpen(dialog);
  });
  Click(form->Button1);
  EXPECT_EQ(form->OpenDialog1->FileName(), missing);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open file \"" + missing + "\". No such file or directory.");
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"typed"}));

  // Cancel.
  platform::TOpenDialog::SetShownObserver([](QFileDialog& dialog) { dialog.reject(); });
  Click(form->Button1);
  EXPECT_EQ(form->OpenDialog1->FileName(), missing);
}

// The first dialog of a run opens in the folder of the file confirmed last in
// an earlier run; with nothing stored, where it always did, and only a
// confirmation writes the setting.
TEST_F(CommandsTest, TheFirstDialogOfARunOpensInTheLastConfirmedFilesFolder) {
  std::filesystem::remove(SettingsFile());
  ShowAndActivate();
  platform::TOpenDialog::SetAnswer({});
  const std::string file = Write("first.txt", "first\n");
  QString started;
  const auto look_and_cancel = [&](QFileDialog& dialog) {
    started = dialog.directory().absolutePath();
    dialog.reject();
  };
  // Where Qt's dialog opens by itself (the current folder, or the last one
  // this process visited).
  const auto qt_start = [] { return QFileDialog().directory().absolutePath(); };
  platform::TOpenDialog::SetShownObserver(look_and_cancel);
  Click(form->Button1);
  EXPECT_EQ(started, qt_start());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

  platform::TOpenDialog::SetShownObserver([&](QFileDialog& dialog) {
    QTimer::singleShot(10000, &dialog, &QDialog::reject);  // never hang the run
    QLineEdit* name = FileNameEdit(dialog);
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(file));
    ClickOpen(dialog);
  });
  Click(form->Button1);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(tools::settings::LastFolder(), dir);

  // The next start: a new main window. (Qt's dialog remembers the folder it
  // last visited in this process, which is `dir`; the stored one here is
  // another, as a later run would find it.)
  const std::string sub = dir + "/sub";
  std::filesystem::create_directory(sub);
  tools::settings::StoreFolderOf(sub + "/other.txt");
  application.reset();
  application = std::make_unique<TApplication>();
  application->CreateForm(Form1);
  form = Form1;
  ShowAndActivate();
  started.clear();
  platform::TOpenDialog::SetShownObserver(look_and_cancel);
  Click(form->Button1);
  EXPECT_EQ(started, QString::fromStdString(sub));
  EXPECT_EQ(ListLines().size(), 131u);

  // A folder that is gone: the dialog opens where it always did.
  std::filesystem::remove_all(sub);
  application.reset();
  application = std::make_unique<TApplication>();
  application->CreateForm(Form1);
  form = Form1;
  ShowAndActivate();
  Click(form->Button1);
  EXPECT_EQ(started, qt_start());
  EXPECT_TRUE(boxes.empty());
  std::filesystem::remove(SettingsFile());
}

TEST(DialogPlacement, CentresAndPutsTheTopAtAThirdTruncatingTowardZero) {
  EXPECT_EQ(platform::BoxPlacement({0, 0, 1024, 768}, {600, 400}), QPoint(212, 122));
  EXPECT_EQ(platform::BoxPlacement({1920, 0, 1280, 1024}, {501, 401}), QPoint(2309, 207));
  // A dialog larger than the monitor: negative halves truncate toward zero.
  EXPECT_EQ(platform::BoxPlacement({0, 0, 800, 600}, {803, 605}), QPoint(-1, -1));
}

// A file named on the command line is read once the window is shown, through
// the read-file command: its lines or its error box, its status text, and
// FileName takes the path.
TEST_F(CommandsTest, AFileGivenAtStartIsReadByTheReadFileCommand) {
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> lines;  // empty: the built-in lines stay
    std::string box;                 // the error box's text, if any
  };
  const std::string three = Write("three.txt", "one\ntwo\nthree\n");
  // A name that is not UTF-8: code page 936 bytes, opened as they are.
  const std::string gbk = Write("\xB6\xC1.txt", "x\n");
  const std::string missing = dir + "/missing.txt";
  const Case cases[] = {
      {"a file", three, {"one", "two", "three"}, ""},
      {"a name in code page 936", gbk, {"x"}, ""},
      {"a missing file",
       missing,
       {},
       "Cannot open file \"" + missing + "\". No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (Form1 == nullptr) application->CreateForm(Form1);
    form = Form1;
    boxes.clear();
    application->SetFileOpener(&ReadFileInMainWindow);
    application->SetStartupFile(c.path);
    std::vector<std::string> seen_lines;
    std::string seen_status;
    std::string seen_name;
    bool shown_when_read = false;
    QTimer::singleShot(50, form, [&] {
      shown_when_read = form->isVisible();
      seen_lines = ListLines();
      seen_status = form->StatusBar1->SimpleText();
      seen_name = form->OpenDialog1->FileName();
      form->close();
    });
    application->Run();
    Form1 = nullptr;
    EXPECT_TRUE(shown_when_read);
    EXPECT_EQ(seen_name, c.path);
    EXPECT_TRUE(offered.empty());  // no dialog was shown
    if (c.box.empty()) {
      EXPECT_EQ(seen_lines, c.lines);
      EXPECT_EQ(seen_status, ReadSuccess(codec::FromNativePath(c.path)));
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(seen_lines.size(), 131u);  // the built-in lines, under the box
      EXPECT_EQ(seen_status, "");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_FALSE(boxes[0].main_window_takes_input);
    }
  }
  form = nullptr;
}

// One local file dropped on the window is read as the read-file command
// reads it; several files, other URLs and plain text are refused already when
// the drag enters (the cursor shows no drop).
TEST_F(CommandsTest, OneDroppedLocalFileIsReadAndEverythingElseRefused) {
  ShowAndActivate();
  application->SetFileOpener(&ReadFileInMainWindow);
  const std::string three = Write("three.txt", "a\nb\nc\n");
  const std::string gbk = Write("\xB6\xC1.txt", "g\n");
  struct Case {
    const char* what;
    QList<QUrl> urls;
    QString text;
    std::string read;  // the path read, none when refused
  };
  const QUrl local = QUrl::fromLocalFile(QString::fromStdString(three));
  const Case cases[] = {
      {"one local file", {local}, {}, three},
      {"a name that is not UTF-8",
       {QUrl::fromEncoded("file://" + QByteArray::fromStdString(dir).toPercentEncoding("/") +
                          "/%B6%C1.txt")},
       {},
       gbk},
      {"two files", {local, local}, {}, ""},
      {"a web address", {QUrl(QStringLiteral("https://example.org/notes.txt"))}, {}, ""},
      {"a file on another host", {QUrl(QStringLiteral("file://elsewhere/tmp/notes.txt"))}, {}, ""},
      {"plain text", {}, QStringLiteral("/tmp/notes.txt"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items().ReplaceAll({"before"});
    form->StatusBar1->SetSimpleText("earlier");
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (!c.text.isEmpty()) data.setText(c.text);
    const bool taken = Drop(form, data);
    EXPECT_EQ(taken, !c.read.empty());
    if (c.read.empty()) {
      DeliverPending();  // a read the drop had wrongly left for the loop would be done now
      EXPECT_EQ(ListLines(), std::vector<std::string>{"before"});
      EXPECT_EQ(form->StatusBar1->SimpleText(), "earlier");
    } else {
      // The file is read from the loop, once the drop is finished with.
      const std::string read = ReadSuccess(codec::FromNativePath(c.read));
      EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusBar1->SimpleText() == read; }))
          << "the status line to tell the dropped file was read; it shows \""
          << form->StatusBar1->SimpleText() << '"';
      EXPECT_EQ(form->OpenDialog1->FileName(), c.read);
    }
  }
  EXPECT_TRUE(offered.empty());  // no dialog was shown
  EXPECT_TRUE(boxes.empty());

  // While a box is open, the window takes no drop at all.
  QMimeData data;
  data.setUrls({local});
  platform::ModalScope modal;
  EXPECT_FALSE(Drop(form, data));
}

// Under the Chinese locale the toolkit's own texts follow it: the dialog's
// accept button and the box's button; the program's texts stay as they are.
TEST_F(CommandsTest, TheToolkitsTextsFollowTheChineseLocale) {
  ShowAndActivate();
  ASSERT_TRUE(platform::LoadQtTranslations(QLocale(QLocale::Chinese, QLocale::China)))
      << "qtbase_zh_CN.qm not found (package qt6-translations-l10n)";
  const auto chinese = [](const QString& text) {
    for (const QChar c : text) {
      if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
  };
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok);
  const QString ok = box.button(QMessageBox::Ok)->text();
  EXPECT_TRUE(chinese(ok)) << ok.toStdString();

  platform::TOpenDialog::SetAnswer({});
  QString accept;
  platform::TOpenDialog::SetShownObserver([&](QFileDialog& dialog) {
    QTimer::singleShot(10000, &dialog, &QDialog::reject);  // never hang the run
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
      if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) accept = open->text();
    }
    dialog.reject();
  });
  Click(form->Button1);
  EXPECT_TRUE(chinese(accept)) << accept.toStdString();
  EXPECT_EQ(form->Button1->Caption(), "\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE");  // 读取文件

  platform::LoadQtTranslations(QLocale::c());
  QMessageBox english;
  english.setStandardButtons(QMessageBox::Ok);
  EXPECT_FALSE(chinese(english.button(QMessageBox::Ok)->text()));
}

}  // namespace
}  // namespace reader::testing
