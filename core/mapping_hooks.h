// The mapped files' test seams, shared by the mapping and the lease
// watcher.
#pragma once

#include <functional>

namespace reader {

// The kernel setting the mapped files are judged by, and moments a test
// must reach into. Set by tests only, while nothing is being
// mapped or copied; each use costs one atomic load.
struct MappingHooks {
  // The lease-break time in seconds that Suits judges by; the kernel's when
  // negative.
  long lease_break_seconds = -1;
  // Called on the watching thread once a copy of a mapped file has been
  // read, before it is checked and put in place, with the mapping's slot of
  // the fault guard: a writer let in or a page lost here comes during the
  // copy.
  std::function<void(int guard_slot)> after_copy_read;
  // Called by Map once the file is mapped and guarded, before the watching
  // thread knows of the mapping: a writer that comes here finds only the
  // lease of the read.
  std::function<void(int fd)> before_registration;
};
// Replaces the hooks; MappingHooks{} removes them.
void SetMappingHooks(MappingHooks hooks);

// The hooks as set now (one atomic load when none are).
MappingHooks CurrentMappingHooks();

}  // namespace reader
