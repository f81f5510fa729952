// A window's definition as data: its properties, its controls with their
// layout and texts, and the names of the handlers bound to their events. The
// form reads it when it is built; nothing of it is code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace reader::platform {

// A text of the definition, written in UTF-8 and converted to code page 936
// when the window is built.
struct DefinitionText {
  std::string_view utf8 = {};

  static constexpr DefinitionText Utf8(std::string_view text) { return {text}; }
};

enum class TBorderStyle { bsSingle, bsSizeable, bsDialog };
enum class TPosition { poDesigned, poDefault, poScreenCenter };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
// alBottom: along the bottom edge, as wide as the window, whatever its size.
enum class TAlign { alNone, alBottom };
enum TBorderIcon : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
// The open dialog's options: ofEnableSizing gives it a grip to resize it by.
enum TOpenOption : std::uint32_t { ofEnableSizing = 1u << 23 };
// System colours, named as the window uses them.
enum class TColor { clBtnFace, clWindow, clWindowText, clBtnText };

struct FontDefinition {
  std::string_view Name = {};
  int Height = 0;  // negative: the character height in pixels at the design density
  TColor Color = TColor::clWindowText;  // the text of the window and its list
};

enum class ControlKind { kListBox, kButton, kStatusBar, kOpenDialog };

struct ControlDefinition {
  ControlKind Kind = ControlKind::kButton;
  std::string_view Name = {};
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int TabOrder = -1;  // -1: not a tab stop
  DefinitionText Caption = {};
  std::string_view OnClick = {};  // name of the handler, empty for none
  TAlign Align = TAlign::alNone;
  // List boxes (one selection, lines in the order they come): the built-in
  // lines, a resource holding UTF-8 text with one line per text line.
  std::string_view ItemsResource = {};
  int ItemHeight = 0;           // the row height at the design font; 0: the font's line height
  bool IntegralHeight = false;  // shrink to a whole number of rows
  bool AutoComplete = true;     // typed characters search the lines
  // Status bars (one field, no panels): a grip to resize the window by, shown
  // only when the window's frame can be resized.
  bool SizeGrip = true;
  // Buttons: Enter in the window clicks the default button unless another
  // button has the focus; Escape clicks the cancel button.
  bool Default = false;
  bool Cancel = false;
  // Open dialogs.
  std::uint32_t Options = 0;
};

struct FormDefinition {
  std::string_view Name = {};
  DefinitionText Caption = {};
  int Left = 0;  // the outer top-left corner on the screen, for poDesigned
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  std::uint8_t BorderIcons = biSystemMenu | biMinimize | biMaximize;
  // poDesigned: at Left, Top; poDefault: where the window manager puts it;
  // poScreenCenter: in the middle of the screen's available area.
  TPosition Position = TPosition::poDesigned;
  // The state the window first shows in, unless start-up asks for another.
  TWindowState WindowState = TWindowState::wsNormal;
  TColor Color = TColor::clBtnFace;
  FontDefinition Font = {};
  // The design: the screen density the font height is given for, and the
  // height of the text "0" in the window font that the layout is made for.
  int PixelsPerInch = 96;
  int TextHeight = 13;
  std::vector<ControlDefinition> Controls = {};
};

}  // namespace reader::platform
