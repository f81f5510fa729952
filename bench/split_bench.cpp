// The split alone: finding the line starts of a text already in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "block.h"
#include "split.h"
#include "text_gen.h"

namespace reader::bench {
namespace {

constexpr std::size_t kTextBytes = std::size_t{256} << 20;

const char* SampleText() {
  static const char* text = [] {
    char* made = new char[kTextBytes];
    MixedText(11).Fill(made, kTextBytes);
    return made;
  }();
  return text;
}

// Each round gets a fresh copy of the text, as a load hands the split a
// freshly read buffer; the copy and the release of the store are not timed.
void BM_Split(benchmark::State& state) {
  const char* sample = SampleText();
  const auto threads = static_cast<unsigned>(state.range(0));
  std::int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Block text;
    if (!text.Allocate(kTextBytes + kSplitPadding)) {
      state.SkipWithError("no memory for the text");
      break;
    }
    std::memcpy(text.data(), sample, kTextBytes);
    state.ResumeTiming();
    {
      LineStore store = SplitLines(std::move(text), kTextBytes, threads);
      lines = store.Count();
      benchmark::DoNotOptimize(lines);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBytes));
  state.counters["lines"] = static_cast<double>(lines);
}

void SplitThreads(benchmark::internal::Benchmark* benchmark) {
  const unsigned all = std::thread::hardware_concurrency();
  benchmark->Arg(1);
  if (all > 2) benchmark->Arg(2);
  if (all > 1) benchmark->Arg(all);
}
BENCHMARK(BM_Split)
    ->Apply(SplitThreads)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace reader::bench
