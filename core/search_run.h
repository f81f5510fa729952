// One search of the list's lines, run on a thread of its own so that the
// window goes on painting and taking keys meanwhile. The user-interface thread
// starts it and may Cancel() it; the run tells of its end by calling `on_end`
// from its own thread (the find box posts that to the window's thread), and
// Progress() may be read at any time. The user-interface thread never waits
// for the search except in Wait() and the destructor, which return at once
// after a cancel.
//
// Threads: the constructor, Finished, Progress, Cancel, Wait, Running and the
// destructor run on the user-interface thread; the search itself and
// `on_end` run on the run's own thread (plus the workers FindLine starts).
//
// The store while a search runs: the workers read the line store without a
// lock, so it must not change while the run lives. The run holds the lines
// (LineList::ReadHold) from its start until its thread is joined, and the list
// refuses every change meanwhile; while any run lives (Running() > 0), the
// window's command gate is closed, so no command gets as far as trying one.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "filter.h"
#include "line_list.h"
#include "search.h"

namespace reader {

class SearchRun {
 public:
  // Starts looking for `needle` (bytes in the lines' encoding; not empty, no
  // CR, LF or NUL) in the lines of `lines` from line `from`, which lies inside
  // them. `on_end`, when given, is called once from the run's thread after
  // Finished() has become true.
  SearchRun(const LineList& lines, std::string needle, bool match_case, bool down, CharRule rule,
            std::int32_t from, unsigned threads = 0, std::function<void()> on_end = {});
  // The same for the lines that hold a match of `pattern` (compiled for the
  // lines' encoding), which the run keeps for as long as it lives.
  SearchRun(const LineList& lines, std::unique_ptr<const LineRegex> pattern, bool down,
            std::int32_t from, unsigned threads = 0, std::function<void()> on_end = {});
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

  // How many runs live now (user-interface thread).
  static int Running() noexcept;

  // Test seam: when set, the run's thread calls it with the run's control
  // before it searches, and searches once it returns. A test holds a search
  // there for as long as it likes (it should return once control.cancel is
  // set), and may set control.bytes_done to stand for work done.
  using HoldSeam = std::function<void(SearchControl& control)>;
  static void SetHoldSeam(HoldSeam seam);

 private:
  // Starts the run's thread (both constructors).
  void Begin(unsigned threads);

  // Declared first, so that it goes last: the lines stay held until the
  // thread, joined in the destructor, is gone.
  LineList::ReadHold hold_;
  const LineStore& store_;
  std::string needle_;  // request_.needle points into it
  SearchRequest request_;
  std::unique_ptr<const LineRegex> pattern_;  // searched for in place of the needle when set
  SearchControl control_;
  std::uint64_t total_bytes_ = 0;
  std::function<void()> on_end_;
  // Written by the run's thread before `finished_` is set (release); read by
  // the user-interface thread after it saw `finished_` (acquire) or joined.
  std::int32_t result_ = kSearchNotFound;
  std::exception_ptr error_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace reader
