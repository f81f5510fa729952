// reader-gen KIND BYTES OUT: writes a test input of exactly BYTES bytes.
//
//   mixed   lines of about 60 bytes, ASCII and double-byte code page 936 text,
//           LF, CR LF and CR line ends
//   empty   BYTES empty lines (every byte is LF)
//   long    one line of BYTES bytes of mixed text, no line end
//
// The output is the same on every run. It is written to OUT.part and renamed
// to OUT when complete, so a cut-short run never leaves a file that looks done.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text_gen.h"

namespace {

constexpr std::size_t kChunk = 8 << 20;
constexpr std::uint64_t kSeed = 20240601;

int Usage() {
  std::fputs("usage: reader-gen mixed|empty|long BYTES OUT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string_view kind = argv[1];
  if (kind != "mixed" && kind != "empty" && kind != "long") return Usage();
  char* end = nullptr;
  errno = 0;
  const unsigned long long total = std::strtoull(argv[2], &end, 10);
  if (errno != 0 || end == argv[2] || *end != '\0') return Usage();
  const std::string out = argv[3];
  const std::string part = out + ".part";

  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "reader-gen: %s: %s\n", part.c_str(), std::strerror(errno));
    return 1;
  }
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  reader::bench::MixedText text(kSeed, kind == "mixed");
  if (kind == "empty") std::memset(chunk.get(), '\n', kChunk);

  unsigned long long written = 0;
  while (written < total) {
    const std::size_t n = total - written < kChunk ? total - written : kChunk;
    if (kind != "empty") text.Fill(chunk.get(), n);
    if (std::fwrite(chunk.get(), 1, n, file) != n) break;
    written += n;
  }
  if (std::fclose(file) != 0 || written != total) {
    std::fprintf(stderr, "reader-gen: writing %s failed: %s\n", part.c_str(), std::strerror(errno));
    std::remove(part.c_str());
    return 1;
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "reader-gen: %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
