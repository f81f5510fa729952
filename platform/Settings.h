// What the program remembers from one start to the next: the encoding the user
// chose for the list and the folder of the last file confirmed in the file
// dialog. They are kept with Qt's settings in the user's configuration folder,
// $XDG_CONFIG_HOME/io.github.linereader/Reader.conf (~/.config when the
// variable is unset). Reading never writes: the file is written only when the
// user confirms a file or chooses an encoding.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>

#include "Encoding.h"

namespace reader::platform::settings {

// The encoding the user chose last; none when nothing (or a name this program
// does not know) is stored.
std::optional<EncodingId> StoredEncoding();
void StoreEncoding(EncodingId id);

// The folder of the last confirmed file, in the file system's form; none when
// nothing is stored.
std::optional<std::string> LastFolder();
// Stores the folder that holds `file` (a path in the file system's form; a
// relative one counts from the current folder).
void StoreFolderOf(std::string_view file);

// The reading view's size and place (QWidget::saveGeometry); none when
// nothing is stored.
std::optional<QByteArray> ReadingViewGeometry();
void StoreReadingViewGeometry(const QByteArray& geometry);

}  // namespace reader::platform::settings
