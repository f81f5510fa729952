// What the program remembers from one start to the next: the encoding the user
// chose for each file (the last 100 files), the encoding files with no choice
// of their own are shown in, the folder of the last file confirmed in the
// file dialog, and the reading view's size and place. They are kept in the
// user's configuration folder,
// $XDG_CONFIG_HOME/io.github.linereader/Reader.conf (~/.config when the
// variable is unset), in the format of Qt's settings. Reading never writes:
// the file is written only when the user confirms a file, chooses an encoding
// or closes the reading view.
//
// The program reads and writes a settings file only when it is a regular
// file, or a symbolic link to one (the link stays and its target gets the new
// text). A device, a FIFO, a socket, a folder or a dangling link in its place
// is never opened and never replaced: what would have been written is then
// kept for this run only, and one line on standard error says why. The same
// holds for the file dialog's own state, which Qt keeps in QtProject.conf in
// the same configuration folder.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Encoding.h"
#include "TOpenDialog.h"

class QTemporaryDir;

namespace reader::tools::settings {

using platform::EncodingId;
using platform::FileDefault;

// The encoding the user chose for the file at `path` (absolute, in the file
// system's form); none when none is remembered.
std::optional<EncodingId> FileChoice(std::string_view path);
// Remembers `id` for the file at `path`, as the newest of the files kept.
void StoreFileChoice(std::string_view path, EncodingId id);
// How many files' choices are kept; the oldest go first.
inline constexpr int kFileChoicesKept = 100;

// The encoding for files with no choice of their own; none when the user has
// not chosen one (or a name this program does not know is stored).
std::optional<FileDefault> StoredDefault();
void StoreDefault(FileDefault value);

// The folder of the last confirmed file, in the file system's form; none when
// nothing is stored.
std::optional<std::string> LastFolder();
// Stores the folder that holds `file` (a path in the file system's form; a
// relative one counts from the current folder).
void StoreFolderOf(std::string_view file);

// The program's settings file, as above.
std::string UserFile();

// What stands at a settings file's place.
enum class FileKind : std::uint8_t {
  kNone,     // nothing: it may be made
  kRegular,  // a regular file, or a link to one
  kDevice,   // a character or block device, or a link to one
  kFifo,     // the same for the rest
  kSocket,
  kFolder,
  kDangling,  // a link to nothing
  kOther,     // anything else that cannot be looked at
};
// Looks at `path` without opening it (so nothing there can block).
FileKind KindAt(const std::string& path);
// Whether the program may read and write a settings file at `path`.
inline bool Usable(FileKind kind) { return kind == FileKind::kNone || kind == FileKind::kRegular; }

// Told of every write of a settings file, just before it is written (tests).
void SetWriteObserver(std::function<void(const std::string& path)> observer);

// What a file dialog remembers, kept here: the folder of the last file the
// user confirmed in it (LastFolder, StoreFolderOf), and the dialog's own state
// only where the program may read and write it (a DialogStateGuard while the
// dialog lives).
platform::TOpenDialog::Memory DialogMemory();

// Held while a file dialog lives: when Qt's file of the dialog's state is no
// file the program may read or write, Qt's settings of the user are sent to a
// folder of this run's own for the time being, so that the dialog neither
// opens nor replaces what stands there.
class DialogStateGuard {
 public:
  DialogStateGuard();
  ~DialogStateGuard();
  DialogStateGuard(const DialogStateGuard&) = delete;
  DialogStateGuard& operator=(const DialogStateGuard&) = delete;

 private:
  std::unique_ptr<QTemporaryDir> folder_;
};

// The reading view's size and place (QWidget::saveGeometry); none when
// nothing is stored.
std::optional<QByteArray> ReadingViewGeometry();
void StoreReadingViewGeometry(const QByteArray& geometry);

}  // namespace reader::tools::settings
