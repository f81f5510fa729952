#include "search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search_rule.h"
#include "search_tuning.h"
#include "split.h"

namespace reader {
namespace {

std::int32_t Find(const LineStore& store, std::string_view needle, std::int32_t from,
                  bool down = true, bool match_case = true, CharRule rule = CharRule::kDoubleByte,
                  unsigned threads = 0) {
  SearchRequest request;
  request.needle = needle;
  request.match_case = match_case;
  request.down = down;
  request.rule = rule;
  request.from = from;
  SearchControl control;
  return FindLine(store, request, control, threads);
}

// One line of text and a needle: whether the line matches.
struct Case {
  const char* what;
  std::string line;
  std::string needle;
  bool match_case;
  CharRule rule;
  bool matches;
};

constexpr CharRule kGbk = CharRule::kDoubleByte;
constexpr CharRule kGb18030 = CharRule::kGb18030;
constexpr CharRule kUtf8 = CharRule::kUtf8;

TEST(SearchTest, LinesAndNeedles) {
  const std::vector<Case> cases = {
      // "丄" is 81 41: its trail byte is "A".
      {"trail byte A is no letter", "\x81\x41", "A", true, kGbk, false},
      {"trail byte A, folded", "\x81\x41", "a", false, kGbk, false},
      {"A after the character", "\x81\x41\x41", "A", true, kGbk, true},
      {"trail byte then A", "x\x81\x41y", "Ay", true, kGbk, false},
      {"three leads: the third starts a character", "\xB0\xA1\xB0\x41", "\xB0\x41", true, kGbk,
       true},
      {"lead as trail of the one before", "\xB0\xB0\xA1", "\xB0\xA1", true, kGbk, false},
      {"a lead byte at the line's end", "ab\x81", "\x81", true, kGbk, true},
      {"ASCII folds", "Hello World", "hello world", false, kGbk, true},
      {"ASCII case kept", "Hello World", "hello", true, kGbk, false},
      {"no folding above 0x7F", "\xC0\xE0", "\xE0\xE0", false, kUtf8, false},
      {"punctuation does not fold", "[", "{", false, kGbk, false},
      {"@ is not `", "@", "`", false, kGbk, false},
      {"match at the line's start", "needle in", "needle", true, kGbk, true},
      {"match at the line's end", "in needle", "needle", true, kGbk, true},
      {"needle longer than the line", "need", "needle", true, kGbk, false},
      {"empty line", "", "x", true, kGbk, false},
      {"GB18030 four bytes hide a lead", "\x81\x30\x81\x30", "\x81\x30", true, kGb18030, false},
      {"GB18030 four-byte middle", "\x81\x30\x81\x30", "\x30\x81", true, kGb18030, false},
      {"GB18030 after four bytes", "\x81\x30\x81\x30\x41", "A", true, kGb18030, true},
      {"GB18030: no four bytes without a third lead", "\x81\x30\x41\x30", "A", true, kGb18030,
       true},
      {"GB18030 two-byte trail", "\x81\x41", "A", true, kGb18030, false},
      {"GB18030 four-byte characters, then A", "\x81\x30\x81\x30\x81\x30\x81\x30\x41", "A", true,
       kGb18030, true},
      {"GBK: a lead before a digit is a character alone", "\x81\x30\x81\x30", "\x30\x81", true,
       kGbk, true},
      {"GBK: 81 30 81 starts a character", "\x81\x30\x81\x31", "\x81\x31", true, kGbk, true},
      {"UTF-8 character",
       "a\xE4\xB8\xAD"
       "b",
       "\xE4\xB8\xAD", true, kUtf8, true},
      {"UTF-8 continuation never starts",
       "a\xE4\xB8\xAD"
       "b",
       "\xB8\xAD", true, kUtf8, false},
      {"UTF-8 ASCII after a lead",
       "\xE4"
       "A",
       "A", true, kUtf8, true},
      {"UTF-8 has no trail rule", "\x81\x41", "A", true, kUtf8, true},
      // Folding touches only letters that are characters by themselves.
      {"GBK: \xE9\x4C (chang) is not \xE9\x6C (zha)", "\xE9\x6C\xBF\xDA", "\xE9\x4C", false, kGbk,
       false},
      {"GBK: \xE9\x4C found with folding", "\xE9\x4C\xB3\xC7", "\xE9\x4C", false, kGbk, true},
      {"Big5: \xA4\x48 (ren) is not \xA4\x68 (shi)", "\xA4\x68\xA7\x4C", "\xA4\x48", false, kGbk,
       false},
      {"GB18030: a folded trail byte", "\x81\x41", "a", false, kGb18030, false},
      {"z finds Z with folding", "xZ", "z", false, kGbk, true},
      {"Z finds z with folding", "xz", "Z", false, kGb18030, true},
      // A lead byte with no trail after it is a character by itself, as shown.
      {"GBK: 81 then 0zero", "\x81\x30\x7A\x65\x72\x6F", "0zero", true, kGbk, true},
      {"GB18030: 81 then 0hello", "\x81\x30hello world", "hello", true, kGb18030, true},
      {"GBK: 81 FF are two characters", "\x81\xFFz", "\xFFz", true, kGbk, true},
      {"GB18030: 81 FF is one character", "\x81\xFFz", "\xFFz", true, kGb18030, false},
      {"GB18030: four bytes hide 81 39 x", "\x81\x39\x81\x39x", "\x81\x39x", true, kGb18030, false},
      {"GBK: A1 B0 inside B0 A1 B0 A1 B0", "\xB0\xA1\xB0\xA1\xB0", "\xA1\xB0", true, kGbk, false},
      // A match ends where a character of the line ends.
      {"GBK: a needle ending in half a character", "x\x81\x40", "x\x81", true, kGbk, false},
      {"GB18030: a needle ending in a four-byte character", "x\x81\x30\x81\x30", "x\x81\x30", true,
       kGb18030, false},
      {"UTF-8: a needle ending in a cut sequence", "x\xE4\xB8\xAD", "x\xE4\xB8", true, kUtf8,
       false},
      // UTF-8: every byte of what is not well-formed is a character.
      {"UTF-8: an orphan continuation byte", "\xE4\xB8z", "\xB8z", true, kUtf8, true},
      {"UTF-8: an overlong form", "\xC0\x80", "\x80", true, kUtf8, true},
      {"UTF-8: a surrogate", "\xED\xA0\x80", "\xA0\x80", true, kUtf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line first in the text and after another, searched in one piece or
    // in small ones, with the boundaries of long lines worked out every byte
    // or every few.
    for (const bool first : {true, false}) {
      const LineStore store = SplitLines((first ? "" : "==\n") + c.line + "\n==\n");
      const std::int32_t line = first ? 0 : 1;
      for (const std::size_t sync : {0, 1, 3}) {
        SearchTuning tuning;
        tuning.sync_bytes = sync;
        tuning.piece_bytes = sync * 2;
        for (const bool down : {true, false}) {
          SCOPED_TRACE(testing::Message() << (first ? "first line" : "second line") << ", sync "
                                          << sync << (down ? ", down" : ", up"));
          SearchRequest request;
          request.needle = c.needle;
          request.match_case = c.match_case;
          request.rule = c.rule;
          request.down = down;
          request.from = down ? 0 : store.Count() - 1;
          SearchControl control;
          EXPECT_EQ(FindLine(store, request, control, 2, tuning),
                    c.matches ? line : kSearchNotFound);
        }
      }
    }
  }
}

TEST(SearchTest, DirectionsAndEnds) {
  const LineStore store = SplitLines("x first\nmiddle\nx\n\nlast x");
  struct Dir {
    std::int32_t from;
    bool down;
    std::int32_t found;
  };
  for (const Dir d : {Dir{0, true, 0}, Dir{1, true, 2}, Dir{3, true, 4}, Dir{4, true, 4},
                      Dir{4, false, 4}, Dir{3, false, 2}, Dir{1, false, 0}, Dir{0, false, 0},
                      Dir{-1, true, kSearchNotFound}, Dir{5, false, kSearchNotFound},
                      Dir{5, true, kSearchNotFound}, Dir{-1, false, kSearchNotFound}}) {
    SCOPED_TRACE(testing::Message() << "from " << d.from << (d.down ? " down" : " up"));
    EXPECT_EQ(Find(store, "x", d.from, d.down), d.found);
  }
  EXPECT_EQ(Find(store, "nothing", 0, true), kSearchNotFound);
  EXPECT_EQ(Find(store, "nothing", 4, false), kSearchNotFound);
}

TEST(SearchTest, LineEndsOfEveryKind) {
  // CR LF, a lone CR, LF, an empty line and a last line without a line end.
  const LineStore store = SplitLines("ab\r\ncd\ref\n\r\ngh");
  ASSERT_EQ(store.Count(), 5);
  for (const char* needle : {"b\r", "\rc", "bc", "de", "fg", "d\re"}) {
    SCOPED_TRACE(needle);
    EXPECT_EQ(Find(store, needle, 0), kSearchNotFound);
  }
  EXPECT_EQ(Find(store, "ab", 0), 0);
  EXPECT_EQ(Find(store, "cd", 0), 1);
  EXPECT_EQ(Find(store, "ef", 3, false), 2);
  EXPECT_EQ(Find(store, "gh", 0), 4);
  EXPECT_EQ(Find(store, "h", 4, false), 4);
}

TEST(SearchTest, AMatchNeverRunsIntoAnAppendedLine) {
  // The text's last line has no line end, so the appended line's bytes follow
  // its own right away; and an appended line ends at its NUL.
  LineStore store = SplitLines("one\ntw\x81");
  store.Append("Ao");
  store.Append("three");
  ASSERT_EQ(store.Count(), 4);
  EXPECT_EQ(Find(store, "wA", 0), kSearchNotFound);
  EXPECT_EQ(Find(store, "tw", 0), 1);
  // "A" starts the appended line even though a lead byte stands before it.
  EXPECT_EQ(Find(store, "A", 0), 2);
  EXPECT_EQ(Find(store, "A", 0, true, true, kGb18030), 2);
  EXPECT_EQ(Find(store, "othree", 0), kSearchNotFound);
  EXPECT_EQ(Find(store, "ee", 3, false), 3);
}

TEST(SearchTest, SearchBytesRunFromTheLineToTheEndInTheSearchDirection) {
  const LineStore store = SplitLines("ab\ncd\r\nef");
  SearchRequest request;
  request.needle = "x";
  request.from = 1;
  EXPECT_EQ(SearchBytes(store, request), 6U);  // "cd\r\nef"
  request.down = false;
  EXPECT_EQ(SearchBytes(store, request), 7U);  // "ab\ncd\r\n"
  request.from = 2;
  EXPECT_EQ(SearchBytes(store, request), 9U);
  request.from = 3;
  EXPECT_EQ(SearchBytes(store, request), 0U);
}

// Text drawn from a few bytes that make matches, lead bytes, trail bytes,
// GB18030 four-byte characters and UTF-8 sequences common, with now and then
// any byte value at all.
std::string RandomText(std::mt19937& random, std::size_t size) {
  static constexpr char kBytes[] = {'a',    'A',    'b',    '0',    '5',    '\n',   '\r',   '\x81',
                                    '\xB0', '\xFE', '\xFF', '\x80', '\xBF', '\xE4', '\x40', ' ',
                                    'z',    'Z',    '9',    '[',    '{',    '\xA4', '\x68', '\x48'};
  std::string text(size, ' ');
  const std::size_t alphabet = 4 + random() % (sizeof kBytes - 4);
  const unsigned any = random() % 4;  // in eighths: how often a byte is any value
  for (char& c : text) {
    c = random() % 8 < any ? static_cast<char>(random() % 256) : kBytes[random() % alphabet];
  }
  return text;
}

std::string RandomNeedle(std::mt19937& random, std::string_view text) {
  std::string needle;
  const std::size_t size = 1 + random() % 5;
  if (random() % 4 != 0 && !text.empty()) {
    needle = std::string(text.substr(random() % text.size(), size));
  } else {
    needle = RandomText(random, size);
  }
  std::erase_if(needle, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
  if (needle.empty()) needle.push_back('a');
  // Some letters change case, for the searches that fold.
  for (char& c : needle) {
    if (random() % 3 == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) c ^= 0x20;
  }
  return needle;
}

std::vector<SearchTuning> Tunings() {
  std::vector<SearchTuning> tunings;
  for (const SearchTuning::Scan scan :
       {SearchTuning::Scan::kPortable, SearchTuning::Scan::kSse2, SearchTuning::Scan::kAvx2}) {
    if (!SearchScanAvailable(scan)) continue;
    for (const std::size_t piece :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      SearchTuning tuning;
      tuning.scan = scan;
      tuning.piece_bytes = piece;
      tuning.sync_bytes = piece == 0 ? 0 : piece % 5 + 1;
      tunings.push_back(tuning);
    }
  }
  return tunings;
}

TEST(SearchTest, AgreesWithThePlainRuleOnRandomText) {
  std::mt19937 random(20);
  const std::vector<SearchTuning> tunings = Tunings();
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomText(random, random() % (round < 300 ? 200 : 3000));
    SplitTuning split;
    split.wide_starts = round % 2 == 1;
    LineStore store = SplitLines(text, split);
    if (round % 5 == 0 && !text.empty()) store.Append(RandomText(random, random() % 8));
    if (store.Count() == 0) continue;
    for (int query = 0; query < 8; ++query) {
      const std::string needle = RandomNeedle(random, text);
      SearchRequest request;
      request.needle = needle;
      request.match_case = random() % 2 == 0;
      request.down = random() % 2 == 0;
      request.rule = static_cast<CharRule>(random() % 3);
      request.from = static_cast<std::int32_t>(random() % static_cast<unsigned>(store.Count()));
      const std::int32_t expected = rule::FindLine(store, request);
      const SearchTuning& tuning = tunings[random() % tunings.size()];
      SearchControl control;
      const unsigned threads = 1 + random() % 3;
      ASSERT_EQ(FindLine(store, request, control, threads, tuning), expected)
          << "round " << round << " query " << query << " from " << request.from
          << (request.down ? " down" : " up") << " rule " << static_cast<int>(request.rule)
          << (request.match_case ? "" : " folding") << " scan " << static_cast<int>(tuning.scan)
          << " piece " << tuning.piece_bytes << " sync " << tuning.sync_bytes << " threads "
          << threads;
    }
  }
}

// A line of a megabyte made of lead bytes, one ASCII byte early on (after an
// even number of them), then "A": whether "A" is a trail byte follows from
// how many lead bytes stand between them. Only the line's sync points keep
// the boundary tests short, and every thread must get the same answer from
// them.
TEST(SearchTest, LongLinesOfLeadBytes) {
  for (const std::size_t leads : {(std::size_t{1} << 20) + 1, std::size_t{1} << 20}) {
    std::string text(1000, '\xB0');
    text += 'x';
    text.append(leads, '\xB0');
    text += "A\n";
    const LineStore store = SplitLines(text);
    const bool trail = leads % 2 == 1;
    for (const CharRule rule : {kGbk, kGb18030}) {
      for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(testing::Message() << leads << " lead bytes, rule " << static_cast<int>(rule)
                                        << ", threads " << threads);
        EXPECT_EQ(Find(store, "A", 0, true, true, rule, threads), trail ? kSearchNotFound : 0);
        EXPECT_EQ(Find(store, "\xB0\x41", 0, false, true, rule, threads),
                  trail ? 0 : kSearchNotFound);
        EXPECT_EQ(Find(store, "x\xB0\xB0", 0, true, true, rule, threads), 0);
        EXPECT_EQ(Find(store, "x\xB0", 0, true, true, rule, threads), kSearchNotFound);
      }
    }
  }
}

// The vector scans compare two bytes of the needle in each of 64 places at a
// time, a letter's with bit 5 set when the search folds. A byte beside the
// letter whose bit 5 is clear ("[", not "{") must still be compared exactly,
// wherever in the block the pair stands.
TEST(SearchTest, TheScansFoldOnlyTheLetters) {
  for (const SearchTuning::Scan scan :
       {SearchTuning::Scan::kPortable, SearchTuning::Scan::kSse2, SearchTuning::Scan::kAvx2}) {
    if (!SearchScanAvailable(scan)) continue;
    for (std::size_t at = 0; at < 70; ++at) {
      SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan) << ", pair at " << at);
      std::string line(140, '.');
      line.replace(at, 2, "A{");
      const LineStore store = SplitLines(line + "\n" + std::string(100, '-') + "\n");
      SearchTuning tuning;
      tuning.scan = scan;
      SearchRequest request;
      request.match_case = false;
      SearchControl control;
      request.needle = "a[";
      EXPECT_EQ(FindLine(store, request, control, 1, tuning), kSearchNotFound);
      request.needle = "a{";
      EXPECT_EQ(FindLine(store, request, control, 1, tuning), 0);
    }
  }
}

// The work of a search beyond its scan (the bytes compared and walked to
// check candidates) stays within a small multiple of the text's size on
// text that matches the needle almost everywhere, whichever way it is cut.
TEST(SearchTest, PeriodicTextCostsWorkInProportionToItsSize) {
  struct Periodic {
    const char* what;
    std::string line;  // repeated to make the text
    std::size_t lines;
    std::string needle;
    CharRule rule;
    std::string ending;  // put at the end of the text, makes the needle match there
  };
  const auto repeat = [](std::string_view part, std::size_t times) {
    std::string whole;
    for (std::size_t i = 0; i < times; ++i) whole += part;
    return whole;
  };
  const std::vector<Periodic> cases = {
      {"lines shorter than the needle", repeat("a", 199), 1000, repeat("a", 300), kGbk,
       repeat("a", 101)},
      {"a long line, the needle ends otherwise", repeat("a", 200000), 1, repeat("a", 300) + "b",
       kGbk, "b"},
      {"GB18030: the needle ends in half a four-byte character", repeat("\x81\x30\x81\x30", 50000),
       1, repeat("\x81\x30\x81\x30", 75) + "\x81\x30", kGb18030, "\x81\x30x"},
      {"GBK: the needle ends in half a character", repeat("\xB0\xA1", 100000), 1,
       repeat("\xB0\xA1", 150) + "\xB0", kGbk, "\xB0\x30"},
      {"UTF-8: the needle ends in a cut sequence", repeat("\xE4\xB8\xAD", 60000), 1,
       repeat("\xE4\xB8\xAD", 100) + "\xE4\xB8", kUtf8, "\xE4\xB8z"},
  };
  for (const Periodic& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.lines; ++i) text += c.line + "\n";
    // The same text with a match at its end must still find it, whichever
    // way the checks go about it.
    std::string ended = text;
    ended.insert(ended.size() - 1, c.ending);
    const LineStore with_match = SplitLines(ended);
    for (const bool down : {true, false}) {
      SearchRequest request;
      request.needle = c.needle;
      request.match_case = !down;
      request.down = down;
      request.rule = c.rule;
      request.from = down ? 0 : with_match.Count() - 1;
      for (const unsigned threads : {1U, 3U}) {
        SearchControl control;
        EXPECT_EQ(FindLine(with_match, request, control, threads), with_match.Count() - 1)
            << c.what << (down ? ", down" : ", up") << ", threads " << threads;
      }
    }
    const LineStore store = SplitLines(text);
    for (const bool fold : {false, true}) {
      for (const bool down : {true, false}) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{4096}}) {
          SCOPED_TRACE(testing::Message() << c.what << (fold ? ", folding" : "")
                                          << (down ? ", down" : ", up") << ", piece " << piece);
          std::atomic<std::uint64_t> work{0};
          SearchTuning tuning;
          tuning.piece_bytes = piece;
          tuning.work = &work;
          SearchRequest request;
          request.needle = c.needle;
          request.match_case = !fold;
          request.down = down;
          request.rule = c.rule;
          request.from = down ? 0 : store.Count() - 1;
          SearchControl control;
          EXPECT_EQ(FindLine(store, request, control, 2, tuning), kSearchNotFound);
          EXPECT_LE(work.load(), 8 * text.size());
        }
      }
    }
  }
}

TEST(SearchTest, ACancelledSearchSaysSo) {
  // Every other byte is a candidate that only the boundary rule turns down:
  // the slowest text there is to search.
  std::string text;
  for (int line = 0; line < 16 * 1024; ++line) {
    for (int i = 0; i < 2048; ++i)
      text +=
          "\x81"
          "A";
    text += '\n';
  }
  const LineStore store = SplitLines(text);
  SearchRequest request;
  request.needle = "A";
  SearchControl control;
  control.cancel = true;
  EXPECT_EQ(FindLine(store, request, control), kSearchCancelled);

  // Cancelled from another thread once the search has made progress. Should
  // the search ever be done first, it must have found nothing, and it is tried
  // again.
  bool cancelled = false;
  for (int attempt = 0; attempt < 5 && !cancelled; ++attempt) {
    SearchControl running;
    std::thread canceller([&running] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (running.bytes_done.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      running.cancel = true;
    });
    const std::int32_t result = FindLine(store, request, running, 2);
    canceller.join();
    ASSERT_TRUE(result == kSearchCancelled || result == kSearchNotFound) << result;
    cancelled = result == kSearchCancelled;
    if (cancelled) {
      EXPECT_LT(running.bytes_done.load(), SearchBytes(store, request));
    }
  }
  EXPECT_TRUE(cancelled) << "the search always ended before the cancel";
}

}  // namespace
}  // namespace reader
