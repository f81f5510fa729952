// How much of a copied file's memory is marked for huge pages, from the
// kernel's settings and free blocks as a system's files tell them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mapped_fixture.h"
#include "memory.h"

namespace reader {
namespace {

class HugePagesTest : public testing::FolderTest {
 protected:
  HugePagesTest() : FolderTest("reader-huge") {}
  // A system whose settings and free blocks are these; "" leaves a file out.
  void System(const std::string& enabled, const std::string& defrag, const std::string& buddyinfo) {
    std::filesystem::remove_all(dir_ + "/sys");
    std::filesystem::remove_all(dir_ + "/proc");
    std::filesystem::create_directories(dir_ + "/sys/kernel/mm/transparent_hugepage");
    std::filesystem::create_directories(dir_ + "/proc");
    const auto put = [](const std::string& path, const std::string& text) {
      if (!text.empty()) std::ofstream(path) << text << "\n";
    };
    put(dir_ + "/sys/kernel/mm/transparent_hugepage/enabled", enabled);
    put(dir_ + "/sys/kernel/mm/transparent_hugepage/defrag", defrag);
    put(dir_ + "/proc/buddyinfo", buddyinfo);
  }
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST_F(HugePagesTest, MarksOnlyWhatNoFaultWaitsFor) {
  // Free: 3 blocks of 2 MiB and 2 of 4 MiB in Normal, 1 of 4 MiB in DMA32:
  // 18 MiB, of which half may be taken.
  const std::string free18 =
      "Node 0, zone      DMA      1      0      0      0      0      0      0      0      0      "
      "0      0\n"
      "Node 0, zone    DMA32      4      5      6      3      1      3      0      3      3      "
      "0      1\n"
      "Node 0, zone   Normal      4   4063  25663  16892  11750   4190   2167    888    306      "
      "3      2";
  const struct {
    const char* name;
    std::string enabled, defrag, buddyinfo;
    std::size_t bytes, marked;
  } cases[] = {
      {"compaction deferred: all whole huge pages", "always [madvise] never",
       "always [defer] defer+madvise madvise never", "", 101 * kMiB, 100 * kMiB},
      {"no compaction at all", "[always] madvise never",
       "always defer defer+madvise madvise [never]", "", 8 * kMiB, 8 * kMiB},
      {"faults that compact: half the free blocks", "always [madvise] never",
       "always defer defer+madvise [madvise] never", free18, 100 * kMiB, 8 * kMiB},
      {"faults that compact: a small block fits", "always [madvise] never",
       "always defer defer+madvise [madvise] never", free18, 5 * kMiB, 4 * kMiB},
      {"always compacting", "[always] madvise never", "[always] defer defer+madvise madvise never",
       free18, 100 * kMiB, 8 * kMiB},
      {"huge pages off", "always madvise [never]", "always [defer] defer+madvise madvise never", "",
       100 * kMiB, 0},
      {"under one huge page", "[always] madvise never",
       "always [defer] defer+madvise madvise never", "", 2 * kMiB - 1, 0},
      {"free blocks unknown", "always [madvise] never",
       "always defer defer+madvise [madvise] never", "", 100 * kMiB, 0},
      {"a setting unreadable", "always [madvise] never", "", "", 100 * kMiB, 0},
      {"free blocks garbled", "always [madvise] never",
       "always defer defer+madvise [madvise] never", "Node 0, zone Normal 1 x 3", 100 * kMiB, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    System(c.enabled, c.defrag, c.buddyinfo);
    EXPECT_EQ(memory::HugeBytesIn(dir_, c.bytes), c.marked);
  }
  EXPECT_EQ(memory::HugeBytesIn(dir_ + "/none", 100 * kMiB), 0U);
}

TEST(HugePagesCopy, BlockFilledAtOnceHoldsWhatIsWritten) {
  // Whatever this machine gives: the block is whole, writable to its last
  // byte, zeroed, and goes back as any other.
  const std::size_t bytes = 9 * kMiB + 123;
  auto* block = static_cast<unsigned char*>(memory::Allocate(bytes, memory::Pages::kFilledAtOnce));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0] | block[bytes / 2] | block[bytes - 1], 0);
  for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 1;
  block[bytes - 1] = 2;
  EXPECT_EQ(block[bytes - 1], 2);
  memory::Release(block, bytes);
}

}  // namespace
}  // namespace reader
