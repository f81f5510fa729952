#include "FindBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>
#include <string_view>

#include "BoxPlacement.h"
#include "Codec.h"
#include "Encoding.h"
#include "Guard.h"
#include "ModalScope.h"
#include "Notes.h"
#include "PatternMessage.h"
#include "ProgramText.h"
#include "TListBox.h"
#include "regex_pcre2.h"
#include "search_run.h"

namespace reader::tools {

using platform::Encode;
using platform::EncodingId;
using platform::Guarded;
using platform::Info;
using platform::ModalScope;
using platform::PlaceBox;
using platform::ProgramBytes;
using platform::ProgramText;
using platform::RunBox;
using platform::TitleText;

namespace {

// A search that lasts longer than this shows its progress.
constexpr int kProgressAfterMs = 200;
// How often a progress shown is brought up to date.
constexpr int kProgressEveryMs = 100;
constexpr int kProgressSteps = 1000;

FindBox::Observer& ShownSeam() {
  static FindBox::Observer observer;
  return observer;
}

unsigned& ThreadsSeam() {
  static unsigned threads = 0;
  return threads;
}

}  // namespace

void FindBox::SetShownObserver(Observer observer) { ShownSeam() = std::move(observer); }
void FindBox::SetSearchThreads(unsigned threads) { ThreadsSeam() = threads; }

FindBox::FindBox(TListBox& list, const FindQuery& query) : QDialog(nullptr), list_(list) {
  setObjectName(QStringLiteral("FindBox"));
  setWindowTitle(TitleText());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* label = new QLabel(ProgramText("查找内容"), this);
  label->setTextFormat(Qt::PlainText);
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("FindText"));
  text_->setText(query.text);
  text_->selectAll();
  label->setBuddy(text_);

  match_case_ = new QCheckBox(ProgramText("区分大小写"), this);
  match_case_->setObjectName(QStringLiteral("MatchCase"));
  match_case_->setChecked(query.match_case);
  regex_ = new QCheckBox(ProgramText("正则表达式"), this);
  regex_->setObjectName(QStringLiteral("Regex"));
  regex_->setChecked(query.regex);

  QGroupBox* direction = MakeDirection(query.down);

  find_ = new QPushButton(ProgramText("查找下一个"), this);
  find_->setObjectName(QStringLiteral("FindNext"));
  find_->setDefault(true);
  find_->setEnabled(!query.text.isEmpty());
  cancel_ = new QPushButton(ProgramText("取消"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));

  MakeProgress();
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("PatternProblem"));
  problem_->setTextFormat(Qt::PlainText);
  QPalette warning = problem_->palette();
  warning.setColor(QPalette::WindowText, QColor(200, 0, 0));
  problem_->setPalette(warning);
  problem_->hide();

  // The two check boxes one above the other, 区分大小写 where it stood.
  auto* options = new QVBoxLayout;
  options->setContentsMargins(0, 0, 0, 0);
  options->addStretch(1);
  options->addWidget(regex_);
  options->addWidget(match_case_);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(text_, 0, 1, 1, 2);
  grid->addWidget(find_, 0, 3);
  grid->addLayout(options, 1, 0, 1, 2);
  grid->addWidget(direction, 1, 2);
  grid->addWidget(cancel_, 1, 3, Qt::AlignTop);
  grid->addWidget(progress_, 2, 0, 1, 4);
  // A message never shows while a search runs: it takes the progress
  // bar's place, which the box keeps for it, so the box keeps its size.
  grid->addWidget(problem_, 2, 0, 1, 4);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  Connect();
}

QGroupBox* FindBox::MakeDirection(bool down) {
  auto* direction = new QGroupBox(ProgramText("方向"), this);
  up_ = new QRadioButton(ProgramText("向上"), direction);
  up_->setObjectName(QStringLiteral("Up"));
  down_ = new QRadioButton(ProgramText("向下"), direction);
  down_->setObjectName(QStringLiteral("Down"));
  (down ? down_ : up_)->setChecked(true);
  auto* directions = new QHBoxLayout(direction);
  directions->addWidget(up_);
  directions->addWidget(down_);
  return direction;
}

void FindBox::MakeProgress() {
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("Progress"));
  progress_->setRange(0, kProgressSteps);
  QSizePolicy keep = progress_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // the box keeps its size when it shows
  progress_->setSizePolicy(keep);
  progress_->hide();
}

void FindBox::Connect() {
  connect(text_, &QLineEdit::textChanged, this, [this](const QString& text) {
    find_->setEnabled(!text.isEmpty() && !Searching());
    problem_->hide();
  });
  connect(regex_, &QCheckBox::toggled, problem_, &QLabel::hide);
  connect(find_, &QPushButton::clicked, this, [this] {
    Guarded([&] {
      if (!Searching() && !text_->text().isEmpty()) Start(QueryShown());
    });
  });
  connect(cancel_, &QPushButton::clicked, this, &FindBox::reject);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { Guarded([&] { ShowProgress(); }); });
}

FindBox::~FindBox() {
  // A search still running stops before the box goes (the run's destructor
  // cancels it and waits); an end it posted meanwhile goes with the box.
  progress_timer_.stop();
  run_.reset();
}

int FindBox::ProgressShown() const { return progress_->isVisible() ? progress_->value() : 0; }

QString FindBox::PatternProblem() const {
  return problem_->isVisibleTo(this) ? problem_->text() : QString();
}

FindQuery FindBox::QueryShown() const {
  return {text_->text(), match_case_->isChecked(), down_->isChecked(), regex_->isChecked()};
}

void FindBox::Ask() {
  RunBox(*this, list_.window(), [this] {
    if (ShownSeam()) ShownSeam()(*this);
  });
  StopSearch();
}

void FindBox::Repeat() {
  // The session's end, meanwhile, stops the search as Esc would.
  ModalScope modal([this] { reject(); });
  Start(QueryShown());
  if (!Searching()) return;
  // Until the box shows, Esc in any window of the program stops the search.
  qApp->installEventFilter(this);
  QEventLoop loop;
  repeat_loop_ = &loop;
  loop.exec();
  repeat_loop_ = nullptr;
  qApp->removeEventFilter(this);
  StopSearch();
  hide();
}

bool FindBox::eventFilter(QObject* watched, QEvent* event) {
  if (repeat_loop_ != nullptr && !isVisible() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    Guarded([&] { reject(); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void FindBox::Start(const FindQuery& query, bool from_the_other_end) {
  LineList& items = list_.Items();
  const EncodingId encoding = list_.Encoding();
  const std::optional<std::string> needle = Encode(encoding, query.text);
  if (!needle) {
    ShowNote(ProgramBytes("当前编码无法表示要查找的文字"));
    text_->setFocus();
    text_->selectAll();
    return;
  }
  std::unique_ptr<const LineRegex> pattern;
  if (query.regex) {
    PatternError error;
    pattern = LineRegex::Compile(*needle, query.match_case, Info(encoding).rule, &error);
    if (!pattern) {
      // Told beside the field, where the box waits for a pattern that
      // compiles; a repeat without the box (whose pattern compiled once, in
      // another encoding) says it in a note.
      if (!isVisible()) {
        ShowNoteText(PatternMessage(error));
        return;
      }
      problem_->setText(PatternMessage(error));
      problem_->show();
      text_->setFocus();
      text_->selectAll();
      return;
    }
  }
  problem_->hide();
  searched_ = query;
  const std::int64_t count = items.Count();
  const std::int64_t selected = from_the_other_end ? -1 : items.ItemIndex();
  const std::int64_t from =
      query.down ? (selected < 0 ? 0 : selected + 1) : (selected < 0 ? count - 1 : selected - 1);
  // No line holds a line end or a NUL, so such a text is in none of them.
  constexpr std::string_view kNeverInALine("\r\n\0", 3);
  const bool in_no_line =
      needle->empty() || (!pattern && needle->find_first_of(kNeverInALine) != std::string::npos);
  whole_list_ = selected < 0 || in_no_line;
  if (from < 0 || from >= count || in_no_line) {
    Finish(kSearchNotFound);
    return;
  }
  // The run's end comes from its thread, posted to this box's: the box (the
  // context) outlives the run, whose destructor waits for that thread.
  auto post_end = [this] {
    QMetaObject::invokeMethod(
        this, [this] { Guarded([&] { Ended(); }); }, Qt::QueuedConnection);
  };
  if (pattern) {
    run_ = std::make_unique<SearchRun>(items, std::move(pattern), query.down,
                                       static_cast<std::int32_t>(from), ThreadsSeam(),
                                       std::move(post_end));
  } else {
    run_ = std::make_unique<SearchRun>(items, *needle, query.match_case, query.down,
                                       Info(encoding).rule, static_cast<std::int32_t>(from),
                                       ThreadsSeam(), std::move(post_end));
  }
  ShowSearching(true);
  progress_timer_.start(kProgressAfterMs);
}

void FindBox::Ended() {
  // An end posted by a run already stopped (cancelled), or by one whose end
  // was taken, finds no finished run.
  if (!run_ || !run_->Finished()) return;
  progress_timer_.stop();
  const std::int32_t result = run_->Wait();
  run_.reset();
  ShowSearching(false);
  Finish(result);
}

void FindBox::ShowProgress() {
  if (!run_) return;
  progress_timer_.setInterval(kProgressEveryMs);
  progress_->setValue(static_cast<int>(run_->Progress() * kProgressSteps));
  progress_->show();
  if (repeat_loop_ != nullptr && !isVisible()) {
    // The repeated search takes long: the box shows what it does and how to
    // stop it.
    setWindowModality(Qt::ApplicationModal);
    PlaceBox(this, list_.window());
    show();
    if (ShownSeam()) ShownSeam()(*this);
  }
}

QString FindBox::Quoted() const {
  return ProgramText("“") + (searched_ ? searched_->text : QString()) + ProgramText("”");
}

void FindBox::Finish(std::int32_t result) {
  if (result >= 0) {
    list_.Items().SetItemIndex(result);
    list_.ScrollToShow(result, kContextRows);
    if (repeat_loop_ != nullptr) {
      EndRepeat();
    } else {
      accept();
    }
    return;
  }
  if (result == kSearchNotFound && searched_) {
    if (!whole_list_) {
      const bool down = searched_->down;
      const QString question =
          ProgramText(down ? "已到达文件末尾，未找到" : "已到达文件开头，未找到") + Quoted() +
          ProgramText(down ? "。是否从开头继续查找？" : "。是否从末尾继续查找？");
      if (AskYesNo(question)) {
        Start(*searched_, true);
        if (Searching()) return;
      }
    } else {
      ShowNoteText(ProgramText("找不到") + Quoted());
    }
  }
  if (repeat_loop_ != nullptr) {
    EndRepeat();
  } else {
    text_->setFocus();
    text_->selectAll();
  }
}

void FindBox::StopSearch() {
  progress_timer_.stop();
  if (!run_) return;
  run_->Cancel();
  run_->Wait();
  run_.reset();
  ShowSearching(false);
}

void FindBox::reject() {
  if (Searching()) {
    // The search stops; whatever it found is not taken, so the selection
    // stays as it was.
    StopSearch();
    if (repeat_loop_ != nullptr) {
      EndRepeat();
    } else {
      // Ready for the next search: Return searches again.
      text_->setFocus();
      text_->selectAll();
    }
    return;
  }
  if (repeat_loop_ != nullptr) {
    EndRepeat();
    return;
  }
  QDialog::reject();
}

void FindBox::EndRepeat() {
  // The box goes at once, whatever loop runs now: it never stays on the
  // screen waiting for its loop to be the innermost again.
  hide();
  if (repeat_loop_ != nullptr) repeat_loop_->quit();
}

void FindBox::ShowSearching(bool searching) {
  text_->setEnabled(!searching);
  match_case_->setEnabled(!searching);
  regex_->setEnabled(!searching);
  up_->setEnabled(!searching);
  down_->setEnabled(!searching);
  find_->setEnabled(!searching && !text_->text().isEmpty());
  if (searching) {
    progress_->setValue(0);
    if (isVisible()) cancel_->setFocus();
  } else {
    progress_->hide();
  }
}

}  // namespace reader::tools
