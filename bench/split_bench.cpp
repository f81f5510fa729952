// The split alone: finding the line starts of a text already in memory.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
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
void SplitRounds(benchmark::State& state, const SplitTuning& tuning) {
  const char* sample = SampleText();
  std::int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Block text;
    if (!text.Allocate(kTextBytes)) {
      state.SkipWithError("no memory for the text");
      break;
    }
    std::memcpy(text.data(), sample, kTextBytes);
    state.ResumeTiming();
    {
      LineStore store = SplitLines(std::move(text), kTextBytes, tuning);
      lines = store.Count();
      benchmark::DoNotOptimize(lines);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBytes));
  state.counters["lines"] = static_cast<double>(lines);
}

// The split as a load runs it, on 1, 2 and all threads.
void BM_Split(benchmark::State& state) {
  SplitTuning tuning;
  tuning.threads = static_cast<unsigned>(state.range(0));
  SplitRounds(state, tuning);
}

// The cores this process may run on (fewer than the machine has under taskset
// or a container's CPU set).
unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(std::thread::hardware_concurrency(), 1U);
}

void SplitThreads(benchmark::internal::Benchmark* benchmark) {
  const unsigned all = UsableCores();
  benchmark->Arg(1);
  if (all > 2) benchmark->Arg(2);
  if (all > 1) benchmark->Arg(all);
}
BENCHMARK(BM_Split)
    ->Apply(SplitThreads)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each way of scanning on one thread.
void BM_SplitScan(benchmark::State& state, SplitTuning::Scan scan) {
  if (!SplitScanAvailable(scan)) {
    state.SkipWithError("this processor cannot run this scan");
    return;
  }
  SplitTuning tuning;
  tuning.scan = scan;
  tuning.threads = 1;
  SplitRounds(state, tuning);
}
BENCHMARK_CAPTURE(BM_SplitScan, portable, SplitTuning::Scan::kPortable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SplitScan, sse2, SplitTuning::Scan::kSse2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SplitScan, avx2, SplitTuning::Scan::kAvx2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace reader::bench
