// reader-window-load FILE: reads FILE through the real window, the way a
// user does (Read file, the dialog answered with FILE), and prints the
// milliseconds from the click until the list has painted the new lines:
//
//   lines N
//   load_ms X
//
// Runs on Qt's offscreen platform, so it needs no display.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "MessageBox.h"
#include "TApplication.h"
#include "TOpenDialog.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader-window-load FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);
  reader::TApplication application;
  reader::platform::SetMessageBoxHook([](std::string_view text, std::string_view, unsigned) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(1);
    return 0;
  });
  reader::platform::TOpenDialog::SetAnswer(
      [&](const std::string&) { return std::optional<std::string>(path); });
  application.CreateForm(reader::Form1);
  reader::TForm1* form = reader::Form1;
  form->show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  const int painted = form->ListBox1->PaintCount();
  const auto start = std::chrono::steady_clock::now();
  form->Button1->click();
  while (form->ListBox1->PaintCount() == painted) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("lines %d\nload_ms %.1f\n", form->ListBox1->Items().Count(), took.count());
  return 0;
}
