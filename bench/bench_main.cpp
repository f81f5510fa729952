// reader-bench [--summary=FILE] [Google Benchmark flags]
//
// Runs the benchmarks with the usual console output and, with --summary, also
// writes one line per result to FILE for bench/run's table:
//   NAME <tab> SECONDS_PER_ITERATION <tab> BYTES_PER_SECOND <tab> ITEMS_PER_SECOND
// (0 where a figure does not apply).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Plain columns without colours: the output also goes into a file.
  explicit SummaryReporter(const std::string& path) : ConsoleReporter(OO_Tabular), summary_(path) {}
  bool ok() const { return static_cast<bool>(summary_); }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      summary_ << run.benchmark_name() << '\t'
               << run.real_accumulated_time / static_cast<double>(run.iterations) << '\t'
               << Counter(run, "bytes_per_second") << '\t' << Counter(run, "items_per_second")
               << '\n';
    }
    summary_.flush();
  }

 private:
  static double Counter(const Run& run, const char* name) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? 0.0 : found->second.value;
  }

  std::ofstream summary_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string summary;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--summary=", 10) == 0) {
      summary = argv[i] + 10;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (summary.empty()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    SummaryReporter reporter(summary);
    if (!reporter.ok()) {
      std::fprintf(stderr, "reader-bench: cannot write %s\n", summary.c_str());
      return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}
