// Unit1: the main window.
#pragma once

#include <string>

#include "TButton.h"
#include "TForm.h"
#include "TListBox.h"
#include "TOpenDialog.h"
#include "TStatusBar.h"

namespace reader {

using platform::TButton;
using platform::TComponent;
using platform::TListBox;
using platform::TObject;
using platform::TOpenDialog;
using platform::TStatusBar;

class TForm1 : public platform::TForm {
 public:
  TListBox* ListBox1 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  // Read file.
  void Button1Click(TObject* Sender);
  // Next.
  void Button2Click(TObject* Sender);
  // Previous.
  void Button3Click(TObject* Sender);
  // Read again (F5 in the list): the last file chosen, through ReadFile.
  void ReloadClick(TObject* Sender);
  // The read-file command for the file at `path` (the file system's form),
  // without showing the dialog: the dialog confirms the path as if the user
  // had chosen it, and the command goes on as after that choice (the same
  // errors, the same status text). A file named on the command line, a file
  // dropped on the window and F5 all come here.
  void ReadFile(const std::string& path);

  explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;

// The window's definition: properties, controls, layout, texts and the names
// of the handlers bound to the buttons (Unit1.dfm.cpp).
extern const platform::FormDefinition Form1Definition;

}  // namespace reader
