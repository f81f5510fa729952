// The find box's search against the plain find rule. The input is six bytes
// of settings, the needle, a NUL, and the text; after the text's own first
// NUL come lines appended to the store, each up to the next NUL.
//   byte 0: bits 0-1 the character rule (3 counts as GBK), bit 2 ignore case,
//           bit 3 up, bit 4 64-bit starts;
//   byte 1: the line searched from, as a share of the lines (times count / 256);
//   byte 2: bits 0-1 the scan (0 the best, then portable, SSE2, AVX2),
//           bits 2-7 the piece size in bytes (0: the default);
//   byte 3: the sync distance in bytes (0: the default);
//   byte 4: threads, 1 to 4;
//   byte 5: unused.
// CR, LF and NUL never stand in a needle: such inputs are left alone.
#include <cstdint>
#include <string>
#include <string_view>

#include "reference.h"
#include "search.h"
#include "search_rule.h"
#include "search_tuning.h"
#include "split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reader;
  constexpr std::size_t kSettings = 6;
  if (size < kSettings + 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t needle_end = input.find('\0', kSettings);
  if (needle_end == std::string_view::npos || needle_end == kSettings) return 0;
  const std::string_view needle = input.substr(kSettings, needle_end - kSettings);
  if (needle.find_first_of("\r\n") != std::string_view::npos) return 0;
  std::string_view rest = input.substr(needle_end + 1);
  const std::size_t text_end = std::min(rest.find('\0'), rest.size());
  const std::string_view text = rest.substr(0, text_end);
  if (text.size() > 20000) return 0;

  SplitTuning split;
  split.wide_starts = (data[0] & 0x10) != 0;
  LineStore store = SplitLines(text, split);
  rest = text_end < rest.size() ? rest.substr(text_end + 1) : std::string_view();
  // Appending to a store without text is refused by the store itself.
  while (!rest.empty() && store.TextBytes() > 0 && store.Count() < 1000) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    store.Append(rest.substr(0, end));
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  if (store.Count() == 0) return 0;

  SearchRequest request;
  request.needle = needle;
  const unsigned rule = data[0] & 3U;
  request.rule = rule == 1   ? CharRule::kGb18030
                 : rule == 2 ? CharRule::kUtf8
                             : CharRule::kDoubleByte;
  request.match_case = (data[0] & 0x04) == 0;
  request.down = (data[0] & 0x08) == 0;
  request.from =
      static_cast<std::int32_t>(data[1] * static_cast<std::uint32_t>(store.Count()) / 256);
  SearchTuning tuning;
  tuning.scan = static_cast<SearchTuning::Scan>(data[2] & 3U);
  tuning.piece_bytes = data[2] >> 2;
  tuning.sync_bytes = data[3];
  const unsigned threads = 1 + data[4] % 4U;

  SearchControl control;
  const std::int32_t found = FindLine(store, request, control, threads, tuning);
  FUZZ_CHECK(found == rule::FindLine(store, request));
  FUZZ_CHECK(control.bytes_done.load() <= SearchBytes(store, request));
  return 0;
}
