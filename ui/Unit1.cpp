#include "Unit1.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ListTools.h"
#include "Settings.h"
#include "decimal.h"

namespace reader {

TForm1* Form1 = nullptr;

namespace {

// "当前选择[" and "成功读取" in code page 936.
constexpr std::string_view kPositionOpening = "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1[";
constexpr std::string_view kReadSuccess = "\xB3\xC9\xB9\xA6\xB6\xC1\xC8\xA1";

// "当前选择[" index "/" count "]", read from the list as it is now.
std::string PositionText(const LineList& items) {
  // The index counts from zero, so the last of 5 lines shows as 4/5.
  return std::string(kPositionOpening) + DecimalText(items.ItemIndex()) + "/" +
         DecimalText(items.Count()) + "]";
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  LoadDefinition(Form1Definition, [this](std::string_view name) -> Handler {
    if (name == "Button1Click") return [this](TObject* sender) { Button1Click(sender); };
    if (name == "Button2Click") return [this](TObject* sender) { Button2Click(sender); };
    if (name == "Button3Click") return [this](TObject* sender) { Button3Click(sender); };
    return nullptr;
  });
  ListBox1 = Find<TListBox>("ListBox1");
  Button1 = Find<TButton>("Button1");
  Button2 = Find<TButton>("Button2");
  Button3 = Find<TButton>("Button3");
  OpenDialog1 = FindOpenDialog("OpenDialog1");
  StatusBar1 = Find<TStatusBar>("StatusBar1");
  // The dialog remembers the folder of the last file confirmed in it.
  OpenDialog1->SetMemory(tools::settings::DialogMemory());
  // The list's context menu and shortcuts; its reload is this window's.
  new tools::ListTools(*ListBox1,
                       {.run = [this] { ReloadClick(this); },
                        .available = [this] { return !OpenDialog1->FileName().empty(); }});
}

void TForm1::Button1Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  ListBox1->Items().LoadFromFile(OpenDialog1->FileName());
  StatusBar1->SetSimpleText(std::string(kReadSuccess) + OpenDialog1->FileNameText());
}

void TForm1::ReadFile(const std::string& path) {
  OpenDialog1->ConfirmNext(path);
  Button1Click(this);
}

void TForm1::ReloadClick(TObject*) {
  // Before any file was chosen there is nothing to read again.
  if (OpenDialog1->FileName().empty()) return;
  LineList& items = ListBox1->Items();
  const std::int32_t selected = items.ItemIndex();
  const int top = ListBox1->TopIndex();
  ReadFile(OpenDialog1->FileName());
  // Read again, the list shows the same place: the same first line and the
  // same line selected, as far as the file still reaches (a log watched as it
  // grows, a file cut shorter).
  const std::int32_t count = items.Count();
  if (count == 0) return;
  ListBox1->SetTopIndex(std::min(top, count - 1));
  if (selected >= 0) items.SetItemIndex(std::min(selected, count - 1));
}

void TForm1::Button2Click(TObject*) {
  LineList& items = ListBox1->Items();
  // With 5 lines, index 3 moves to 4, while index 4 returns and leaves the status text as it was.
  if (items.ItemIndex() >= items.Count() - 1) return;
  items.SetItemIndex(items.ItemIndex() + 1);
  StatusBar1->SetSimpleText(PositionText(items));
}

void TForm1::Button3Click(TObject*) {
  LineList& items = ListBox1->Items();
  // Stops at index 0, and also when the index is negative.
  if (items.ItemIndex() <= 0) return;
  items.SetItemIndex(items.ItemIndex() - 1);
  StatusBar1->SetSimpleText(PositionText(items));
}

}  // namespace reader
