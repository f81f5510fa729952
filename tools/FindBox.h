// The find box: 查找内容, 区分大小写, 向上 / 向下, 查找下一个 and 取消, modal for
// the whole program like the file dialog and placed by its rule.
//
// 查找下一个 encodes the text in the list's encoding and searches from the
// line after the selection (going up: before it; with nothing selected from
// the first line, or going up from the last) for the first line holding it.
// A line found is selected and shown with a few lines around it, and the box
// closes. When the search reached the end (going up: the start) without
// finding the text, a question says so and offers to go on from the other
// end; "not found" over the whole list and a text the encoding cannot
// represent are told in a message box, and the box stays. Texts the user
// typed are shown in these boxes as typed, in Unicode.
//
// The search runs on a thread of its own, which posts its end to the window's
// thread: the result shows as soon as the search ends. After about 0.2 s the
// box shows its progress, and Esc or 取消 stops the search, leaving the
// selection as it was and the focus in 查找内容. (The progress stays in the
// box, beside the query it is for, rather than in a progress dialog of its
// own, which would be a second box over the first.)
//
// With 正则表达式 checked the text is a regular expression, read by the
// characters of the list's encoding, and a line is found when it holds a
// match of it. A pattern the program refuses is told beside the field, in
// the box, where the progress would show, and the box waits for a better one.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QEventLoop;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace reader {
class SearchRun;
}  // namespace reader

namespace reader::platform {
class TListBox;
}  // namespace reader::platform

namespace reader::tools {

using platform::TListBox;

struct FindQuery {
  QString text;  // with `regex`, a regular expression (see regex_pcre2.h)
  bool match_case = false;
  bool down = true;
  bool regex = false;
};

class FindBox : public QDialog {
  Q_OBJECT

 public:
  // A box for `list`, showing `query` (the last search's text, case and
  // direction).
  FindBox(TListBox& list, const FindQuery& query);
  ~FindBox() override;

  // Shows the box and returns once it is closed.
  void Ask();
  // Searches at once for the query, without the box; the box shows only when
  // the search lasts long enough to show progress, and closes when it ends.
  // Until then the program's windows refuse input as under a box, and the
  // end of the session (ModalScope::CloseAll) stops the search.
  void Repeat();

  // The query of the last search started, found or not; none when no search
  // was started (the box was cancelled, or the text could not be encoded).
  const std::optional<FindQuery>& Searched() const noexcept { return searched_; }
  // Whether a search runs now.
  bool Searching() const noexcept { return run_ != nullptr; }
  // The share of the running search done, as the box shows it (0 to 1000).
  int ProgressShown() const;
  // What is wrong with the pattern last tried, as the box shows it; empty
  // when nothing is.
  QString PatternProblem() const;

  // How many lines a line found has at least above and below it, where the
  // list shows enough of them.
  static constexpr int kContextRows = 3;

  // Test seam: called with the box once it is shown.
  using Observer = std::function<void(FindBox& box)>;
  static void SetShownObserver(Observer observer);
  // Test seam: the number of threads a search uses (0: one per processor).
  static void SetSearchThreads(unsigned threads);

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The parts the constructor makes: the direction's group, the progress bar
  // (hidden until a search has run for a while) and the controls' signals.
  QGroupBox* MakeDirection(bool down);
  void MakeProgress();
  void Connect();
  FindQuery QueryShown() const;
  // Starts a search for `query` from the line after the selection (going up:
  // before it), or from the first line (the last) when `from_the_other_end`.
  // When it cannot start, the outcome is told at once (Searching() is then
  // false, unless the user chose to go on from the other end).
  void Start(const FindQuery& query, bool from_the_other_end = false);
  // The search posted its end: takes its result.
  void Ended();
  // Shows the progress of a long search, and the box of a long repeat.
  void ShowProgress();
  void Finish(std::int32_t result);
  // The text the boxes show for the needle.
  QString Quoted() const;
  void StopSearch();
  void ShowSearching(bool searching);
  void EndRepeat();

  TListBox& list_;
  QLineEdit* text_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  QCheckBox* regex_ = nullptr;
  QLabel* problem_ = nullptr;  // a refused pattern's message, over the progress bar's place
  QRadioButton* up_ = nullptr;
  QRadioButton* down_ = nullptr;
  QPushButton* find_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::optional<FindQuery> searched_;
  std::unique_ptr<SearchRun> run_;
  bool whole_list_ = false;  // the search covers every line, so none is left
  QTimer progress_timer_;
  QEventLoop* repeat_loop_ = nullptr;  // set while Repeat waits for its search
};

}  // namespace reader::tools
