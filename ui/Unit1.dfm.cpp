// The main window's definition. Texts are UTF-8 here and become code page 936
// when the window is built; the built-in lines are the resource
// ListBox1.Items.txt.
#include "Unit1.h"
#include "FormDefinition.h"

namespace reader {

using namespace platform;

// Including Unit1.h matters here: its extern declaration gives this const object external linkage,
// so the constructor in Unit1.cpp can link to it. The .Name and .OnClick strings are matched by
// text there, so a rename must be made in both places; an OnClick name the constructor does not
// know gets a null handler. Designated initializers must follow the order in which the members are
// declared. The layout fits the client area of 447 by 471: the status bar ends at 446 + 25 = 471,
// the list ends at 8 + 433 = 441, just above it, and the buttons start at 312, right of the list's
// edge at 305.
const FormDefinition Form1Definition = {
    .Name = "Form1",
    .Caption = DefinitionText::Utf8("Form1"),
    .Left = 255,
    .Top = 161,
    .ClientWidth = 447,
    .ClientHeight = 471,
    .BorderStyle = TBorderStyle::bsSingle,
    .BorderIcons = biSystemMenu | biMinimize | biMaximize,
    .Position = TPosition::poDesigned,
    .WindowState = TWindowState::wsNormal,
    .Color = TColor::clBtnFace,
    .Font = {.Name = "MS Sans Serif", .Height = -11, .Color = TColor::clWindowText},
    .PixelsPerInch = 96,
    .TextHeight = 13,
    .Controls =
        {
            {.Kind = ControlKind::kListBox,
             .Name = "ListBox1",
             .Left = 8,
             .Top = 8,
             .Width = 297,
             .Height = 433,
             .TabOrder = 0,
             .ItemsResource = ":/Unit1/ListBox1.Items.txt",
             .ItemHeight = 13,
             .IntegralHeight = false,
             .AutoComplete = true},
            {.Kind = ControlKind::kButton,
             .Name = "Button1",
             .Left = 312,
             .Top = 88,
             .Width = 121,
             .Height = 49,
             .TabOrder = 1,
             .Caption = DefinitionText::Utf8("读取文件"),
             .OnClick = "Button1Click",
             .Default = false,
             .Cancel = false},
            {.Kind = ControlKind::kButton,
             .Name = "Button2",
             .Left = 312,
             .Top = 176,
             .Width = 121,
             .Height = 49,
             .TabOrder = 2,
             .Caption = DefinitionText::Utf8("下一个"),
             .OnClick = "Button2Click",
             .Default = false,
             .Cancel = false},
            {.Kind = ControlKind::kButton,
             .Name = "Button3",
             .Left = 312,
             .Top = 232,
             .Width = 121,
             .Height = 49,
             .TabOrder = 3,
             .Caption = DefinitionText::Utf8("上一个"),
             .OnClick = "Button3Click",
             .Default = false,
             .Cancel = false},
            {.Kind = ControlKind::kStatusBar,
             .Name = "StatusBar1",
             .Left = 0,
             .Top = 446,
             .Width = 447,
             .Height = 25,
             .Align = TAlign::alBottom,
             .SizeGrip = false},
            {.Kind = ControlKind::kOpenDialog, .Name = "OpenDialog1", .Options = ofEnableSizing},
        },
};

}  // namespace reader
