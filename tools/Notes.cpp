/*
 * Shows a message or a yes/no question in a modal box captioned with the program's title, each
 * function holding a ModalScope until its box is closed and the answer is in.
 */
#include "Notes.h"

#include "Codec.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "ProgramText.h"

namespace reader::tools {

void ShowNote(const std::string& text) {
  platform::ModalScope modal;
  platform::ShowMessageBox(nullptr, text, codec::FromUnicode(platform::TitleText()),
                           platform::kMbOk);
}

void ShowNoteText(const QString& text) {
  platform::ModalScope modal;
  platform::ShowTextBox(text, platform::TitleText(), platform::kMbOk);
}

bool AskYesNo(const QString& text) {
  platform::ModalScope modal;
  return platform::ShowTextBox(text, platform::TitleText(), platform::kMbYesNo) == platform::kIdYes;
}

}  // namespace reader::tools
