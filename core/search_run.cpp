#include "search_run.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace reader {
namespace {

// User-interface thread only.
int live_runs = 0;

// Set by tests before a run starts and cleared after it ended, on the
// user-interface thread; each run takes its copy there, as it starts its
// thread, so the thread never reads this one.
SearchRun::HoldSeam& Seam() {
  static SearchRun::HoldSeam seam;
  return seam;
}

}  // namespace

void SearchRun::SetHoldSeam(HoldSeam seam) { Seam() = std::move(seam); }

int SearchRun::Running() noexcept { return live_runs; }

SearchRun::SearchRun(const LineList& lines, std::string needle, bool match_case, bool down,
                     CharRule rule, std::int32_t from, unsigned threads,
                     std::function<void()> on_end)
    : hold_(lines.HoldLines()),
      store_(hold_.Store()),
      needle_(std::move(needle)),
      on_end_(std::move(on_end)) {
  request_.needle = needle_;
  request_.match_case = match_case;
  request_.down = down;
  request_.rule = rule;
  request_.from = from;
  total_bytes_ = SearchBytes(store_, request_);
  Begin(threads);
}

SearchRun::SearchRun(const LineList& lines, std::unique_ptr<const LineRegex> pattern, bool down,
                     std::int32_t from, unsigned threads, std::function<void()> on_end)
    : hold_(lines.HoldLines()),
      store_(hold_.Store()),
      pattern_(std::move(pattern)),
      on_end_(std::move(on_end)) {
  request_.down = down;
  request_.rule = pattern_->Rule();
  request_.from = from;
  total_bytes_ = SearchBytes(store_, request_);
  Begin(threads);
}

void SearchRun::Begin(unsigned threads) {
  thread_ = std::thread([this, threads, seam = Seam()] {
    // Runs on the run's thread: only the store (held unchanged while the run
    // lives), the request, the control and `on_end_` (set before the thread
    // started, never changed) are touched here.
    try {
      if (seam) seam(control_);
      if (pattern_) {
        FilterRequest pattern_request;
        pattern_request.match_case = pattern_->MatchCase();
        pattern_request.rule = pattern_->Rule();
        pattern_request.regex = pattern_.get();
        result_ = FindMatchingLine(store_, pattern_request, request_.down, request_.from, control_,
                                   threads);
      } else {
        result_ = FindLine(store_, request_, control_, threads);
      }
    } catch (...) {
      // A search that could not run (no thread for its workers): its error
      // is raised on the user-interface thread, by Wait.
      error_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
    // The owner hears of the end here, on this thread; it must not end the
    // run from within the call (the destructor joins this thread), only post.
    if (on_end_) on_end_();
  });
  // Counted once the thread stands: a run that could not start is none.
  ++live_runs;
}

SearchRun::~SearchRun() {
  Cancel();
  if (thread_.joinable()) thread_.join();
  --live_runs;
}

double SearchRun::Progress() const noexcept {
  if (total_bytes_ == 0) return Finished() ? 1.0 : 0.0;
  const auto done = control_.bytes_done.load(std::memory_order_relaxed);
  return std::min(1.0, static_cast<double>(done) / static_cast<double>(total_bytes_));
}

std::int32_t SearchRun::Wait() {
  if (thread_.joinable()) thread_.join();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return result_;
}

}  // namespace reader
