#include "Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>
#include <map>
#include <utility>

#include "app_text.h"

namespace reader::tools::settings {
namespace {

constexpr char kFolderKey[] = "lastFolder";
constexpr char kDefaultKey[] = "defaultEncoding";
constexpr char kFilesKey[] = "fileEncodings";
constexpr char kDetectKey[] = "auto";

std::function<void(const std::string&)>& WriteObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

// The user's configuration folder, as Qt's settings find it.
QString ConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

const char* KindText(FileKind kind) {
  switch (kind) {
    case FileKind::kDevice:
      return "a device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kDangling:
      return "a link to nothing";
    case FileKind::kNone:
    case FileKind::kRegular:
    case FileKind::kOther:
      break;
  }
  return "no regular file";
}

// Says once for each place and what stands there why the settings are kept
// for this run only.
void TellNotUsable(const std::string& path, FileKind kind) {
  static std::string told;
  const std::string line = "Reader: settings are kept for this run only: " + TerminalText(path) +
                           " is " + KindText(kind) + ", not a regular file\n";
  if (line == told) return;
  told = line;
  (void)!std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Whether the file at `path` may be read and written now; says why not.
bool UsableNow(const std::string& path) {
  const FileKind kind = KindAt(path);
  if (Usable(kind)) return true;
  TellNotUsable(path, kind);
  return false;
}

// What is kept for this run only while the settings file cannot be used.
// User-interface thread only.
std::map<std::string, QVariant>& RunValues() {
  static std::map<std::string, QVariant> values;
  return values;
}

QVariant Value(const char* key) {
  const std::string path = UserFile();
  if (!UsableNow(path)) {
    const auto found = RunValues().find(key);
    return found == RunValues().end() ? QVariant() : found->second;
  }
  // The one file by its name: Qt reads nothing else (no folder-wide or
  // system-wide files), and writes nothing when nothing changed.
  return QSettings(QString::fromStdString(path), QSettings::IniFormat).value(QLatin1String(key));
}

void SetValue(const char* key, const QVariant& value) {
  const std::string path = UserFile();
  if (!UsableNow(path)) {
    RunValues()[key] = value;
    return;
  }
  if (WriteObserver()) WriteObserver()(path);
  QSettings file(QString::fromStdString(path), QSettings::IniFormat);
  file.setValue(QLatin1String(key), value);
  file.sync();
}

// A stored file choice: the encoding's key, a space, the path's bytes in hex
// (a path need not be text).
QString ChoiceEntry(std::string_view path, EncodingId id) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QString::fromLatin1(platform::Info(id).key) + u' ' + QString::fromLatin1(bytes.toHex());
}

std::optional<EncodingId> FromKey(const QString& key) {
  const QByteArray bytes = key.toUtf8();
  return platform::EncodingFromKey(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

std::string UserFile() {
  return QFile::encodeName(ConfigFolder() + QStringLiteral("/io.github.linereader/Reader.conf"))
      .toStdString();
}

std::optional<EncodingId> FileChoice(std::string_view path) {
  const QString hex =
      QString::fromLatin1(QByteArray(path.data(), static_cast<qsizetype>(path.size())).toHex());
  for (const QString& entry : Value(kFilesKey).toStringList()) {
    const qsizetype space = entry.indexOf(u' ');
    if (space > 0 && QStringView(entry).mid(space + 1) == hex) return FromKey(entry.left(space));
  }
  return std::nullopt;
}

void StoreFileChoice(std::string_view path, EncodingId id) {
  const QString hex =
      QString::fromLatin1(QByteArray(path.data(), static_cast<qsizetype>(path.size())).toHex());
  QStringList entries = Value(kFilesKey).toStringList();
  entries.removeIf([&](const QString& entry) {
    const qsizetype space = entry.indexOf(u' ');
    return space < 0 || QStringView(entry).mid(space + 1) == hex;
  });
  entries.prepend(ChoiceEntry(path, id));
  while (entries.size() > kFileChoicesKept) entries.removeLast();
  SetValue(kFilesKey, entries);
}

std::optional<FileDefault> StoredDefault() {
  const QVariant value = Value(kDefaultKey);
  if (!value.isValid()) return std::nullopt;
  const QString key = value.toString();
  if (key == QLatin1String(kDetectKey)) return FileDefault{.detect = true};
  if (const std::optional<EncodingId> id = FromKey(key)) return FileDefault{.id = *id};
  return std::nullopt;
}

void StoreDefault(FileDefault value) {
  SetValue(kDefaultKey, value.detect ? QString::fromLatin1(kDetectKey)
                                     : QString::fromLatin1(platform::Info(value.id).key));
}

std::optional<std::string> LastFolder() {
  const QVariant value = Value(kFolderKey);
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
  // A name that does not come back the same as text is kept as its bytes.
  const QString text = QFile::decodeName(folder);
  if (QFile::encodeName(text) == folder) {
    SetValue(kFolderKey, text);
  } else {
    SetValue(kFolderKey, folder);
  }
}

void SetWriteObserver(std::function<void(const std::string& path)> observer) {
  WriteObserver() = std::move(observer);
}

DialogStateGuard::DialogStateGuard() {
  // Qt's file dialog reads its state when it is made and writes it when it
  // goes, through the user's settings of the organisation "QtProject".
  const std::string path =
      QFile::encodeName(ConfigFolder() + QStringLiteral("/QtProject.conf")).toStdString();
  if (UsableNow(path)) {
    if (WriteObserver()) WriteObserver()(path);
    return;
  }
  folder_ = std::make_unique<QTemporaryDir>();
  if (!folder_->isValid()) {
    folder_.reset();
    return;
  }
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_->path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
}

DialogStateGuard::~DialogStateGuard() {
  if (folder_ == nullptr) return;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ConfigFolder());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ConfigFolder());
}

std::optional<QByteArray> ReadingViewGeometry() {
  const QVariant value = Value("readingView/geometry");
  if (!value.isValid() || value.typeId() != QMetaType::QByteArray) return std::nullopt;
  return value.toByteArray();
}

void StoreReadingViewGeometry(const QByteArray& geometry) {
  SetValue("readingView/geometry", geometry);
}

platform::TOpenDialog::Memory DialogMemory() {
  return {.last_folder = &LastFolder,
          .confirmed = [](const std::string& path) { StoreFolderOf(path); },
          .hold_while_shown = [] { return std::make_shared<DialogStateGuard>(); }};
}

}  // namespace reader::tools::settings
