// Work on a text divided into pieces, shared among threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace reader {

// Runs work(piece) for every piece in [0, pieces), on the calling thread and
// up to threads - 1 helpers, which take the pieces in turn. `work` must not
// throw. When no helper can be started the calling thread does it all.
template <class Work>
void ForEachPiece(std::size_t pieces, unsigned threads, const Work& work) {
  if (pieces == 0) return;
  std::atomic<std::size_t> next{0};
  const auto take_pieces = [&] {
    for (std::size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
      work(piece);
  };
  const std::size_t helper_count = std::min<std::size_t>(pieces, std::max(threads, 1U)) - 1;
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(helper_count);
    while (helpers.size() < helper_count) helpers.emplace_back(take_pieces);
  } catch (const std::exception&) {
    // Fewer helpers; the pieces are taken all the same.
  }
  take_pieces();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace reader
