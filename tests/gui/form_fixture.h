// The real main window on the offscreen platform, built by the real
// application object, with the message box and the file dialog answered by
// the test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "MessageBox.h"
#include "ModalScope.h"
#include "TApplication.h"
#include "TOpenDialog.h"
#include "Unit1.h"
#include "decimal.h"

namespace reader::testing {

// "当前选择[" index "/" count "]" in code page 936.
inline std::string Position(int index, int count) {
  return "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1[" + DecimalText(index) + "/" + DecimalText(count) + "]";
}
// "成功读取" followed by the path.
inline std::string ReadSuccess(const std::string& path_text) {
  return "\xB3\xC9\xB9\xA6\xB6\xC1\xC8\xA1" + path_text;
}

// The file the program keeps its settings in. The tests' main block points
// XDG_CONFIG_HOME at a folder of their own.
inline std::filesystem::path SettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return std::filesystem::path(config != nullptr ? config : "") / "io.github.linereader" /
         "Reader.conf";
}

// Delivers every event posted so far, and those they post in turn: what a
// change asked for (a repaint, a deferred call) has happened once this
// returns.
inline void DeliverPending() {
  for (int round = 0; round < 10; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// A window built from a changed copy of the main window's definition. Every
// handler name binds to a handler that records it.
class DefinedForm : public platform::TForm {
 public:
  explicit DefinedForm(const platform::FormDefinition& definition) : TForm(nullptr) {
    LoadDefinition(definition, [this](std::string_view name) -> Handler {
      return [this, handler = std::string(name)](platform::TObject*) { ran.push_back(handler); };
    });
  }
  std::vector<std::string> ran;  // the handlers run, in turn
};

// The control named `name` in `definition`.
inline platform::ControlDefinition& ControlOf(platform::FormDefinition& definition,
                                              std::string_view name) {
  for (platform::ControlDefinition& control : definition.Controls) {
    if (control.Name == name) return control;
  }
  throw std::invalid_argument("no control " + std::string(name));
}

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned flags;
  bool main_window_takes_input;  // false while the box is modal for the whole program
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = std::make_unique<TApplication>();
    platform::SetMessageBoxHook(
        [this](std::string_view text, std::string_view caption, unsigned flags) {
          boxes.push_back({std::string(text), std::string(caption), flags,
                           Form1 != nullptr && !platform::ModalScope::RefusesInput(Form1)});
          return platform::kIdOk;
        });
    platform::TOpenDialog::SetAnswer(
        [this](const std::string& initial) -> std::optional<std::string> {
          offered.push_back(initial);
          if (answers.empty()) return std::nullopt;
          std::optional<std::string> answer = answers.front();
          answers.erase(answers.begin());
          return answer;
        });
    application->CreateForm(Form1);
    form = Form1;
  }

  void TearDown() override {
    platform::SetMessageBoxHook({});
    platform::TOpenDialog::SetAnswer({});
    platform::TOpenDialog::SetShownObserver({});
    application.reset();
    Form1 = nullptr;
  }

  void ShowAndActivate() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }

  static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

  std::unique_ptr<TApplication> application;
  TForm1* form = nullptr;
  std::vector<ShownBox> boxes;
  std::vector<std::optional<std::string>> answers;  // the dialog's answers, in turn
  std::vector<std::string> offered;                 // the initial names it was given
};

// The same with a folder of the test's own for the files it reads.
class FilesFormTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    char pattern[] = "/tmp/reader-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    chmod(dir.c_str(), 0755);  // other users may look in (tests that drop privileges)
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    FormTest::TearDown();
  }
  // Writes `bytes` to the file `name` in the folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  LineList& Items() { return form->ListBox1->Items(); }
  // A key pressed in the list, once the window is active again after a box
  // (activation comes back through the window system).
  void Key(int key, Qt::KeyboardModifiers held = Qt::NoModifier) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == form && form->ListBox1->hasFocus(); }, 5000))
        << "the window active, the list focused";
    QTest::keyClick(form->ListBox1, static_cast<Qt::Key>(key), held);
  }
  // Loads `bytes` as the file `name` through the read-file command, and puts
  // the focus in the list (where the tools' keys are tried); the file's path.
  std::string Load(const std::string& name, const std::string& bytes) {
    const std::string path = Write(name, bytes);
    answers.emplace_back(path);
    Click(form->Button1);
    form->ListBox1->setFocus();
    return path;
  }
  std::vector<std::string> ListLines() {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < Items().Count(); ++i) lines.emplace_back(Items().Strings(i));
    return lines;
  }

  std::string dir;
};

// For the body of a death test: the program's start, with each message box
// written to stderr as "[caption|flags]text" and answered OK. An error that
// leaves CreateForm ends the process as one leaving the main block would.
// The application object, to be kept while the test looks on.
template <typename Form>
std::unique_ptr<TApplication> CreateFormOrTerminate(Form*& form) {
  auto application = std::make_unique<TApplication>();
  platform::SetMessageBoxHook([](std::string_view text, std::string_view caption, unsigned flags) {
    std::fprintf(stderr, "[%.*s|%x]%.*s", static_cast<int>(caption.size()), caption.data(), flags,
                 static_cast<int>(text.size()), text.data());
    return platform::kIdOk;
  });
  application->Initialize();
  try {
    application->CreateForm(form);
  } catch (...) {
    // As when the error leaves the main block: nothing handles it.
    std::terminate();
  }
  return application;
}

}  // namespace reader::testing
