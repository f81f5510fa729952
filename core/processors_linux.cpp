// The processors of the process on Linux: sched_getaffinity.
#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <thread>

#include "processors.h"

namespace reader {

unsigned UsableProcessors() noexcept {
  // Machines with more processors than a cpu_set_t holds need a larger set.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
    CPU_ZERO_S(bytes, set);
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const int error = got ? 0 : errno;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) return count > 0 ? static_cast<unsigned>(count) : 1U;
    // EINVAL: the set is smaller than the kernel's.
    if (error != EINVAL) break;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1U;
}

}  // namespace reader
