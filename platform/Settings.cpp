#include "Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QVariant>

namespace reader::platform::settings {
namespace {

constexpr char kOrganization[] = "io.github.linereader";
constexpr char kApplication[] = "Reader";
constexpr char kEncodingKey[] = "encoding";
constexpr char kFolderKey[] = "lastFolder";

// A settings object of the user's own file. Qt writes the changes when it
// goes; it writes nothing when nothing changed.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                   QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
}

}  // namespace

std::optional<EncodingId> StoredEncoding() {
  const QVariant value = UserSettings().value(QLatin1String(kEncodingKey));
  if (!value.isValid()) return std::nullopt;
  const QByteArray key = value.toString().toUtf8();
  return EncodingFromKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
}

void StoreEncoding(EncodingId id) {
  QSettings settings = UserSettings();
  settings.setValue(QLatin1String(kEncodingKey), QString::fromLatin1(Info(id).key));
  settings.sync();
}

std::optional<std::string> LastFolder() {
  const QVariant value = UserSettings().value(QLatin1String(kFolderKey));
  if (!value.isValid()) return std::nullopt;
  // A name that is no text in the file system's encoding is kept as its bytes.
  const QByteArray folder = value.typeId() == QMetaType::QByteArray
                                ? value.toByteArray()
                                : QFile::encodeName(value.toString());
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void StoreFolderOf(std::string_view file) {
  QByteArray path(file.data(), static_cast<qsizetype>(file.size()));
  // Made absolute without looking at the file system, as the name was given.
  if (!path.startsWith('/')) path = QFile::encodeName(QDir::currentPath()) + '/' + path;
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
  QSettings settings = UserSettings();
  // A name that does not come back the same as text is kept as its bytes.
  const QString text = QFile::decodeName(folder);
  if (QFile::encodeName(text) == folder) {
    settings.setValue(QLatin1String(kFolderKey), text);
  } else {
    settings.setValue(QLatin1String(kFolderKey), folder);
  }
  settings.sync();
}

std::optional<QByteArray> ReadingViewGeometry() {
  const QVariant value = UserSettings().value(QLatin1String("readingView/geometry"));
  if (!value.isValid() || value.typeId() != QMetaType::QByteArray) return std::nullopt;
  return value.toByteArray();
}

void StoreReadingViewGeometry(const QByteArray& geometry) {
  QSettings settings = UserSettings();
  settings.setValue(QLatin1String("readingView/geometry"), geometry);
  settings.sync();
}

}  // namespace reader::platform::settings
