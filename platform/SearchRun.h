// One search of the list's lines, run on a thread of its own so that the
// window goes on painting and taking keys meanwhile. The user-interface thread
// starts it, polls Finished() and Progress() from a timer, and may Cancel()
// it; it never waits for the search except in Wait() and the destructor,
// which return at once after a cancel.
//
// Threads: the constructor, Finished, Progress, Result, Cancel, Wait and the
// destructor run on the user-interface thread; the search itself runs on the
// run's own thread (plus the workers FindLine starts). The line store must not
// change while the run lives: the window refuses input for as long as a search
// runs (ModalScope), so nothing that replaces the lines can start.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "line_store.h"
#include "search.h"

namespace reader::platform {

class SearchRun {
 public:
  // Starts looking for `needle` (bytes in the lines' encoding; not empty, no
  // CR, LF or NUL) from line `from`, which lies inside the store.
  SearchRun(const LineStore& store, std::string needle, bool match_case, bool down, CharRule rule,
            std::int32_t from, unsigned threads = 0);
  // Cancels the search and waits for its thread.
  ~SearchRun();
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  // Whether the search has ended (found, not found or cancelled).
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  // The share of the bytes to search that were searched, 0 to 1.
  double Progress() const noexcept;
  // Asks the search to stop; it ends soon after with kSearchCancelled.
  void Cancel() noexcept { control_.cancel.store(true, std::memory_order_relaxed); }
  // Waits until the search has ended, then its result: the line found,
  // kSearchNotFound or kSearchCancelled. Raises the error that kept the
  // search from running, if one did.
  std::int32_t Wait();

 private:
  const LineStore& store_;
  std::string needle_;  // request_.needle points into it
  SearchRequest request_;
  SearchControl control_;
  std::uint64_t total_bytes_ = 0;
  // Written by the run's thread before `finished_` is set (release); read by
  // the user-interface thread after it saw `finished_` (acquire) or joined.
  std::int32_t result_ = kSearchNotFound;
  std::exception_ptr error_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace reader::platform
