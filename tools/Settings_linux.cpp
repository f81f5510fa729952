// Looking at what stands at a settings file's place, on Linux: lstat for the
// name itself, stat for what a link leads to. Neither opens anything, so a
// FIFO or a device there cannot block the program.
#include <sys/stat.h>

#include <cerrno>

#include "Settings.h"

namespace reader::tools::settings {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

}  // namespace

FileKind KindAt(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) return errno == ENOENT ? FileKind::kNone : FileKind::kOther;
  if (!S_ISLNK(link.st_mode)) return KindOf(link.st_mode);
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) {
    return errno == ENOENT ? FileKind::kDangling : FileKind::kOther;
  }
  return KindOf(target.st_mode);
}

}  // namespace reader::tools::settings
