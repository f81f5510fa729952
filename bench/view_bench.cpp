// reader-view-bench: the reading view's figures.
//
//   reader-view-bench make FILE MIB           a log-like text: mixed lines, every
//                                             100th an ERROR line with a date, every
//                                             18th a WARN line
//   reader-view-bench long FILE MIB           one line of MIB MiB of mixed text
//   reader-view-bench filter FILE TEXT [--regex] [--rounds N] [--threads N]
//   reader-view-bench screen FILE [--rounds N] [--nowrap]
//
// "filter" loads FILE as the program does and times only the filter
// (FilterLines); it prints "lines N", "matches M", "ms_median X" and
// "peak_growth_kib K": how much the process's peak resident memory rose
// during the filters, above the loaded file.
//
// "screen" shows the reading view of FILE on Qt's offscreen platform and
// prints "first_screen_ms X" (the view made, shown and painted once into a
// pixmap, at the middle line) and "page_down_ms X" (the median of 20 Page
// Down steps, each painted so).
#include <sys/resource.h>

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ReadingView.h"
#include "TListBox.h"
#include "filter.h"
#include "processors.h"
#include "text_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Make(const char* path, std::size_t mib, bool lines) {
  std::ofstream out(path, std::ios::binary);
  reader::bench::MixedText text(42, lines);
  const std::size_t total = mib << 20;
  if (!lines) {
    std::string chunk(1 << 20, ' ');
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      text.Fill(chunk.data(), chunk.size());
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return out ? 0 : 1;
  }
  std::string body(48, ' ');
  std::string line;
  std::size_t written = 0;
  for (std::uint64_t n = 0; written < total; ++n) {
    text.Fill(body.data(), body.size());
    std::replace_if(
        body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }, '.');
    line.clear();
    if (n % 100 == 0) {
      line = "2027-01-02 12:34:56 ERROR ";
    } else if (n % 18 == 1) {
      line = "2027-01-02 12:34:57 WARN ";
    } else {
      line = "2027/01/02 12:34:58 info ";
    }
    line += body;
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    written += line.size();
  }
  return out ? 0 : 1;
}

int Filter(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* path = argv[2];
  const std::string text = argv[3];
  bool regex = false;
  int rounds = 5;
  unsigned threads = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--regex") regex = true;
    if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (arg == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  reader::LineList list;
  list.LoadFromFile(path);
  std::unique_ptr<reader::LineRegex> compiled;
  if (regex) {
    reader::PatternError error;
    compiled = reader::LineRegex::Compile(text, true, reader::CharRule::kDoubleByte, &error);
    if (!compiled) {
      std::fprintf(stderr, "bad pattern at %zu\n", error.character);
      return 2;
    }
  }
  reader::FilterRequest request{text, true, reader::CharRule::kDoubleByte, compiled.get()};
  const long before = PeakKib();
  std::vector<double> ms;
  std::int32_t matches = 0;
  for (int r = 0; r < rounds; ++r) {
    reader::FilterControl control;
    const auto start = Clock::now();
    const std::optional<reader::MatchedLines> found =
        reader::FilterLines(list.Store(), request, control, threads);
    ms.push_back(Ms(start));
    matches = found ? found->Count() : -1;
  }
  std::printf("lines %d\nthreads %u\nmatches %d\nms_median %.2f\npeak_growth_kib %ld\n",
              list.Count(), threads == 0 ? reader::UsableProcessors() : threads, matches,
              Median(ms), PeakKib() - before);
  return 0;
}

int Screen(int argc, char** argv) {
  if (argc < 3) return 2;
  int rounds = 5;
  bool wrap = true;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (arg == "--nowrap") wrap = false;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  reader::platform::TListBox list;
  list.Items().LoadFromFile(argv[2]);
  const std::int32_t middle = list.Items().Count() / 2;
  list.Items().SetItemIndex(middle);
  std::vector<double> first;
  std::vector<double> steps;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    auto* view = new reader::tools::ReadingView(list, nullptr);
    view->SetWrapping(wrap);
    view->resize(1000, 700);
    view->show();
    (void)view->viewport()->grab();
    first.push_back(Ms(start));
    view->setFocus();
    for (int step = 0; step < 20; ++step) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      const auto at = Clock::now();
      QApplication::sendEvent(view, &key);
      (void)view->viewport()->grab();
      steps.push_back(Ms(at));
    }
    delete view;
  }
  std::printf("lines %d\nfirst_screen_ms %.2f\npage_down_ms %.2f\n", list.Items().Count(),
              Median(first), Median(steps));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "make") {
    return Make(argv[2], std::strtoull(argv[3], nullptr, 10), true);
  }
  if (argc >= 4 && std::string(argv[1]) == "long") {
    return Make(argv[2], std::strtoull(argv[3], nullptr, 10), false);
  }
  if (argc >= 2 && std::string(argv[1]) == "filter") return Filter(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "screen") return Screen(argc, argv);
  std::fputs(
      "usage: reader-view-bench make|long FILE MIB | filter FILE TEXT [--regex] "
      "[--rounds N] [--threads N] | screen FILE [--rounds N] [--nowrap]\n",
      stderr);
  return 2;
}
