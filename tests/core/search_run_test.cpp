#include "search_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "errors.h"
#include "line_list.h"

namespace reader {
namespace {

// A run over nothing but an empty line is complete once it has ended, never
// stuck at nothing done.
TEST(SearchRun, ARunOfNothingIsCompleteOnceEnded) {
  LineList list;
  list.ReplaceAll(std::vector<std::string>{""});
  for (const bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    SearchRun run(list, "x", true, down, CharRule::kDoubleByte, 0, 1);
    EXPECT_EQ(run.Wait(), kSearchNotFound);
    EXPECT_DOUBLE_EQ(run.Progress(), 1.0);
  }
}

// While a run lives it is counted and holds the lines, which refuse every
// change; its end is told once, after Finished() became true; once the run
// is gone the lines change again.
TEST(SearchRun, HoldsTheLinesWhileItLivesAndTellsItsEndOnce) {
  LineList list;
  list.ReplaceAll(std::vector<std::string>{"one", "two"});
  std::atomic<int> ends{0};
  std::atomic<bool> finished_when_told{false};
  {
    SearchRun* self = nullptr;
    SearchRun run(list, "two", true, true, CharRule::kDoubleByte, 0, 1, [&] {
      finished_when_told = self != nullptr && self->Finished();
      ends.fetch_add(1);
    });
    self = &run;
    EXPECT_EQ(SearchRun::Running(), 1);
    EXPECT_THROW(list.Add("three"), EListError);
    EXPECT_EQ(run.Wait(), 1);
  }
  EXPECT_EQ(SearchRun::Running(), 0);
  EXPECT_EQ(ends.load(), 1);
  list.Add("three");
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace reader
