// reader-search-bench: loads a text file into a line list the way the program
// does, then times the find box's search (FindLine) on it. Only the searches
// are timed, never the load.
//
//   reader-search-bench [--rounds N] [--threads N] [--near-end N] [--periodic N] FILE [CASE...]
//
// CASE is NAME:FLAGS:HEX, the needle's bytes in hexadecimal; FLAGS holds any
// of i (ignore case), u (up from the last line; else down from the first),
// e (GB18030), 8 (UTF-8; else GBK), or is empty. --near-end N adds the case
// "near_end": the first 12 bytes of the line N lines from the end (or of the
// first line after it that has them and holds no earlier match), searched down
// from the first line. --periodic N adds the case "periodic": N bytes "a",
// ignoring case as the find box does by default, for text of lines of "a"
// shorter than that (the text on which a search that compares each candidate
// with the whole needle turns quadratic). The cases are run in turn, round
// after round.
//
// Prints "lines N", "threads N", for --near-end "near_end_hex HEX" and
// "near_end_line L", then for every case "case NAME found L ms_median X
// ms_min Y" and every round "round NAME R ms X". Wrong usage gives status 2,
// a load error status 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "line_list.h"
#include "processors.h"
#include "search.h"

namespace {

struct Case {
  std::string name;
  std::string needle;
  bool match_case = true;
  bool up = false;
  reader::CharRule rule = reader::CharRule::kDoubleByte;
  std::vector<double> ms;
  std::int32_t found = reader::kSearchNotFound;
};

int Usage() {
  std::fputs(
      "usage: reader-search-bench [--rounds N] [--threads N] [--near-end N] [--periodic N] FILE "
      "[NAME:FLAGS:HEX...]\n",
      stderr);
  return 2;
}

bool FromHex(std::string_view hex, std::string& bytes) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.empty() || hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

bool ParseCase(std::string_view arg, Case& c) {
  const std::size_t colon = arg.find(':');
  const std::size_t second = colon == std::string_view::npos ? colon : arg.find(':', colon + 1);
  if (second == std::string_view::npos || colon == 0) return false;
  c.name = std::string(arg.substr(0, colon));
  for (const char flag : arg.substr(colon + 1, second - colon - 1)) {
    switch (flag) {
      case 'i':
        c.match_case = false;
        break;
      case 'u':
        c.up = true;
        break;
      case 'e':
        c.rule = reader::CharRule::kGb18030;
        break;
      case '8':
        c.rule = reader::CharRule::kUtf8;
        break;
      default:
        return false;
    }
  }
  return FromHex(arg.substr(second + 1), c.needle);
}

reader::SearchRequest RequestOf(const Case& c, const reader::LineStore& store) {
  reader::SearchRequest request;
  request.needle = c.needle;
  request.match_case = c.match_case;
  request.down = !c.up;
  request.rule = c.rule;
  request.from = c.up ? store.Count() - 1 : 0;
  return request;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The near-end case's needle: the first 12 bytes of a line from `back` lines
// before the end on, the first whose search finds that very line.
bool NearEnd(const reader::LineStore& store, std::int32_t back, unsigned threads, Case& c) {
  constexpr std::size_t kBytes = 12;
  for (std::int32_t line = std::max(0, store.Count() - back); line < store.Count(); ++line) {
    const std::string_view text = store.Line(line);
    if (text.size() < kBytes) continue;
    c.name = "near_end";
    c.needle = std::string(text.substr(0, kBytes));
    reader::SearchControl control;
    if (reader::FindLine(store, RequestOf(c, store), control, threads) == line) {
      std::printf("near_end_hex %s\nnear_end_line %d\n", ToHex(c.needle).c_str(), line);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  unsigned threads = 0;
  std::int32_t near_end = 0;
  const char* path = nullptr;
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--rounds" || arg == "--threads" || arg == "--near-end" || arg == "--periodic") &&
        i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value < 0 || value > 1000000) return Usage();
      if (arg == "--rounds") rounds = static_cast<int>(std::max(1L, value));
      if (arg == "--threads") threads = static_cast<unsigned>(value);
      if (arg == "--near-end") near_end = static_cast<std::int32_t>(value);
      if (arg == "--periodic" && value > 0) {
        Case c;
        c.name = "periodic";
        c.needle = std::string(static_cast<std::size_t>(value), 'a');
        c.match_case = false;
        cases.push_back(std::move(c));
      }
    } else if (path == nullptr && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      Case c;
      if (!ParseCase(arg, c)) return Usage();
      cases.push_back(std::move(c));
    }
  }
  if (path == nullptr) return Usage();

  reader::LineList list;
  try {
    list.LoadFromFile(path);
  } catch (const reader::Exception& error) {
    std::fprintf(stderr, "%s\n", std::string(error.Message()).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const reader::LineStore& store = list.Store();
  std::printf("lines %d\nthreads %u\n", static_cast<int>(store.Count()),
              threads != 0 ? threads : reader::UsableProcessors());
  if (near_end > 0) {
    Case c;
    if (!NearEnd(store, near_end, threads, c)) {
      std::fputs("no line near the end to search for\n", stderr);
      return 1;
    }
    cases.push_back(std::move(c));
  }

  for (int round = 1; round <= rounds; ++round) {
    for (Case& c : cases) {
      const reader::SearchRequest request = RequestOf(c, store);
      reader::SearchControl control;
      const auto start = std::chrono::steady_clock::now();
      c.found = reader::FindLine(store, request, control, threads);
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      c.ms.push_back(took.count());
      std::printf("round %s %d ms %.3f\n", c.name.c_str(), round, took.count());
    }
  }
  for (const Case& c : cases) {
    std::printf("case %s found %d ms_median %.3f ms_min %.3f\n", c.name.c_str(),
                static_cast<int>(c.found), Median(c.ms),
                *std::min_element(c.ms.begin(), c.ms.end()));
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
