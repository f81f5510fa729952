/*
 * Checks the list of lines through its public calls: what it stores, how its one selection moves,
 * what it tells its observer, and what is left after a refused or failed change. A test builds a
 * list, attaches a recorder where notifications matter, makes its changes, and compares counts or
 * whole contents. Later tests add two conditions: an allocation hook shared beyond the list, which
 * must be cleared again, and a hold that blocks changes while it lives. The last test bypasses the
 * list and builds a store directly from a block of text and a block of line starts.
 */
#include "line_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "memory.h"

namespace reader {
namespace {

// Records what the list tells its view.
class RecordingObserver : public LineListObserver {
 public:
  // A repaint is counted when suspension ends, not when it begins, so the count equals the number
  // of times the view was allowed to draw again.
  void UpdatesSuspended(bool suspended) override {
    if (!suspended) ++repaints;
    suspended_now = suspended;
  }
  void LinesChanged(bool to_top) override {
    ++changes;
    if (to_top) ++resets;
  }
  void SelectionChanged(std::int32_t, std::int32_t current) override {
    selections.push_back(current);
  }

  int repaints = 0;
  int changes = 0;
  int resets = 0;
  bool suspended_now = false;
  std::vector<std::int32_t> selections;
};

// Reads through Count() and Strings(), so one comparison with an expected vector checks number,
// order and content together.
std::vector<std::string> Lines(const LineList& list) {
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Strings(i));
  return lines;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

TEST(LineList, StartsEmptyWithNothingSelected) {
  LineList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_FALSE(list.Updating());
}

TEST(LineList, AddKeepsOrderDuplicatesAndEmptyLinesAndLeavesSelection) {
  LineList list;
  // The lone "\r" must come back as a line of its own content: Add takes its argument as one line
  // and does not split at line ends.
  const std::vector<std::string> lines = {"b", "", "a", "b", "\xD6\xD0\xCE\xC4", "  x\t", "\r"};
  for (const auto& line : lines) list.Add(line);
  list.SetItemIndex(2);
  list.Add("after");
  EXPECT_EQ(list.ItemIndex(), 2);
  auto expected = lines;
  expected.push_back("after");
  EXPECT_EQ(Lines(list), expected);
}

TEST(LineList, AddStoresTheTextUpToItsFirstNul) {
  LineList list;
  // The length is passed because a string made from the literal alone would stop at "ab", and the
  // cut at the NUL would go untested.
  list.Add(std::string("ab\0cd", 5));
  list.Add("next");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"ab", "next"}));
}

TEST(LineList, SelectLineMovesTheOneSelection) {
  LineList list;
  RecordingObserver observer;
  list.SetObserver(&observer);
  list.ReplaceAll(Numbered(131));
  list.SetItemIndex(2);
  list.SetItemIndex(5);
  EXPECT_EQ(list.ItemIndex(), 5);
  // The observer was attached before ReplaceAll, yet only 2 and 5 are recorded: replacing lines
  // while nothing is selected reports no selection change.
  EXPECT_EQ(observer.selections, (std::vector<std::int32_t>{2, 5}));
}

TEST(LineList, OutOfRangeIndicesRaiseListErrorWithTheIndex) {
  LineList list;
  list.ReplaceAll(Numbered(131));
  list.SetItemIndex(7);
  struct Case {
    std::int32_t index;
    const char* message;
  };
  // With 131 lines the last valid index is 130, so 131 is the first one past the end. -1 is what
  // ItemIndex() returns for no selection, but it is refused as an argument.
  for (const Case& c :
       {Case{131, "List index out of bounds (131)"}, Case{-2, "List index out of bounds (-2)"},
        Case{-1, "List index out of bounds (-1)"},
        Case{INT32_MIN, "List index out of bounds (-2147483648)"}}) {
    try {
      list.SetItemIndex(c.index);
      ADD_FAILURE() << "no error for " << c.index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.ClassName(), "EListError");
    }
    EXPECT_THROW((void)list.Strings(c.index), EListError);
  }
  EXPECT_EQ(list.ItemIndex(), 7);
  LineList empty;
  EXPECT_THROW(empty.SetItemIndex(0), EListError);
}

TEST(LineList, ReplaceAllClearsTheSelectionResetsTheViewAndRepaintsOnce) {
  LineList list;
  RecordingObserver observer;
  list.SetObserver(&observer);
  list.ReplaceAll(Numbered(131));
  EXPECT_EQ(observer.repaints, 1);
  list.SetItemIndex(40);
  list.ReplaceAll({"x", "y"});
  EXPECT_EQ(observer.repaints, 2);
  EXPECT_EQ(list.ItemIndex(), -1);
  // A lower bound, so a replacement may send the view to the top more than once.
  EXPECT_GE(observer.resets, 2);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"x", "y"}));
  list.ReplaceAll(std::vector<std::string>{});
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
}

TEST(LineList, OnlyTheOutermostBracketRepaints) {
  LineList list;
  RecordingObserver observer;
  list.SetObserver(&observer);
  list.BeginUpdate();
  EXPECT_TRUE(observer.suspended_now);
  list.BeginUpdate();
  list.Add("inside");
  EXPECT_EQ(list.Count(), 1);  // changes take effect at once
  list.EndUpdate();
  // Two brackets were opened and one closed, so one is still open and nothing may be drawn yet.
  EXPECT_EQ(observer.repaints, 0);
  EXPECT_TRUE(list.Updating());
  list.ReplaceAll({"a"});  // a bracket of its own, nested
  EXPECT_EQ(observer.repaints, 0);
  list.EndUpdate();
  EXPECT_EQ(observer.repaints, 1);
  EXPECT_FALSE(observer.suspended_now);
  list.EndUpdate();  // an unmatched end changes nothing
  EXPECT_EQ(observer.repaints, 1);
}

TEST(LineList, ClearEmptiesAndDeselects) {
  LineList list;
  list.ReplaceAll(Numbered(3));
  list.SetItemIndex(1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
}

// When the new lines cannot all be stored, the list keeps what it showed.
TEST(LineList, FailedReplacementKeepsTheOldLinesAndClosesTheBracket) {
  LineList list;
  RecordingObserver observer;
  list.SetObserver(&observer);
  list.ReplaceAll(Numbered(5));
  list.SetItemIndex(3);
  // Enough lines to need more memory than the first blocks; then refuse it.
  std::vector<std::string> many(100000, std::string(40, 'x'));
  // The hook answers whether a request may go ahead: below 65536 bytes yes, from there on no. The
  // characters alone come to 100000 x 40 = 4,000,000 bytes.
  memory::SetFailureHook([](std::size_t bytes) { return bytes < 65536; });
  try {
    list.ReplaceAll(many);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Unable to insert a line");
    EXPECT_STREQ(e.ClassName(), "EOutOfResources");
  }
  // Cleared before the checks, since the hook is not tied to this list and would also refuse the
  // replacement at the end.
  memory::SetFailureHook({});
  EXPECT_EQ(Lines(list), Numbered(5));
  EXPECT_EQ(list.ItemIndex(), 3);
  EXPECT_FALSE(list.Updating());
  // One repaint for the first replacement and one for the failed one, whose bracket is closed on
  // the way out even though no line changed.
  EXPECT_EQ(observer.repaints, 2);
  list.ReplaceAll(many);  // and the next replacement works
  EXPECT_EQ(list.Count(), 100000);
}

TEST(Errors, ClassesDescendAsTheFrameExpects) {
  const EOutOfResources resources("r");
  // Held as the base class, so each dynamic_cast tests the real descent at run time.
  const Exception& base = resources;
  EXPECT_NE(dynamic_cast<const EOutOfMemory*>(&base), nullptr);
  EXPECT_NE(dynamic_cast<const EHeapException*>(&base), nullptr);
  const EFOpenError open("o");
  const Exception& open_base = open;
  EXPECT_NE(dynamic_cast<const EFileStreamError*>(&open_base), nullptr);
  EXPECT_NE(dynamic_cast<const EStreamError*>(&open_base), nullptr);
  EXPECT_STREQ(open_base.ClassName(), "EFOpenError");
  // The object was never thrown, so the address must be set when it is constructed.
  EXPECT_NE(open_base.RaiseAddress(), nullptr);
}

TEST(LineListHold, RefusesEveryChangeOfTheLinesWhileHeldAndNoneAfter) {
  // Each entry runs twice on a fresh list: under a hold it must raise EListError, afterwards it
  // must be let through. For the missing file, this means the hold is reported ahead of the open
  // error.
  const std::vector<std::function<void(LineList&)>> changes = {
      [](LineList& list) { list.Add("more"); },
      [](LineList& list) { list.Clear(); },
      [](LineList& list) { list.ReplaceAll(std::vector<std::string>{"other"}); },
      [](LineList& list) { list.ReplaceAll(LineStore()); },
      [](LineList& list) { list.LoadFromFile("/nonexistent/file.txt"); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    LineList list;
    list.ReplaceAll(std::vector<std::string>{"a", "b"});
    // The address is kept rather than the text, because lines rebuilt elsewhere with equal content
    // would pass a comparison of strings.
    const char* before = list.LineAt(0).data();
    {
      LineList::ReadHold hold = list.HoldLines();
      LineList::ReadHold moved = std::move(hold);  // one hold still
      EXPECT_THROW(changes[i](list), EListError);
      EXPECT_EQ(&moved.Store(), &list.Store());
      EXPECT_EQ(list.LineAt(0).data(), before) << "the held bytes stayed where they were";
      list.SetItemIndex(1);  // the selection is no part of the lines
    }
    // Both hold objects have been destroyed here, the moved-from one included, and the list must
    // be free again.
    EXPECT_FALSE(list.Held());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemIndex(), 1);
    // Only the open error is caught: an EListError from a hold that outlived its scope would
    // escape and fail the test.
    try {
      changes[i](list);
    } catch (const EFOpenError&) {
      // the missing file's own error: the change was tried
    }
  }
}

// A text lost while it was split has starts written from the zeros that took
// its place: one line may start where the next does, after a line end or a
// NUL. Each such line is empty, never a view that runs off the text.
TEST(LineStore, LinesWhoseStartsDoNotRiseAreEmpty) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> starts;
  } cases[] = {
      {"after a line end", "ab\n\0\0\0", {0, 3, 3, 4}},
      {"after a NUL", std::string("ab\0\0\0", 5), {0, 3, 3}},
      {"after CR LF", "a\r\n\0", {0, 3, 3}},
      {"a start behind the one before", "abc\ndef\n", {0, 8, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block text;
    ASSERT_TRUE(text.Allocate(c.text.size() + 1));
    std::memcpy(text.data(), c.text.data(), c.text.size());
    Block starts;
    ASSERT_TRUE(starts.Allocate(c.starts.size() * 4));
    std::memcpy(starts.data(), c.starts.data(), c.starts.size() * 4);
    // The store takes over both blocks; the starts are counted in four-byte entries, not bytes.
    const LineStore store(std::move(text), c.text.size(), std::move(starts), c.starts.size(),
                          false);
    for (std::int32_t i = 1; i < store.Count(); ++i) {
      SCOPED_TRACE(i);
      const std::string_view line = store.Line(i);
      EXPECT_LE(line.size(), c.text.size());
      const std::size_t next = static_cast<std::size_t>(i) + 1 < c.starts.size()
                                   ? c.starts[static_cast<std::size_t>(i) + 1]
                                   : c.text.size();
      if (next <= c.starts[static_cast<std::size_t>(i)]) {
        EXPECT_TRUE(line.empty());
      }
    }
  }
}

}  // namespace
}  // namespace reader
