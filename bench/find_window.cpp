// reader-find-window [--idle MS | --shown] FILE NEEDLE [THREADS]: reads FILE through
// the real window, then looks for NEEDLE with the find box, as a user does
// (Ctrl+F, the text typed, 查找下一个), and measures how the window answers
// while the search runs: every 5 ms it asks the list to repaint and sends a
// key event, and notes how long each took to be handled. With --idle, the
// box is opened the same way but nothing is searched: the same samples are
// taken for MS milliseconds, for how the window answers with no search (the
// baseline on a machine that others load too). Prints
//
//   start_ms X         the click's own time, until the search runs
//   search_ms X        from the click until the search ended (with --idle:
//                      how long the samples were taken)
//   found N            the line found, -1 for none
//   samples N          repaints asked for during the search
//   paint_max_ms X     the longest wait for one of them
//   key_max_ms X       the longest wait for a key event to be handled
//   gap_max_ms X       the longest the user-interface thread was away
//   progress_shown B   whether the box showed its progress
//
// With --shown, Return is pressed in the find box instead, nothing else is
// asked of the window meanwhile, and the probe prints
//
//   shown_ms X         from Return until the window has painted what the
//                      search ended in: the list with the line found
//                      selected, or the first paint of the "not found" box
//                      (made and shown as for a user; then closed)
//   found N            the line found, -1 for none
//   paint_ms X         one repaint of the list afterwards, for the cost of a
//                      paint on this machine
//
// Runs on Qt's offscreen platform, so it needs no display.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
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

// Every 5 ms asks the list to repaint and posts a key event, and notes how
// long each waited to be handled and the longest gap between its own ticks.
// UI thread only, like everything the probe does.
class Sampler {
 public:
  Sampler(reader::TListBox* list, KeyTaker& keys) : list_(list), keys_(keys) {
    tick_.setInterval(5);
    QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_tick_ = Clock::now();
    tick_.start();
  }
  // Stops the samples; a repaint or a key asked for during the search and
  // not handled yet is waited for (up to a second) and counted too.
  void Stop() {
    tick_.stop();
    const auto stopped = Clock::now();
    while ((painted_before_ >= 0 || keys_.waiting) && Ms(Clock::now() - stopped) < 1000) {
      QCoreApplication::processEvents();
      const auto now = Clock::now();
      if (painted_before_ >= 0 && list_->PaintCount() > painted_before_) {
        paint_max = std::max(paint_max, Ms(now - asked_));
        painted_before_ = -1;
      }
    }
  }

  int samples = 0;
  double paint_max = 0, gap_max = 0;

 private:
  void Tick() {
    const auto now = Clock::now();
    gap_max = std::max(gap_max, Ms(now - last_tick_));
    last_tick_ = now;
    if (painted_before_ >= 0 && list_->PaintCount() > painted_before_) {
      paint_max = std::max(paint_max, Ms(now - asked_));
      painted_before_ = -1;
    }
    if (painted_before_ < 0) {
      painted_before_ = list_->PaintCount();
      asked_ = now;
      list_->viewport()->update();
      ++samples;
    }
    if (!keys_.waiting) {
      keys_.sent = Clock::now();
      keys_.waiting = true;
      QCoreApplication::postEvent(&keys_,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
    }
  }

  reader::TListBox* list_;
  KeyTaker& keys_;
  QTimer tick_;
  Clock::time_point last_tick_{}, asked_{};
  int painted_before_ = -1;
};

// Notes when the window has painted the end of a search: the first paint
// of the list once a line is selected, or of the note a search that found
// nothing shows, which it then closes. The time is taken once the paint is
// done (a zero timer runs after the paint's whole pass). UI thread only.
class EndPaint : public QObject {
 public:
  explicit EndPaint(reader::TListBox* list) : list_(list) {
    list_->viewport()->installEventFilter(this);
  }
  // The note's box, once shown: its first paint ends the wait.
  void Watch(QDialog& note) {
    note_ = &note;
    note.installEventFilter(this);
  }
  std::optional<Clock::time_point> at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || at || pending_) return false;
    const bool note_painted = note_ != nullptr && watched == note_;
    const bool selection_painted = watched == list_->viewport() && list_->Items().ItemIndex() >= 0;
    if (note_painted || selection_painted) {
      pending_ = true;
      QTimer::singleShot(0, this, [this, note_painted] {
        at = Clock::now();
        if (note_painted && note_ != nullptr) note_->reject();
      });
    }
    return false;
  }

 private:
  reader::TListBox* list_;
  QDialog* note_ = nullptr;
  bool pending_ = false;
};

// The --shown mode, once the file is shown.
int Shown(reader::TListBox* list, const QString& needle) {
  // From here on a note is a real box, made and painted as for a user.
  reader::platform::SetMessageBoxHook(nullptr);
  EndPaint end(list);
  reader::platform::SetTextBoxShownObserver([&](QDialog& note) { end.Watch(note); });
  double shown_ms = -1;
  reader::tools::FindBox::SetShownObserver([&](reader::tools::FindBox& box) {
    auto* text = box.findChild<QLineEdit*>("FindText");
    text->setText(needle);
    box.findChild<QCheckBox*>("MatchCase")->setChecked(true);
    // The box's own first paint is done before Return, as in the other mode.
    const auto shown = Clock::now();
    while (Ms(Clock::now() - shown) < 200) QCoreApplication::processEvents();
    const auto start = Clock::now();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(text, &enter);
    // Waits as the box's own loop does, asleep until an event comes: the
    // overload with a time limit would spin on this thread, taking a core
    // from the search. The timer ends a wait for an end that never comes.
    QTimer give_up;
    give_up.setSingleShot(true);
    give_up.start(30000);
    while (!end.at && give_up.isActive()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (end.at) shown_ms = Ms(*end.at - start);
    if (box.isVisible()) box.reject();
  });
  list->setFocus();
  for (QAction* action : list->actions()) {
    if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F)) action->trigger();
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const auto before = Clock::now();
  list->viewport()->repaint();
  const double paint_ms = Ms(Clock::now() - before);
  if (shown_ms < 0) {
    std::fputs("the end of the search was never painted\n", stderr);
    return 1;
  }
  std::printf("shown_ms %.2f\nfound %d\npaint_ms %.2f\n", shown_ms, list->Items().ItemIndex(),
              paint_ms);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int idle_ms = -1;
  bool shown_mode = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string option = argv[first];
    if (option == "--shown") {
      shown_mode = true;
    } else if (option == "--idle" && first + 1 < argc) {
      idle_ms = std::atoi(argv[++first]);
      if (idle_ms <= 0) first = argc;  // a usage error
    } else {
      break;
    }
  }
  if (argc - first < 2 || argc - first > 3 || (shown_mode && idle_ms > 0)) {
    std::fprintf(stderr, "usage: reader-find-window [--idle MS | --shown] FILE NEEDLE [THREADS]\n");
    return 2;
  }
  const std::string path = argv[first];
  const QString needle = QString::fromLocal8Bit(argv[first + 1]);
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
  if (argc - first == 3) {
    reader::tools::FindBox::SetSearchThreads(std::atoi(argv[first + 2]));
  }
  application.CreateForm(reader::Form1);
  reader::TForm1* form = reader::Form1;
  form->show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  form->Button1->click();
  if (load_failed) return 1;
  reader::TListBox* list = form->ListBox1;
  if (shown_mode) return Shown(list, needle);

  KeyTaker keys;
  Sampler sampler(list, keys);
  double search_ms = 0, start_ms = 0;
  bool progress_shown = false;
  reader::tools::FindBox::SetShownObserver([&](reader::tools::FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(needle);
    box.findChild<QCheckBox*>("MatchCase")->setChecked(true);
    auto* progress = box.findChild<QProgressBar*>("Progress");
    // The box's own first paint (its glyphs drawn for the first time) is
    // done before the search starts: only the search is measured.
    const auto shown = Clock::now();
    while (Ms(Clock::now() - shown) < 200) QCoreApplication::processEvents();
    const auto start = Clock::now();
    if (idle_ms > 0) {
      sampler.Start();
      while (Ms(Clock::now() - start) < idle_ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      }
    } else {
      box.findChild<QPushButton*>("FindNext")->click();
      start_ms = Ms(Clock::now() - start);
      sampler.Start();
      QTimer progress_check;
      QObject::connect(&progress_check, &QTimer::timeout,
                       [&] { progress_shown = progress_shown || progress->isVisible(); });
      progress_check.start(5);
      while (box.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    search_ms = Ms(Clock::now() - start);
    sampler.Stop();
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
      start_ms, search_ms, list->Items().ItemIndex(), sampler.samples, sampler.paint_max,
      keys.max_ms, sampler.gap_max, progress_shown ? 1 : 0);
  return 0;
}
