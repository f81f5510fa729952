// The program's command line: Reader [--encoding=KEY] [FILE], --help,
// --version. Arguments are bytes; a FILE is kept exactly as given, whatever
// its encoding.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding.h"

namespace reader {

class TApplication;

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  // With kRun: the file to load once the window is shown, if one is given.
  std::optional<std::string> file;
  // With kError: the one line for standard error, with its newline.
  std::string error;
  // With kRun: the encoding the list shows its lines in for this run, if
  // one is given (--encoding=KEY or --encoding KEY; the last one counts).
  std::optional<platform::EncodingId> encoding;
};

// Reads the arguments after the program's name, left to right: the first
// option that decides (help, version, an unknown option) wins; "--" ends the
// options; a second file is an error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What --help and --version print.
extern const char kHelpText[];
std::string VersionText();

// The exit status for usage errors.
inline constexpr int kUsageExitStatus = 2;

// Writes `text` to `stream` and flushes it; the exit status to end with:
// `status`, or 1 in place of 0 when the text could not be written in full
// (a full disk, a closed pipe), since a text that did not arrive is no
// success.
int WriteForExit(std::FILE* stream, std::string_view text, int status);

// Hands the command line's encoding on for this run (never stored): for its
// file, or without a file for every file read that has no encoding chosen
// for it.
void UseStartEncoding(const CommandLine& line);

// Reads the file at `path` into the main window through its read-file
// command: the command's dialog confirms the path at once, and the command
// goes on as after a choice in the dialog (same errors, same status text).
// FileName takes the path made absolute against the current folder by its
// letters alone, as the open error shows it and as the dialog gives its
// paths; an empty path stays empty.
void ReadFileInMainWindow(const std::string& path);

// Makes `application` the program: its start-up hook reads the process's
// command line (printing help or version, or an error, and ending the process
// there), and files on the command line or dropped on the window are read
// with ReadFileInMainWindow.
void UseCommandLine(TApplication& application);

}  // namespace reader
