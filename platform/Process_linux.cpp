// Process services on Linux: /proc/self and the dynamic loader.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Process.h"
#include "app_text.h"

namespace reader::platform {

std::string ExecutablePath() {
  // readlink does not say when it cut the name: a result that fills the
  // buffer may be cut, so the buffer grows until the name fits.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    if (path.size() >= (std::size_t{1} << 20)) return {};
    path.resize(path.size() * 2);
  }
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> CommandLineArguments() {
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return SplitCommandLine(text);
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
  // Each argument ends with a NUL byte; an empty argument is a NUL alone.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
  return arguments;
}

int StartupShowState() { return kShowDefault; }

bool ModuleOfAddress(const void* address, std::string* module_name, std::uintptr_t* offset) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  *module_name = BaseName(info.dli_fname);
  // The main program reports itself with an empty name on some loaders.
  if (module_name->empty()) *module_name = BaseName(ExecutablePath());
  *offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return true;
}

}  // namespace reader::platform
