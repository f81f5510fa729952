// How many processors this process may run on.
#pragma once

namespace reader {

// The processors the process may be scheduled on now (its CPU affinity, as
// taskset or a container sets it), at least 1. Thread pools size themselves
// with this rather than with the processors the machine has.
unsigned UsableProcessors() noexcept;

}  // namespace reader
