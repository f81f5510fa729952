#include "split.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "errors.h"
#include "line_rule.h"
#include "memory.h"

namespace reader {
namespace {

using Scan = SplitTuning::Scan;
using Lines = std::vector<std::string>;

// A block of exactly the text's size: where the blocks are heap blocks under
// AddressSanitizer, a read past the text is reported.
Block TextBlock(const std::string& text) {
  Block block;
  EXPECT_TRUE(block.Allocate(text.size()));
  if (!text.empty()) std::memcpy(block.data(), text.data(), text.size());
  return block;
}

LineStore Split(const std::string& text, const SplitTuning& tuning) {
  return SplitLines(TextBlock(text), text.size(), tuning);
}

Lines LinesOf(const LineStore& store) {
  Lines lines;
  for (std::int32_t i = 0; i < store.Count(); ++i) lines.emplace_back(store.Line(i));
  return lines;
}

// Where each line lies in the text, and where the text ends: two splits with
// the same layout give the same list whatever is appended later.
std::vector<std::pair<std::size_t, std::size_t>> Layout(const LineStore& store) {
  std::vector<std::pair<std::size_t, std::size_t>> layout;
  layout.emplace_back(store.TextBytes(), 0);
  for (std::int32_t i = 0; i < store.Count(); ++i) {
    const std::string_view line = store.Line(i);
    layout.emplace_back(static_cast<std::size_t>(line.data() - store.Text()), line.size());
  }
  return layout;
}

// The layout the plain rule gives.
std::vector<std::pair<std::size_t, std::size_t>> PlainLayout(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> layout;
  layout.emplace_back(rule::TextEnd(text), 0);
  for (const std::string_view line : rule::Lines(text))
    layout.emplace_back(static_cast<std::size_t>(line.data() - text.data()), line.size());
  return layout;
}

SplitTuning Tuning(Scan scan, unsigned threads = 1, std::size_t chunk = 0, bool wide = false) {
  SplitTuning tuning;
  tuning.scan = scan;
  tuning.threads = threads;
  tuning.chunk_bytes = chunk;
  tuning.wide_starts = wide;
  return tuning;
}

std::string Describe(const SplitTuning& t) {
  static const char* const kNames[] = {"best", "portable", "sse2", "avx2"};
  return std::string(kNames[static_cast<int>(t.scan)]) + " threads=" + std::to_string(t.threads) +
         " chunk=" + std::to_string(t.chunk_bytes) + (t.wide_starts ? " wide" : "");
}

// Every way of splitting this machine can run: each scan whole, in pieces
// small enough to cut through CR LF pairs and blocks, on several threads, and
// with 64-bit starts.
std::vector<SplitTuning> AllWays() {
  std::vector<SplitTuning> ways = {Tuning(Scan::kBest, 0)};
  for (Scan scan : {Scan::kPortable, Scan::kSse2, Scan::kAvx2}) {
    if (!SplitScanAvailable(scan)) continue;
    for (bool wide : {false, true}) {
      ways.push_back(Tuning(scan, 1, 0, wide));
      ways.push_back(Tuning(scan, 3, 1, wide));
      ways.push_back(Tuning(scan, 2, 7, wide));
      ways.push_back(Tuning(scan, 4, 64, wide));
      ways.push_back(Tuning(scan, 1, 65, wide));
    }
  }
  return ways;
}

struct Case {
  std::string text;
  Lines lines;
};

TEST(SplitLines, TableOfTextsGivesTheSameLinesEveryWay) {
  const std::string million(1'000'000, 'x');
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r", {"a"}},
      {std::string("a\0b\r\nc", 6), {"a"}},
      {std::string("\0a\r\n", 4), {}},
      {std::string("a\r\0\nb", 5), {"a"}},
      {"\xEF\xBB\xBF"
       "a\r\nb",
       {"\xEF\xBB\xBF"
        "a",
        "b"}},
      {std::string("\xFF\xFE"
                   "a\0\r\0\n\0",
                   8),
       {"\xFF\xFE"
        "a"}},
      {"\ta  ", {"\ta  "}},
      {"\xD6\xD0\xCE\xC4\r\n", {"\xD6\xD0\xCE\xC4"}},
      {"\x01\x0C\x1A\x7F\x80\xFF", {"\x01\x0C\x1A\x7F\x80\xFF"}},
      // A CR LF and a CR in the last places of a 64-byte block, and a CR
      // whose LF is the first byte after the text's end.
      {std::string(62, 'a') + "\r\n" + "b", {std::string(62, 'a'), "b"}},
      {std::string(63, 'a') + "\r\nb\r", {std::string(63, 'a'), "b"}},
      {std::string(63, 'a') + "\r" + std::string(64, 'b'),
       {std::string(63, 'a'), std::string(64, 'b')}},
      // Starts that fill whole pages, 32-bit and 64-bit ones.
      {std::string(1024, '\n'), Lines(1024, "")},
      {million, {million}},
  };
  for (const SplitTuning& way : AllWays()) {
    for (const Case& c : cases) {
      EXPECT_EQ(LinesOf(Split(c.text, way)), c.lines)
          << Describe(way) << " text of " << c.text.size() << " bytes";
    }
  }
}

// Random texts dense in CR, LF and NUL, of sizes around the block and piece
// borders, split every way, must come out as the plain rule has it.
TEST(SplitLines, FastWaysMatchThePlainRuleOnRandomTexts) {
  std::mt19937 random(20240611);
  const std::string bytes = "\r\n\r\n\r\nab\xD6\xD0";
  const std::vector<SplitTuning> ways = AllWays();
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = round < 200
                                 ? static_cast<std::size_t>(round)
                                 : std::uniform_int_distribution<std::size_t>(0, 700)(random);
    // Every third text has a few NULs.
    const bool nuls = round % 3 == 0;
    std::string text(size, 'a');
    for (char& byte : text) {
      const auto roll = random() % 100;
      byte = nuls && roll == 0 ? '\0' : bytes[roll % bytes.size()];
    }
    const auto expected = PlainLayout(text);
    for (const SplitTuning& way : ways) {
      ASSERT_EQ(Layout(Split(text, way)), expected) << Describe(way) << " round " << round;
    }
  }
}

// Lines of about 60 bytes, and lines of a byte or two, whose blocks have
// their starts written many at a time, right up to the next piece's.
TEST(SplitLines, ThreadedSplitOfALargeTextMatchesThePlainRule) {
  std::mt19937 random(7);
  for (const unsigned spread : {64U, 3U}) {
    std::string text(3 << 20, 'a');
    for (char& byte : text) {
      const auto roll = random() % spread;
      byte = roll == 0 ? '\r' : roll == 1 ? '\n' : roll == 2 ? '\xC4' : 'a';
    }
    // No NUL, a NUL in the first piece (the others must not count), one late.
    for (std::size_t nul : {text.size(), std::size_t{70'000}, text.size() - 5}) {
      std::string with_nul = text;
      if (nul < text.size()) with_nul[nul] = '\0';
      const auto expected = PlainLayout(with_nul);
      for (std::size_t chunk : {std::size_t{0}, std::size_t{65'536}, std::size_t{4'097}}) {
        for (Scan scan : {Scan::kBest, Scan::kSse2}) {
          const SplitTuning way = Tuning(scan, 8, chunk);
          EXPECT_EQ(Layout(Split(with_nul, way)), expected)
              << Describe(way) << " nul " << nul << " spread " << spread;
        }
      }
    }
  }
}

// A text whose first NUL is the first byte of a piece, right after line ends:
// the line end before the NUL starts no line, and no start may be written
// for it past the array.
TEST(SplitLines, NulOnAPieceBorderAfterLineEnds) {
  constexpr std::size_t kFourMiB = std::size_t{4} << 20;
  for (const std::size_t border : {kFourMiB, std::size_t{4096}, std::size_t{64}, std::size_t{7}}) {
    for (const char* ends : {"\n\n", "\r\n\r", "\n\r\n", "x\n"}) {
      std::string text(border - std::strlen(ends), 'a');
      text += ends;
      text += std::string("\0b\nc", 4);
      const auto expected = PlainLayout(text);
      for (Scan scan : {Scan::kBest, Scan::kPortable, Scan::kSse2}) {
        if (!SplitScanAvailable(scan)) continue;
        for (const std::size_t chunk : {std::size_t{0}, border}) {
          for (unsigned threads : {1U, 3U}) {
            const SplitTuning way = Tuning(scan, threads, chunk);
            EXPECT_EQ(Layout(Split(text, way)), expected) << Describe(way) << " border " << border;
          }
        }
      }
    }
  }
}

TEST(SplitLines, StoreAdoptsTheBlockWithoutCopying) {
  const std::string text = "one\r\ntwo\nthree";
  Block block = TextBlock(text);
  const void* bytes = block.data();
  const LineStore store = SplitLines(std::move(block), text.size());
  EXPECT_EQ(static_cast<const void*>(store.Text()), bytes);
  EXPECT_EQ(store.StartBytes(), 3 * 4u);
  EXPECT_EQ(LinesOf(store), (Lines{"one", "two", "three"}));
}

TEST(SplitLines, MoreLinesThanAListHoldsCannotBeInserted) {
  for (Scan scan : {Scan::kPortable, Scan::kBest}) {
    SplitTuning tuning = Tuning(scan, 2, 3);
    tuning.max_lines = 3;
    EXPECT_EQ(Split("a\nb\nc\n", tuning).Count(), 3);
    EXPECT_EQ(Split("a\nb\nc", tuning).Count(), 3);
    try {
      Split("a\nb\nc\n\n", tuning);
      ADD_FAILURE() << "four lines stored";
    } catch (const EOutOfResources& error) {
      EXPECT_EQ(error.Message(), "Unable to insert a line");
    }
  }
}

TEST(SplitLines, StartsThatCannotBeStoredRaiseAndTextsWithoutLinesNeedNone) {
  for (Scan scan : {Scan::kPortable, Scan::kBest}) {
    Block two_lines = TextBlock("a\nb\n");
    Block nul_first = TextBlock(std::string("\0a\nb", 4));
    Block empty = TextBlock("");
    memory::SetFailureHook([](std::size_t) { return false; });
    EXPECT_THROW(SplitLines(std::move(two_lines), 4, Tuning(scan)), EOutOfResources);
    EXPECT_EQ(SplitLines(std::move(nul_first), 4, Tuning(scan)).Count(), 0);
    EXPECT_EQ(SplitLines(std::move(empty), 0, Tuning(scan)).Count(), 0);
    // A copy that cannot be had is the text's own memory running out.
    try {
      (void)SplitLines("a\nb\n", Tuning(scan));
      ADD_FAILURE() << "text copied without memory";
    } catch (const EOutOfMemory& error) {
      EXPECT_EQ(error.Message(), "Out of memory");
    }
    memory::SetFailureHook({});
  }
}

// A counter takes in pieces of `chunk` bytes in the given order, on
// `threads` threads, leaving out every `leave_out`-th for SplitCounted.
struct Intake {
  std::size_t chunk;
  unsigned threads;
  bool reverse;
  std::size_t leave_out;  // 0: none
  bool wide;              // 64-bit starts
};

LineStore SplitTakenIn(const std::string& text, const Intake& intake, std::uint32_t seed,
                       std::size_t max_lines = LineStore::kMaxLines) {
  Block block = TextBlock(text);
  SplitTuning tuning = Tuning(Scan::kBest, 1, intake.chunk, intake.wide);
  tuning.max_lines = max_lines;
  LineCounter counter(block.as<const char>(), text.size(), tuning);
  std::vector<std::size_t> order;
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) {
    if (intake.leave_out == 0 || piece % intake.leave_out != 1) order.push_back(piece);
  }
  if (intake.reverse) {
    std::reverse(order.begin(), order.end());
  } else {
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  }
  std::vector<std::thread> takers;
  for (unsigned t = 0; t < intake.threads; ++t) {
    takers.emplace_back([&, t] {
      for (std::size_t i = t; i < order.size(); i += intake.threads) counter.Count(order[i]);
    });
  }
  for (std::thread& taker : takers) taker.join();
  return SplitCounted(std::move(block), text.size(), counter, 2);
}

const Intake kIntakes[] = {
    {1, 1, true, 0, false},  {7, 3, false, 0, false}, {64, 2, false, 3, false},
    {65, 1, false, 0, true}, {130, 4, true, 2, true}, {0, 2, false, 0, false},
};

// Pieces taken in out of order, some left to the end, CR LF pairs and NULs
// cut by their borders: the lines are those of the plain rule.
TEST(SplitCounted, PiecesTakenInAnyOrderGiveThePlainRulesLines) {
  std::mt19937 random(99);
  const std::string bytes = "\r\n\r\n\r\nab\xD6\xD0";
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = round < 150
                                 ? static_cast<std::size_t>(round)
                                 : std::uniform_int_distribution<std::size_t>(0, 2000)(random);
    std::string text(size, 'a');
    for (char& byte : text) {
      const auto roll = random() % 200;
      byte = round % 3 == 0 && roll == 0 ? '\0' : bytes[roll % bytes.size()];
    }
    const auto expected = PlainLayout(text);
    for (const Intake& intake : kIntakes) {
      ASSERT_EQ(Layout(SplitTakenIn(text, intake, static_cast<std::uint32_t>(round))), expected)
          << "round " << round << " chunk " << intake.chunk << " threads " << intake.threads;
    }
  }
}

// 64-bit starts without the array up front (no address space for it): each
// piece's starts are kept as it is counted, and only placed at the end. Where
// the memory for keeping them, or for the exact array while they are kept,
// cannot be had, the pieces are scanned again; the lines never change.
TEST(SplitCounted, StartsKeptWithoutTheArrayUpFrontGiveThePlainRulesLines) {
  struct Refusal {
    const char* what;
    // Whether to refuse the n-th request for `bytes`, of a text with `lines`
    // lines: the text's block is request 0, the array up front request 1.
    bool (*refuse)(int n, std::size_t bytes, std::size_t lines);
  };
  static std::atomic<bool> refused_once{false};
  const Refusal refusals[] = {
      {"the array up front", [](int n, std::size_t, std::size_t) { return n == 1; }},
      {"and the chunks to keep starts in",
       [](int n, std::size_t bytes, std::size_t) { return n == 1 || bytes >= (16u << 20); }},
      {"and the exact array once",
       [](int n, std::size_t bytes, std::size_t lines) {
         if (n == 1) refused_once = false;
         return n == 1 || (n > 1 && bytes == lines * 8 && !refused_once.exchange(true));
       }},
  };
  const auto check = [&](const std::string& text, const Refusal& refusal, const Intake& intake,
                         std::uint32_t seed) {
    const auto expected = PlainLayout(text);
    std::atomic<int> requests{0};
    memory::SetFailureHook([&](std::size_t bytes) {
      return !refusal.refuse(requests.fetch_add(1), bytes, expected.size() - 1);
    });
    std::vector<std::pair<std::size_t, std::size_t>> layout;
    try {
      layout = Layout(SplitTakenIn(text, intake, seed));
    } catch (const Exception& error) {
      ADD_FAILURE() << error.Message();
    }
    memory::SetFailureHook({});
    EXPECT_EQ(layout, expected) << "refused " << refusal.what << ", chunk " << intake.chunk
                                << " threads " << intake.threads;
  };
  // Texts of lines long enough for their starts to be kept, some with NULs,
  // in pieces that cut CR LF pairs.
  const Intake intakes[] = {{1, 1, true, 0, true},
                            {7, 3, false, 0, true},
                            {130, 4, true, 2, true},
                            {200, 2, false, 3, true}};
  std::mt19937 random(7);
  const std::string ends = "\r\n\r\n\n\r";
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string text(std::uniform_int_distribution<std::size_t>(0, 3000)(random), 'a');
    for (char& byte : text) {
      const auto roll = random() % 300;
      if (roll < 12) byte = ends[roll % ends.size()];
      if (round % 4 == 0 && roll == 12) byte = '\0';
    }
    for (const Refusal& refusal : {refusals[0], refusals[1]}) {
      for (const Intake& intake : intakes) {
        check(text, refusal, intake, static_cast<std::uint32_t>(round));
      }
    }
  }
  // The exact array is refused while starts are kept: they are given back
  // and the text is scanned again.
  std::string text;
  while (text.size() < 5000) text += std::string(37, 'x') + (text.size() % 3 ? "\r\n" : "\n");
  for (const Intake& intake : {intakes[2], intakes[3]}) check(text, refusals[2], intake, 1);
}

// A text past 4 GiB, made of one period of 2 MiB mapped over and over: a
// leading LF, lines ended by LF or CR LF, and a last line whose CR pairs with
// the next period's LF, so that a CR LF pair reaches across every multiple of
// 4 GiB. Every way of splitting gives the lines the period tells, in 4 bytes a
// line where the pieces never reach across a multiple of 4 GiB, else in 8.
TEST(SplitLines, TextPastFourGibibytesGivesItsLinesEveryWay) {
  constexpr std::size_t kPeriod = std::size_t{2} << 20;
  constexpr std::size_t kPeriods = 2050;
  constexpr std::size_t kSize = kPeriod * kPeriods;
  std::string period = "\n";
  std::vector<std::pair<std::size_t, std::size_t>> body;  // offset, length
  for (std::size_t n = 0; period.size() < kPeriod - 2000; ++n) {
    const std::size_t length = 100 + n * 37 % 1300;
    body.emplace_back(period.size(), length);
    period += std::string(length, static_cast<char>('a' + n % 26));
    period += n % 3 == 0 ? "\r\n" : "\n";
  }
  body.emplace_back(period.size(), kPeriod - 1 - period.size());
  period += std::string(kPeriod - 1 - period.size(), 'z') + "\r";

  const int fd = memfd_create("period", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, period.data(), period.size()), static_cast<ssize_t>(period.size()));
  void* area = mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) {
    close(fd);
    GTEST_SKIP() << "SKIPPED: no address space for a text of 4 GiB";
  }
  char* const text = static_cast<char*>(area);
  for (std::size_t k = 0; k < kPeriods; ++k) {
    ASSERT_NE(mmap(text + k * kPeriod, kPeriod, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0),
              MAP_FAILED);
  }
  close(fd);

  const auto check = [&](const LineStore& store, std::size_t width, const std::string& way) {
    SCOPED_TRACE(way);
    ASSERT_EQ(static_cast<std::size_t>(store.Count()), 1 + kPeriods * body.size());
    EXPECT_EQ(store.StartBytes(), static_cast<std::size_t>(store.Count()) * width);
    EXPECT_EQ(store.Line(0).size(), 0u);
    std::size_t wrong = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(store.Count()); ++i) {
      const auto& [offset, length] = body[(i - 1) % body.size()];
      const std::string_view line = store.Line(static_cast<std::int32_t>(i));
      const std::size_t start = (i - 1) / body.size() * kPeriod + offset;
      if (static_cast<std::size_t>(line.data() - text) != start || line.size() != length) {
        if (++wrong <= 3) ADD_FAILURE() << "line " << i << " at " << (line.data() - text);
      }
    }
    EXPECT_EQ(wrong, 0u);
  };
  struct Way {
    unsigned threads;
    std::size_t chunk;
    bool wide;
    std::size_t width;
  };
  for (const Way& way : {Way{1, 0, false, 4}, Way{2, 0, false, 4}, Way{4, 0, false, 4},
                         Way{2, 3 << 20, false, 8}, Way{4, 0, true, 8}}) {
    check(SplitLines(Block::View(text, kSize), kSize,
                     Tuning(Scan::kBest, way.threads, way.chunk, way.wide)),
          way.width, Describe(Tuning(Scan::kBest, way.threads, way.chunk, way.wide)));
  }
  // Counted piece by piece out of order, as a file is while it is read.
  LineCounter counter(text, kSize);
  std::vector<std::size_t> order(counter.Pieces());
  for (std::size_t piece = 0; piece < order.size(); ++piece)
    order[piece] = order.size() - 1 - piece;
  std::vector<std::thread> takers;
  for (unsigned t = 0; t < 3; ++t) {
    takers.emplace_back([&, t] {
      for (std::size_t i = t; i < order.size(); i += 3) counter.Count(order[i]);
    });
  }
  for (std::thread& taker : takers) taker.join();
  check(SplitCounted(Block::View(text, kSize), kSize, counter, 2), 4, "counted as read");
  munmap(area, kSize);
}

// Lines appended to a text that reaches 4 GiB keep 32-bit starts, the first
// one past 4 GiB rising to the next 4 GiB.
TEST(LineStore, LinesAppendedPastFourGibibytesKeepTheirPlace) {
  constexpr std::size_t kFour = std::size_t{1} << 32;
  Block text;
  if (!text.Allocate(kFour + 4096)) GTEST_SKIP() << "SKIPPED: no room for a text of 4 GiB";
  std::memcpy(text.data(), "head", 4);
  Block starts;
  ASSERT_TRUE(starts.Allocate(sizeof(std::uint32_t)));
  starts.as<std::uint32_t>()[0] = 0;
  char* const bytes = text.as<char>();
  LineStore store(std::move(text), kFour - 3, std::move(starts), 1, false);
  for (const char* line : {"ab", "c", "def"}) store.Append(line);
  ASSERT_EQ(store.Count(), 4);
  EXPECT_EQ(store.StartBytes(), 4 * 4u);
  const std::size_t at[] = {kFour - 3, kFour, kFour + 2};
  const char* const lines[] = {"ab", "c", "def"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(store.Line(i + 1), lines[i]);
    EXPECT_EQ(static_cast<std::size_t>(store.Line(i + 1).data() - store.Text()), at[i]);
  }
  EXPECT_EQ(store.Text(), bytes);
  EXPECT_EQ(store.Line(0).substr(0, 4), std::string_view("head"));
}

TEST(SplitCounted, MoreLinesThanAListHoldsOrStartsThatCannotBeStoredRaise) {
  for (const Intake& intake : kIntakes) {
    EXPECT_EQ(SplitTakenIn("a\nb\nc\r\n", intake, 1, 3).Count(), 3);
    EXPECT_THROW(SplitTakenIn("a\nb\nc\n\r", intake, 1, 3), EOutOfResources);
  }
  // Without the array taken up front, the exact one cannot be had either.
  std::string text(1000, '\n');
  Block block = TextBlock(text);
  memory::SetFailureHook([](std::size_t) { return false; });
  LineCounter counter(block.as<const char>(), text.size());
  EXPECT_THROW(SplitCounted(std::move(block), text.size(), counter), EOutOfResources);
  memory::SetFailureHook({});
}

TEST(SplitCounted, StartsArrayIsCutToTheLinesAndTheTextStaysInPlace) {
  const std::string text = std::string(5000, 'x') + "\r\n" + std::string(3000, 'y') + "\r";
  Block block = TextBlock(text);
  const void* bytes = block.data();
  SplitTuning tuning;
  tuning.chunk_bytes = 1024;
  LineCounter counter(block.as<const char>(), text.size(), tuning);
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) counter.Count(piece);
  const LineStore store = SplitCounted(std::move(block), text.size(), counter);
  EXPECT_EQ(static_cast<const void*>(store.Text()), bytes);
  EXPECT_EQ(store.StartBytes(), 2 * 4u);
  EXPECT_EQ(LinesOf(store), (Lines{std::string(5000, 'x'), std::string(3000, 'y')}));
}

}  // namespace
}  // namespace reader
