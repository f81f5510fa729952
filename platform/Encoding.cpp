#include "Encoding.h"

#include <QAction>
#include <QActionGroup>
#include <QByteArray>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <array>

#include "Codec.h"
#include "Guard.h"
#include "Settings.h"
#include "TListBox.h"
#include "cp936.h"

namespace reader::platform {
namespace {

constexpr std::array<EncodingInfo, 4> kEncodings = {{
    {EncodingId::kGbk, "gbk", "简体中文 (GBK)", CharRule::kDoubleByte},
    {EncodingId::kGb18030, "gb18030", "GB18030", CharRule::kGb18030},
    {EncodingId::kUtf8, "utf-8", "UTF-8", CharRule::kUtf8},
    {EncodingId::kBig5, "big5", "繁體中文 (Big5)", CharRule::kDoubleByte},
}};

struct Alias {
  const char* name;
  EncodingId id;
};
constexpr Alias kAliases[] = {
    {"cp936", EncodingId::kGbk},       {"936", EncodingId::kGbk},
    {"windows-936", EncodingId::kGbk}, {"gb18030-2005", EncodingId::kGb18030},
    {"utf8", EncodingId::kUtf8},       {"cp950", EncodingId::kBig5},
};

// The converter's name for the encoding: the program's texts and every
// list's rows go through the one converter (Codec.h).
codec::Charset CharsetOf(EncodingId id) {
  switch (id) {
    case EncodingId::kGbk:
      return codec::Charset::kGbk;
    case EncodingId::kGb18030:
      return codec::Charset::kGb18030;
    case EncodingId::kUtf8:
      return codec::Charset::kUtf8;
    case EncodingId::kBig5:
      return codec::Charset::kBig5;
  }
  return codec::Charset::kGbk;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return cp936::AsciiLower(x) == cp936::AsciiLower(y);
         });
}

EncodingId start_encoding = EncodingId::kGbk;

}  // namespace

std::span<const EncodingInfo> Encodings() { return kEncodings; }

const EncodingInfo& Info(EncodingId id) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.id == id) return info;
  }
  return kEncodings.front();
}

std::optional<EncodingId> EncodingFromKey(std::string_view key) {
  for (const EncodingInfo& info : kEncodings) {
    if (EqualIgnoringCase(key, info.key)) return info.id;
  }
  for (const Alias& alias : kAliases) {
    if (EqualIgnoringCase(key, alias.name)) return alias.id;
  }
  return std::nullopt;
}

std::size_t CharLength(EncodingId id, std::string_view text, std::size_t pos) {
  return reader::CharLength(codec::RuleOf(CharsetOf(id)), text, pos);
}

QString Decode(EncodingId id, std::string_view bytes) {
  return codec::Decode(CharsetOf(id), bytes);
}

std::optional<std::string> Encode(EncodingId id, const QString& text) {
  return codec::Encode(CharsetOf(id), text);
}

QMenu* MakeEncodingMenu(TListBox& list, QWidget* parent) {
  auto* menu = new QMenu(QString::fromUtf8("编码"), parent);
  menu->setObjectName(QStringLiteral("EncodingMenu"));
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const EncodingInfo& info : kEncodings) {
    QAction* action = menu->addAction(QString::fromUtf8(info.menu_text));
    action->setCheckable(true);
    action->setData(static_cast<int>(info.id));
    action->setObjectName(QStringLiteral("Encoding_") + QString::fromLatin1(info.key));
    group->addAction(action);
    QObject::connect(action, &QAction::triggered, &list, [list = &list, id = info.id] {
      Guarded([&] {
        list->SetEncoding(id);
        settings::StoreEncoding(id);
      });
    });
  }
  const auto check_current = [menu, list = QPointer<TListBox>(&list)] {
    if (list == nullptr) return;
    for (QAction* action : menu->actions()) {
      action->setChecked(action->data().toInt() == static_cast<int>(list->TextEncoding()));
    }
  };
  check_current();
  QObject::connect(menu, &QMenu::aboutToShow, menu, check_current);
  return menu;
}

EncodingId StartEncoding() { return start_encoding; }
void SetStartEncoding(EncodingId id) { start_encoding = id; }

}  // namespace reader::platform
