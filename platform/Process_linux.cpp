// Process services on Linux: /proc/self/exe and the dynamic loader.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "Process.h"
#include "app_text.h"

namespace reader::platform {

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

int StartupShowState() { return kShowDefault; }

bool ModuleOfAddress(const void* address, std::string* module_name, std::uintptr_t* offset) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  const char* name = info.dli_fname;
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  // The main program reports itself with an empty name on some loaders.
  *module_name = *name != '\0' ? name : ExecutablePath().substr(ExecutablePath().rfind('/') + 1);
  *offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return true;
}

}  // namespace reader::platform
