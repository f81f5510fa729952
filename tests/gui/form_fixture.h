// The real main window on the offscreen platform, built by the real
// application object, with the message box and the file dialog answered by
// the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageBox.h"
#include "TApplication.h"
#include "TOpenDialog.h"
#include "Unit1.h"

namespace reader::testing {

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned flags;
  bool main_window_enabled;
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = std::make_unique<TApplication>();
    platform::SetMessageBoxHook(
        [this](std::string_view text, std::string_view caption, unsigned flags) {
          boxes.push_back({std::string(text), std::string(caption), flags,
                           Form1 != nullptr && Form1->isEnabled()});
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

}  // namespace reader::testing
