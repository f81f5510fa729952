// reader-probe: loads a text file into a line list the way the program does
// and tells what came of it.
//
//   reader-probe [--hex] [--time] FILE
//
// Prints "lines N"; with --time also "load_ms X", the time the load took in
// milliseconds; with --hex then every line as lowercase hexadecimal, one a
// line. An error is printed as "CLASS: MESSAGE" on stderr, exit status 1;
// wrong usage gives status 2. Control bytes of a message (a path's ESC, CR or
// LF) are written as \xHH and a backslash as \\, so that a file name cannot
// drive the terminal.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "errors.h"
#include "line_list.h"

namespace {

int Usage() {
  std::fputs("usage: reader-probe [--hex] [--time] FILE\n", stderr);
  return 2;
}

// `text` with bytes below 0x20, 0x7F and the backslash escaped.
std::string Escaped(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == '\\') {
      out += "\\\\";
    } else if (value < 0x20 || value == 0x7F) {
      out += "\\x";
      out += kDigits[value >> 4];
      out += kDigits[value & 15];
    } else {
      out += byte;
    }
  }
  return out;
}

void PrintHex(const reader::LineList& list) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    for (const char byte : list.LineAt(i)) {
      const auto value = static_cast<unsigned char>(byte);
      out += kDigits[value >> 4];
      out += kDigits[value & 15];
    }
    out += '\n';
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool hex = false;
  bool time = false;
  bool options_done = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--hex") {
      hex = true;
    } else if (!options_done && arg == "--time") {
      time = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg.starts_with('-')) {
      return Usage();
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr) return Usage();

  // The list is left to the process's end, as the program's own is left to
  // its end once the window is gone: the kernel takes the memory of a whole
  // process back far faster than unmapping a large block while the process
  // runs, which has to clear it from every processor that ran the load's
  // threads. Reachable from here, it counts as no leak.
  static reader::LineList& list = *new reader::LineList;
  const auto start = std::chrono::steady_clock::now();
  try {
    list.LoadFromFile(path);
  } catch (const reader::Exception& error) {
    const std::string line =
        std::string(error.ClassName()) + ": " + Escaped(error.Message()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  } catch (const std::exception& error) {
    const std::string line = "Exception: " + Escaped(error.what()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;

  std::printf("lines %d\n", static_cast<int>(list.Count()));
  if (time) std::printf("load_ms %.3f\n", took.count());
  if (hex) PrintHex(list);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
