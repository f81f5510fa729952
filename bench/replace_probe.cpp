// reader-replace-probe LARGE SMALL: what replacing a shown large file by a
// small one costs the thread that loads, against loading the small one into
// an empty list:
//
//   alone_ms X       SMALL loaded into a list that shows nothing
//   replace_ms Y     SMALL loaded into a list that shows LARGE
//
// Both are the time the load's own thread spends, to the end of the load, in
// the same process after the same loads.
#include <chrono>
#include <cstdio>
#include <exception>

#include "errors.h"
#include "line_list.h"

namespace {

double LoadMs(reader::LineList& list, const char* path) {
  const auto start = std::chrono::steady_clock::now();
  list.LoadFromFile(path);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: reader-replace-probe LARGE SMALL\n", stderr);
    return 2;
  }
  try {
    // The first load of a process starts what every later one uses.
    reader::LineList first;
    (void)LoadMs(first, argv[2]);
    // Both measured loads of SMALL come after LARGE was loaded, and after a
    // load of SMALL that takes the first cold caches a load of LARGE leaves.
    reader::LineList shown;
    (void)LoadMs(shown, argv[1]);
    reader::LineList after_large;
    (void)LoadMs(after_large, argv[2]);
    reader::LineList alone;
    const double alone_ms = LoadMs(alone, argv[2]);
    const double replace_ms = LoadMs(shown, argv[2]);
    std::printf("alone_ms %.3f\nreplace_ms %.3f\n", alone_ms, replace_ms);
  } catch (const reader::Exception& error) {
    std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.Message().c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception: %s\n", error.what());
    return 1;
  }
  return 0;
}
