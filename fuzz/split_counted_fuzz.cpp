// The split of a text taken in piece by piece while it arrives, against the
// plain rule: pieces of odd sizes taken in out of order, on one thread and on
// several, some left for the final split to take in itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "block.h"
#include "reference.h"
#include "split.h"

namespace reader::fuzz {
namespace {

using Scan = SplitTuning::Scan;

struct Order {
  std::size_t chunk;
  Scan scan;
  unsigned threads;    // taking pieces in at the same time
  unsigned leave_out;  // every n-th piece is left to SplitCounted (0: none)
  bool reverse;
};

void CheckCounted(std::string_view text, const std::vector<std::string>& expected,
                  const Order& order, std::uint32_t seed) {
  Block block;
  FUZZ_CHECK(block.Allocate(text.size()));
  std::memcpy(block.data(), text.data(), text.size());
  SplitTuning tuning;
  tuning.chunk_bytes = order.chunk;
  tuning.scan = order.scan;
  LineCounter counter(block.as<const char>(), text.size(), tuning);

  std::vector<std::size_t> pieces(counter.Pieces());
  std::iota(pieces.begin(), pieces.end(), std::size_t{0});
  if (order.reverse) {
    std::reverse(pieces.begin(), pieces.end());
  } else {
    std::shuffle(pieces.begin(), pieces.end(), std::minstd_rand(seed));
  }
  if (order.leave_out != 0) {
    std::erase_if(pieces, [&](std::size_t piece) { return piece % order.leave_out == 0; });
  }
  std::vector<std::thread> takers;
  for (unsigned t = 0; t < order.threads; ++t) {
    takers.emplace_back([&, t] {
      for (std::size_t i = t; i < pieces.size(); i += order.threads) counter.Count(pieces[i]);
    });
  }
  for (std::thread& taker : takers) taker.join();

  LineStore store = SplitCounted(std::move(block), text.size(), counter, 2);
  FUZZ_CHECK(SameLines(store, expected));
  const std::size_t nul = text.find('\0');
  FUZZ_CHECK(store.TextBytes() == (nul == std::string_view::npos ? text.size() : nul));
}

}  // namespace
}  // namespace reader::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reader::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = ReferenceLines(text);
  std::uint32_t seed = 2166136261u;
  for (const std::uint8_t byte : text) seed = (seed ^ byte) * 16777619u;

  const bool short_text = size <= 4096;
  const std::size_t scale = short_text ? 1 : 64;
  const Order orders[] = {
      {1 * scale, Scan::kBest, 1, 0, true},
      {2 * scale, Scan::kPortable, 1, 3, false},
      {3 * scale, Scan::kBest, 3, 0, false},
      {63 * scale, Scan::kSse2, 2, 2, false},
      {64 * scale, Scan::kPortable, 1, 0, false},
      {65 * scale, Scan::kBest, 3, 5, true},
      {0, Scan::kBest, 1, 0, false},
  };
  for (const Order& order : orders) {
    if (SplitScanAvailable(order.scan)) CheckCounted(text, expected, order, seed);
  }
  return 0;
}
