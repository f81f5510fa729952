// A window's definition as data: its properties, its controls with their
// layout and texts, and the names of the handlers bound to their events. The
// form reads it when it is built; nothing of it is code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace reader::platform {

// A text of the definition in one of three forms. 8-bit text in the code page
// is taken byte for byte; UTF-16 and UTF-8 are converted to code page 936
// when the window is built.
struct DefinitionText {
  enum class Form { kAnsi, kUtf16, kUtf8 };
  Form form = Form::kAnsi;
  std::string_view bytes = {};     // kAnsi, kUtf8
  std::u16string_view utf16 = {};  // kUtf16

  static constexpr DefinitionText Ansi(std::string_view b) { return {Form::kAnsi, b, {}}; }
  static constexpr DefinitionText Utf8(std::string_view b) { return {Form::kUtf8, b, {}}; }
  static constexpr DefinitionText Utf16(std::u16string_view t) { return {Form::kUtf16, {}, t}; }
};

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum class TPosition { poDesigned, poDefault, poScreenCenter };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBorderIcon : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum TOpenOption : std::uint32_t {
  ofHideReadOnly = 1u << 2,
  ofEnableSizing = 1u << 23,
  ofAllowMultiSelect = 1u << 9,
  ofFileMustExist = 1u << 12,
  ofPathMustExist = 1u << 11
};
// System colours, named as the window uses them.
enum class TColor { clBtnFace, clWindow, clWindowText, clBtnText };

struct FontDefinition {
  std::string_view Name = {};
  int Height = 0;  // negative: the character height in pixels at the design density
  TColor Color = TColor::clWindowText;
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
  // List boxes: the built-in lines, a resource holding UTF-8 text with one
  // line per text line.
  std::string_view ItemsResource = {};
  int ItemHeight = 0;
  bool MultiSelect = false;
  bool Sorted = false;
  bool IntegralHeight = true;
  bool AutoComplete = true;
  // Status bars.
  bool SimplePanel = true;
  bool SizeGrip = true;
  // Buttons.
  bool Default = false;
  bool Cancel = false;
  // Open dialogs.
  std::uint32_t Options = 0;
};

struct FormDefinition {
  std::string_view Name = {};
  DefinitionText Caption = {};
  int Left = 0;
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  std::uint8_t BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition Position = TPosition::poDesigned;
  TWindowState WindowState = TWindowState::wsNormal;
  TColor Color = TColor::clBtnFace;
  FontDefinition Font = {};
  int PixelsPerInch = 96;
  int TextHeight = 13;
  std::vector<ControlDefinition> Controls = {};
};

}  // namespace reader::platform
