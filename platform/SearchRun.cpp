#include "SearchRun.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace reader::platform {

SearchRun::SearchRun(const LineStore& store, std::string needle, bool match_case, bool down,
                     CharRule rule, std::int32_t from, unsigned threads)
    : store_(store), needle_(std::move(needle)) {
  request_.needle = needle_;
  request_.match_case = match_case;
  request_.down = down;
  request_.rule = rule;
  request_.from = from;
  total_bytes_ = SearchBytes(store_, request_);
  thread_ = std::thread([this, threads] {
    // Runs on the run's thread: only the store (unchanged while the run
    // lives), the request and the control are touched here.
    try {
      result_ = FindLine(store_, request_, control_, threads);
    } catch (...) {
      // A search that could not run (no thread for its workers): its error
      // is raised on the user-interface thread, by Wait.
      error_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
  });
}

SearchRun::~SearchRun() {
  Cancel();
  if (thread_.joinable()) thread_.join();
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

}  // namespace reader::platform
