// Loading a file: the input is written to a file and loaded into a list that
// holds other lines with one selected. Every memory request of the load is
// made to fail in turn until the load goes through; each failure must leave
// the list as it was, and the load that goes through must give the lines of
// the plain rule, with none selected. No update bracket stays open and no
// descriptor stays open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "line_list.h"
#include "memory.h"
#include "reference.h"

namespace reader::fuzz {
namespace {

const std::vector<std::string> kEarlier = {"earlier", "", "lines"};

std::string ScratchFile() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/reader-load-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  return pattern + "/input.txt";
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  FUZZ_CHECK(close(fd) == 0);
}

// The lowest free descriptor: it moves up when a descriptor is left open.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  close(fd);
  return fd;
}

class Brackets : public LineListObserver {
 public:
  void UpdatesSuspended(bool suspended) override {
    FUZZ_CHECK(suspended != open_);
    open_ = suspended;
  }
  void LinesChanged(bool) override {}
  void SelectionChanged(std::int32_t, std::int32_t) override {}
  bool open_ = false;
};

}  // namespace
}  // namespace reader::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reader;
  using namespace reader::fuzz;
  static const std::string path = ScratchFile();
  static const int free_descriptor = LowestFreeDescriptor();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  WriteFile(path, text);

  Brackets brackets;
  LineList list;
  list.SetObserver(&brackets);
  list.ReplaceAll(kEarlier);
  list.SetItemIndex(2);

  for (int refuse = 1;; ++refuse) {
    FUZZ_CHECK(refuse < 64);
    int requests = 0;
    memory::SetFailureHook([&](std::size_t) { return ++requests != refuse; });
    bool failed = false;
    try {
      list.LoadFromFile(path);
    } catch (const EOutOfMemory& error) {  // EOutOfResources too
      failed = true;
      FUZZ_CHECK(error.Message() == kOutOfMemoryMessage || error.Message() == kInsertLineMessage);
    }
    memory::SetFailureHook({});
    FUZZ_CHECK(!list.Updating() && !brackets.open_);
    FUZZ_CHECK(LowestFreeDescriptor() == free_descriptor);
    if (!failed) break;
    FUZZ_CHECK(SameLines(list.Store(), kEarlier));
    FUZZ_CHECK(list.ItemIndex() == 2);
  }
  FUZZ_CHECK(SameLines(list.Store(), ReferenceLines(text)));
  FUZZ_CHECK(list.ItemIndex() == -1);

  // The same file again gives the same lines.
  list.LoadFromFile(path);
  FUZZ_CHECK(SameLines(list.Store(), ReferenceLines(text)));
  return 0;
}
