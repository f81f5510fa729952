// The find box: 查找内容, 区分大小写, 向上 / 向下, 查找下一个 and 取消, modal for
// the whole program like the file dialog and placed by its rule.
//
// 查找下一个 encodes the text in the list's encoding and searches from the
// line after the selection (going up: before it; with nothing selected from
// the first line, or going up from the last) for the first line holding it.
// A line found is selected and scrolled into view, and the box closes; "not
// found" and a text the encoding cannot represent are told in a message box,
// and the box stays. The search runs on a thread of its own: after about
// 0.2 s the box shows its progress, and Esc or 取消 stops it, leaving the
// selection as it was.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QEventLoop;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace reader::platform {

class SearchRun;
class TListBox;

struct FindQuery {
  QString text;
  bool match_case = false;
  bool down = true;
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
  void Repeat();

  // The query of the last search started, found or not; none when no search
  // was started (the box was cancelled, or the text could not be encoded).
  const std::optional<FindQuery>& Searched() const noexcept { return searched_; }
  // Whether a search runs now.
  bool Searching() const noexcept { return run_ != nullptr; }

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
  FindQuery QueryShown() const;
  // Starts a search for `query`; false when none started (the message was
  // shown, or the search ended at once).
  bool Start(const FindQuery& query);
  void Poll();
  void Finish(std::int32_t result);
  void StopSearch();
  void ShowSearching(bool searching);
  void EndRepeat();

  TListBox& list_;
  QLineEdit* text_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  QRadioButton* up_ = nullptr;
  QRadioButton* down_ = nullptr;
  QPushButton* find_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::optional<FindQuery> searched_;
  std::unique_ptr<SearchRun> run_;
  QElapsedTimer started_;
  QTimer poll_;
  QEventLoop* repeat_loop_ = nullptr;  // set while Repeat waits for its search
};

}  // namespace reader::platform
