// The split against the plain rule: every scan, with pieces of odd sizes, on
// one thread and on several, with narrow and wide starts, with the line limit
// at and just below the count, from a block of exactly the text's size and
// from one with line ends after the text, and with lines appended to the
// store afterwards.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "block.h"
#include "errors.h"
#include "reference.h"
#include "split.h"

namespace reader::fuzz {
namespace {

using Scan = SplitTuning::Scan;

// A block holding `text`; `room` more bytes after it, filled with line ends so
// that a scan reading past the text finds lines that are not there.
Block TextBlock(std::string_view text, std::size_t room) {
  Block block;
  FUZZ_CHECK(block.Allocate(text.size() + room));
  std::memcpy(block.data(), text.data(), text.size());
  std::memset(block.as<char>() + text.size(), '\n', room);
  return block;
}

void CheckSplit(std::string_view text, const std::vector<std::string>& expected,
                const SplitTuning& tuning, std::size_t room) {
  LineStore store = SplitLines(TextBlock(text, room), text.size(), tuning);
  FUZZ_CHECK(SameLines(store, expected));
  const std::size_t nul = text.find('\0');
  FUZZ_CHECK(store.TextBytes() == (nul == std::string_view::npos ? text.size() : nul));
  FUZZ_CHECK(std::memcmp(store.Text(), text.data(), store.TextBytes()) == 0);
  FUZZ_CHECK(store.StartBytes() == expected.size() * (tuning.wide_starts ? 8 : 4));

  // Lines appended after a file's lines stay apart from them, whatever the
  // file's last bytes were.
  store.Append("tail");
  store.Append(std::string_view("cut\0after", 9));
  FUZZ_CHECK(store.Count() == static_cast<std::int32_t>(expected.size() + 2));
  FUZZ_CHECK(store.Line(store.Count() - 2) == "tail");
  FUZZ_CHECK(store.Line(store.Count() - 1) == "cut");
  if (!expected.empty()) FUZZ_CHECK(store.Line(0) == expected.front());
  if (expected.size() > 1)
    FUZZ_CHECK(store.Line(static_cast<std::int32_t>(expected.size() - 1)) == expected.back());
}

void CheckLineLimit(std::string_view text, const std::vector<std::string>& expected, Scan scan) {
  SplitTuning tuning;
  tuning.scan = scan;
  tuning.threads = 1;
  tuning.max_lines = expected.size();
  CheckSplit(text, expected, tuning, 0);
  if (expected.empty()) return;
  tuning.max_lines = expected.size() - 1;
  bool refused = false;
  try {
    (void)SplitLines(TextBlock(text, 0), text.size(), tuning);
  } catch (const EOutOfResources& error) {
    refused = error.Message() == kInsertLineMessage;
  }
  FUZZ_CHECK(refused);
}

}  // namespace
}  // namespace reader::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reader;
  using namespace reader::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = ReferenceLines(text);

  for (const Scan scan : {Scan::kPortable, Scan::kSse2, Scan::kAvx2}) {
    if (!SplitScanAvailable(scan)) continue;
    SplitTuning tuning;
    tuning.scan = scan;
    tuning.threads = 1;
    // The block exactly as large as the text, and with line ends after it.
    CheckSplit(text, expected, tuning, 0);
    CheckSplit(text, expected, tuning, 100);
    tuning.wide_starts = true;
    CheckSplit(text, expected, tuning, 0);
    // Pieces of odd sizes, so that piece borders fall inside CR LF pairs and
    // next to NULs.
    tuning.wide_starts = false;
    const bool short_text = text.size() <= 4096;
    for (const std::size_t chunk : {1, 2, 63, 64, 65, 200}) {
      tuning.chunk_bytes = short_text ? chunk : chunk * 100;
      CheckSplit(text, expected, tuning, 0);
    }
    CheckLineLimit(text, expected, scan);
  }

  // A copy of the text split in a block of its own.
  FUZZ_CHECK(SameLines(SplitLines(text), expected));

  // Several threads taking small pieces in turn.
  SplitTuning threaded;
  threaded.threads = 3;
  threaded.chunk_bytes = text.size() <= 4096 ? 3 : 300;
  CheckSplit(text, expected, threaded, 0);

  // The same bytes behind a line of 64 KiB, so that they cross the place
  // where a counting thread looks up from its work.
  const std::string filler((std::size_t{64} << 10) - 40, 'x');
  std::vector<std::string> behind_expected = expected;
  if (behind_expected.empty()) behind_expected.emplace_back();
  behind_expected.front().insert(0, filler);
  CheckSplit(filler + std::string(text), behind_expected, SplitTuning{}, 0);
  return 0;
}
