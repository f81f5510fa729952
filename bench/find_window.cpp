// reader-find-window FILE NEEDLE [THREADS]: reads FILE through the real
// window, then looks for NEEDLE with the find box, as a user does (Ctrl+F,
// the text typed, 查找下一个), and measures how the window answers while the
// search runs: every 5 ms it asks the list to repaint and sends a key event,
// and notes how long each took to be handled. Prints
//
//   start_ms X         the click's own time, until the search runs
//   search_ms X        from the click until the search ended
//   found N            the line found, -1 for none
//   samples N          repaints asked for during the search
//   paint_max_ms X     the longest wait for one of them
//   key_max_ms X       the longest wait for a key event to be handled
//   gap_max_ms X       the longest the user-interface thread was away
//   progress_shown B   whether the box showed its progress
//
// Runs on Qt's offscreen platform, so it needs no display.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "FindBox.h"
#include "MessageBox.h"
#include "TApplication.h"
#include "TOpenDialog.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the key events the probe sends and notes how long each waited.
class KeyTaker : public QWidget {
 public:
  Clock::time_point sent{};
  bool waiting = false;
  double max_ms = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override {
    if (!waiting) return;
    max_ms = std::max(max_ms, Ms(Clock::now() - sent));
    waiting = false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: reader-find-window FILE NEEDLE [THREADS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const QString needle = QString::fromLocal8Bit(argv[2]);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);
  reader::TApplication application;
  bool load_failed = false;
  reader::platform::SetMessageBoxHook([&](std::string_view text, std::string_view, unsigned) {
    if (reader::Form1 == nullptr || reader::Form1->ListBox1->Items().Count() == 131) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
      load_failed = true;
    }
    return reader::platform::kIdOk;  // "not found" is answered
  });
  reader::platform::TOpenDialog::SetAnswer(
      [&](const std::string&) { return std::optional<std::string>(path); });
  if (argc == 4) reader::platform::FindBox::SetSearchThreads(std::atoi(argv[3]));
  application.CreateForm(reader::Form1);
  reader::TForm1* form = reader::Form1;
  form->show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  form->Button1->click();
  if (load_failed) return 1;
  reader::TListBox* list = form->ListBox1;

  KeyTaker keys;
  double search_ms = 0, start_ms = 0, paint_max = 0, gap_max = 0;
  int samples = 0;
  bool progress_shown = false;
  reader::platform::FindBox::SetShownObserver([&](reader::platform::FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(needle);
    box.findChild<QCheckBox*>("MatchCase")->setChecked(true);
    auto* progress = box.findChild<QProgressBar*>("Progress");
    // The box's own first paint (its glyphs drawn for the first time) is
    // done before the search starts: only the search is measured.
    const auto shown = Clock::now();
    while (Ms(Clock::now() - shown) < 200) QCoreApplication::processEvents();
    const auto start = Clock::now();
    box.findChild<QPushButton*>("FindNext")->click();
    start_ms = Ms(Clock::now() - start);
    auto last_tick = Clock::now();
    auto asked = Clock::now();
    int painted_before = -1;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      gap_max = std::max(gap_max, Ms(now - last_tick));
      last_tick = now;
      if (painted_before >= 0 && list->PaintCount() > painted_before) {
        paint_max = std::max(paint_max, Ms(now - asked));
        painted_before = -1;
      }
      if (painted_before < 0) {
        painted_before = list->PaintCount();
        asked = now;
        list->viewport()->update();
        ++samples;
      }
      if (!keys.waiting) {
        keys.sent = Clock::now();
        keys.waiting = true;
        QCoreApplication::postEvent(&keys,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
      }
      progress_shown = progress_shown || progress->isVisible();
    });
    tick.start();
    while (box.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    search_ms = Ms(Clock::now() - start);
    tick.stop();
    if (box.isVisible()) box.reject();
  });
  list->setFocus();
  // Ctrl+F, the list's shortcut; nothing is selected, so from the first line.
  for (QAction* action : list->actions()) {
    if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F)) action->trigger();
  }
  std::printf(
      "start_ms %.1f\nsearch_ms %.1f\nfound %d\nsamples %d\npaint_max_ms %.1f\nkey_max_ms %.1f\n"
      "gap_max_ms %.1f\nprogress_shown %d\n",
      start_ms, search_ms, list->Items().ItemIndex(), samples, paint_max, keys.max_ms, gap_max,
      progress_shown ? 1 : 0);
  return 0;
}
