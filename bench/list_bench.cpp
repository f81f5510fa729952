// The commands that walk the line list, on a list of 100 million lines: the
// step of Next and the type-ahead search.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "block.h"
#include "decimal.h"
#include "line_list.h"
#include "line_store.h"
#include "text_gen.h"
#include "type_ahead.h"

namespace reader::bench {
namespace {

constexpr std::int32_t kLines = 100'000'000;
// Lines are up to this many bytes long, letters, digits and double-byte
// characters only, so no line starts with "`" or "~"; the one line at
// kMatchFromEnd before the end starts with "~".
constexpr std::uint32_t kMaxLineBytes = 15;
constexpr std::int32_t kMatchFromEnd = 16;

LineList& HundredMillionLines() {
  static LineList* list = [] {
    Random random(7);
    std::string pool;
    const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    while (pool.size() < (1 << 16)) {
      if (random.Below(3) == 0) {
        pool.push_back(static_cast<char>(0xB0 + random.Below(0xF8 - 0xB0)));
        pool.push_back(static_cast<char>(0xA1 + random.Below(0xFF - 0xA1)));
      } else {
        pool.push_back(alnum[random.Below(sizeof alnum - 1)]);
      }
    }

    const std::size_t most = std::size_t{kLines} * (kMaxLineBytes + 1);
    Block text;
    Block starts;
    if (!text.Allocate(most) || !starts.Allocate(std::size_t{kLines} * 4)) std::abort();
    char* bytes = text.as<char>();
    auto* start = starts.as<std::uint32_t>();
    std::size_t end = 0;
    for (std::int32_t i = 0; i < kLines; ++i) {
      start[i] = static_cast<std::uint32_t>(end);
      std::size_t length = random.Below(kMaxLineBytes + 1);
      const std::size_t from =
          random.Below(static_cast<std::uint32_t>(pool.size() - kMaxLineBytes));
      std::memcpy(bytes + end, pool.data() + from, length);
      if (i == kLines - kMatchFromEnd) {
        if (length == 0) length = 1;
        bytes[end] = '~';
      }
      end += length;
      bytes[end++] = '\n';
    }
    auto* made = new LineList;
    made->ReplaceAll(LineStore(std::move(text), end, std::move(starts), kLines, false));
    return made;
  }();
  return *list;
}

// One step of Next as the button runs it: bounds check, select the line below,
// compose the position text.
void BM_Next(benchmark::State& state) {
  LineList& list = HundredMillionLines();
  list.SetItemIndex(0);
  const std::string opening = "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1[";
  for (auto _ : state) {
    const std::int32_t i = list.ItemIndex();
    const std::int32_t n = list.Count();
    if (i >= n - 1) {
      list.SetItemIndex(0);
      continue;
    }
    list.SetItemIndex(list.ItemIndex() + 1);
    std::string status =
        opening + DecimalText(list.ItemIndex()) + "/" + DecimalText(list.Count()) + "]";
    benchmark::DoNotOptimize(status.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Next);

// One key typed after a pause, so the search starts over from the top.
void TypeAheadSearch(benchmark::State& state, const char* key, std::int32_t lines_searched) {
  LineList& list = HundredMillionLines();
  TypeAhead type_ahead;
  std::uint32_t now = 0;
  for (auto _ : state) {
    now += 2 * TypeAhead::kResetMs;
    type_ahead.Type(key, now, list);
    benchmark::DoNotOptimize(list.ItemIndex());
  }
  state.SetItemsProcessed(state.iterations() * lines_searched);
}

void BM_TypeAheadNoMatch(benchmark::State& state) { TypeAheadSearch(state, "`", kLines); }
BENCHMARK(BM_TypeAheadNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_TypeAheadMatchNearEnd(benchmark::State& state) {
  TypeAheadSearch(state, "~", kLines - kMatchFromEnd + 1);
  if (HundredMillionLines().ItemIndex() != kLines - kMatchFromEnd)
    state.SkipWithError("the search did not find the line near the end");
}
BENCHMARK(BM_TypeAheadMatchNearEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace reader::bench
