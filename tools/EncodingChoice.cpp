/*
 * Settles which encoding a file's text is read in and builds the menus that change that choice. A
 * lookup tries the command line's entry for the path, then the stored choice for it, then the
 * default, which either names an encoding or asks for detection from the first bytes. The command
 * line's choices live in one in-memory object that outranks the settings, so a choice made in the
 * menu must drop the matching entry there as well as store the new value.
 */
#include "EncodingChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Guard.h"
#include "Settings.h"
#include "char_rule.h"

namespace reader::tools {
namespace {

// The command line's choices for this run. User-interface thread only.
struct StartChoices {
  // Keyed by path; the transparent comparison lets a string_view be looked up without building a
  // string.
  std::map<std::string, EncodingId, std::less<>> files;
  // Empty unless an encoding was given without a path; while set, it hides the stored default.
  std::optional<EncodingId> all;
};
StartChoices& Start() {
  static StartChoices choices;
  return choices;
}

// Skips the separator and the submenu entry, whose unset data would read as 0. setChecked does not
// emit triggered, so refreshing the marks stores nothing.
void CheckFor(QMenu* menu, int data) {
  for (QAction* action : menu->actions()) {
    if (action->isCheckable()) action->setChecked(action->data().toInt() == data);
  }
}

// The data of the default menu's 自动检测.
constexpr int kDetectData = -1;

}  // namespace

// An empty or pure ASCII head never meets a failing byte and comes out as UTF-8. The bytes C4 E3
// fail at once, since E3 cannot continue C4, and give the GB encoding.
EncodingId DetectEncoding(std::string_view head, bool cut, EncodingId family) {
  const EncodingId gb = family == EncodingId::kGb18030 ? family : EncodingId::kGbk;
  if (head.starts_with("\xEF\xBB\xBF")) return EncodingId::kUtf8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  for (std::size_t at = 0; at < head.size();) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    bool ended = false;
    const std::size_t length = chars::Utf8Length(bytes + at, head.size() - at, &ended);
    // A byte of no character: not UTF-8, unless it begins one that the end
    // of a head cut from a longer file cut short.
    if (length == 1) return ended && cut ? EncodingId::kUtf8 : gb;
    at += length;
  }
  return EncodingId::kUtf8;
}

FileDefault CurrentDefault() {
  if (Start().all) return FileDefault{.id = *Start().all};
  return settings::StoredDefault().value_or(FileDefault{});
}

void ChooseDefault(FileDefault value) {
  // Without this reset CurrentDefault would go on returning the command line's encoding for the
  // rest of the run.
  Start().all.reset();
  settings::StoreDefault(value);
}

EncodingId EncodingOfFile(std::string_view path, std::string_view head, bool cut) {
  if (const auto found = Start().files.find(path); found != Start().files.end()) {
    return found->second;
  }
  if (const std::optional<EncodingId> chosen = settings::FileChoice(path)) return *chosen;
  const FileDefault fallback = CurrentDefault();
  return fallback.detect ? DetectEncoding(head, cut, fallback.id) : fallback.id;
}

void ChooseFileEncoding(std::string_view path, EncodingId id) {
  // The command line's entry is looked up before the stored one, so leaving it would mask the new
  // choice until the program ends.
  if (const auto found = Start().files.find(path); found != Start().files.end()) {
    Start().files.erase(found);
  }
  settings::StoreFileChoice(path, id);
}

void SetStartEncoding(const std::string& path, EncodingId id) {
  if (path.empty()) {
    Start().all = id;
  } else {
    Start().files[path] = id;
  }
}

void ClearStartEncodings() { Start() = StartChoices{}; }

QMenu* MakeEncodingMenu(platform::TListBox& list, QWidget* parent) {
  auto* menu = new QMenu(QString::fromUtf8("编码"), parent);
  menu->setObjectName(QStringLiteral("EncodingMenu"));
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const platform::EncodingInfo& info : platform::Encodings()) {
    QAction* action = menu->addAction(QString::fromUtf8(info.menu_text));
    action->setCheckable(true);
    action->setData(static_cast<int>(info.id));
    action->setObjectName(QStringLiteral("Encoding_") + QString::fromLatin1(info.key));
    group->addAction(action);
    // With the list as context object, the connection ends when the list is destroyed, so the raw
    // pointer cannot dangle.
    QObject::connect(action, &QAction::triggered, &list, [list = &list, id = info.id] {
      platform::Guarded([&] {
        // The program's own lines have no encoding to choose.
        if (!list->ShowsFile()) return;
        list->SetEncoding(id);
        ChooseFileEncoding(list->ShownFile(), id);
      });
    });
  }
  menu->addSeparator();
  QMenu* defaults = menu->addMenu(QString::fromUtf8("默认编码"));
  defaults->setObjectName(QStringLiteral("DefaultEncodingMenu"));
  auto* default_group = new QActionGroup(defaults);
  default_group->setExclusive(true);
  const auto add_default = [&](const QString& text, const QString& name, FileDefault value) {
    QAction* action = defaults->addAction(text);
    action->setCheckable(true);
    // The detection entry also carries an id, so it needs a value of its own, or it would be
    // checked together with that encoding.
    action->setData(value.detect ? kDetectData : static_cast<int>(value.id));
    action->setObjectName(QStringLiteral("DefaultEncoding_") + name);
    default_group->addAction(action);
    QObject::connect(action, &QAction::triggered, defaults,
                     [value] { platform::Guarded([&] { ChooseDefault(value); }); });
  };
  for (const platform::EncodingInfo& info : platform::Encodings()) {
    add_default(QString::fromUtf8(info.menu_text), QString::fromLatin1(info.key),
                FileDefault{.id = info.id});
  }
  defaults->addSeparator();
  add_default(QString::fromUtf8("自动检测"), QStringLiteral("auto"), FileDefault{.detect = true});

  // The connection below hangs on the menu, which may outlive the list; the QPointer then turns
  // null and the marks are left alone.
  const auto check_current = [menu, list = QPointer<platform::TListBox>(&list)] {
    if (list == nullptr) return;
    CheckFor(menu, static_cast<int>(list->Encoding()));
    for (QAction* action : menu->actions()) {
      if (action->isCheckable()) action->setEnabled(list->ShowsFile());
    }
  };
  const auto check_default = [defaults] {
    platform::Guarded([&] {
      const FileDefault current = CurrentDefault();
      CheckFor(defaults, current.detect ? kDetectData : static_cast<int>(current.id));
    });
  };
  check_current();
  QObject::connect(menu, &QMenu::aboutToShow, menu, check_current);
  QObject::connect(defaults, &QMenu::aboutToShow, defaults, check_default);
  return menu;
}
platform::TListBox::FileEncodings FileEncodingChoice() {
  return {.head_bytes = kDetectedBytes,
          .of_file = &EncodingOfFile,
          .of_new_file = [](std::string_view head) {
            // There is no path to look up here, so only the default counts. Passing true for the
            // cut lets a character broken off at the end still pass as UTF-8.
            const FileDefault fallback = CurrentDefault();
            return fallback.detect ? DetectEncoding(head, true, fallback.id) : fallback.id;
          }};
}

}  // namespace reader::tools
