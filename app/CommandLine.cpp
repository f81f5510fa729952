/*
 * Turns the process's arguments into a decision and acts on it before the main window exists.
 * UseCommandLine installs a hook that TApplication::Initialize runs ahead of StartQt; the hook
 * parses, then either prints a text and ends the process or hands on the encoding and the file
 * name. The file is opened later, when Run has shown the window and calls ReadFileInMainWindow.
 * ParseCommandLine reports errors in its result instead of printing them, so CommandLineFileRead
 * can parse the same arguments earlier and leave the message to the hook.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "CommandGate.h"
#include "EncodingChoice.h"
#include "Process.h"
#include "TApplication.h"
#include "Unit1.h"
#include "app_text.h"
#include "file_services.h"

namespace reader {

const char kHelpText[] =
    "Usage: Reader [FILE]\n"
    "Reads a text file line by line.\n"
    "\n"
    "With FILE, loads FILE once the window is shown, as the read-file button would.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  -v, --version  Show the version and exit.\n"
    "  --encoding=KEY Show FILE in the encoding KEY: gbk (code page 936, the\n"
    "                 default), gb18030, utf-8 or big5. Without FILE, the files\n"
    "                 read in this run that have no encoding chosen for them.\n"
    "                 For this run only; an encoding chosen in the menu is\n"
    "                 remembered for its file.\n"
    "\n"
    "The list's context menu (right click, the Menu key or Shift+F10) and its keys:\n"
    "  Ctrl+C, Ctrl+Insert  copy the selected line\n"
    "  Ctrl+F               find a text\n"
    "  F3, Shift+F3         find it again, down or up\n"
    "  Ctrl+G               go to a line by its number\n"
    "  F5                   read the last file again\n"
    "and the encoding the lines are shown in.\n";

std::string VersionText() { return std::string("Reader ") + READER_VERSION + "\n"; }

namespace {

constexpr std::string_view kEncodingOption = "--encoding";

// Starts from a fresh CommandLine, so a file or encoding parsed before the deciding argument is
// dropped.
CommandLine Decided(CommandLine::Action action, std::string error = {}) {
  CommandLine line;
  line.action = action;
  line.error = std::move(error);
  return line;
}

CommandLine Error(std::string text) {
  return Decided(CommandLine::Action::kError, std::move(text));
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options = true;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (options && argument == "--") {
      options = false;
      continue;
    }
    // A lone "-" and an empty argument are not options: both go on to be taken as the file.
    if (options && argument.size() > 1 && argument[0] == '-') {
      if (argument == "-h" || argument == "--help") return Decided(CommandLine::Action::kHelp);
      if (argument == "-v" || argument == "--version") {
        return Decided(CommandLine::Action::kVersion);
      }
      // The character after the name must be "=", so "--encodings" is an unknown option. In
      // "--encoding=utf-8" the "=" is at index 10 and the key starts at 11.
      const std::string_view option(argument);
      if (option.starts_with(kEncodingOption) &&
          (option.size() == kEncodingOption.size() || option[kEncodingOption.size()] == '=')) {
        std::string_view key;
        if (option.size() > kEncodingOption.size()) {
          key = option.substr(kEncodingOption.size() + 1);
        } else if (at + 1 < arguments.size()) {
          // Takes the next argument whatever it looks like: in "--encoding --help" the key is
          // "--help". Moving `at` keeps the loop from reading it again.
          key = arguments[++at];
        } else {
          return Error("Reader: option '--encoding' needs an encoding (try --help)\n");
        }
        line.encoding = platform::EncodingFromKey(key);
        if (!line.encoding) {
          return Error("Reader: unknown encoding '" + TerminalText(key) +
                       "': use gbk, gb18030, utf-8 or big5 (try --help)\n");
        }
        continue;
      }
      return Error("Reader: unknown option '" + TerminalText(argument) + "' (try --help)\n");
    }
    // Tests whether a file was given, not whether its name is empty, so an empty argument followed
    // by a name is also an error.
    if (line.file) {
      return Error("Reader: more than one file given (try --help)\n");
    }
    line.file = argument;
  }
  return line;
}

void UseStartEncoding(const CommandLine& line) {
  if (!line.encoding) return;
  // Keyed as the file is read: by the path made absolute by its letters.
  const std::string path =
      line.file && !line.file->empty() ? SystemFileServices().FullPath(*line.file) : std::string();
  tools::SetStartEncoding(path, *line.encoding);
}

void ReadFileInMainWindow(const std::string& path) {
  if (Form1 == nullptr) return;
  // Like every command: not while a box of the program is open or a search
  // runs.
  if (!platform::CommandsOpen()) return;
  // CommandLineFileRead makes its path with the same FullPath call; the early read is taken only
  // if both paths match exactly.
  Form1->ReadFile(path.empty() ? path : SystemFileServices().FullPath(path));
}

int WriteForExit(std::FILE* stream, std::string_view text, int status) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The stream may buffer the text, so a full disk may show only at the flush. A failed write
  // turns status 0 into 1, while a usage error stays 2.
  if (std::fflush(stream) != 0 || !written || std::ferror(stream)) return status == 0 ? 1 : status;
  return status;
}

namespace {

[[noreturn]] void Print(std::FILE* stream, const std::string& text, int status) {
  std::exit(WriteForExit(stream, text, status));
}

}  // namespace

void UseCommandLine(TApplication& application) {
  // The hook is stored in the application it refers to, so the reference stays valid whenever the
  // hook runs.
  application.SetStartupHook([&application] {
    const CommandLine line = ParseCommandLine(platform::CommandLineArguments());
    // Print never returns, so the cases that call it need no break.
    switch (line.action) {
      case CommandLine::Action::kHelp:
        Print(stdout, kHelpText, 0);
      case CommandLine::Action::kVersion:
        Print(stdout, VersionText(), 0);
      case CommandLine::Action::kError:
        Print(stderr, line.error, kUsageExitStatus);
      case CommandLine::Action::kRun:
        break;
    }
    UseStartEncoding(line);
    if (line.file) application.SetStartupFile(*line.file);
  });
  application.SetFileOpener(&ReadFileInMainWindow);
}

}  // namespace reader
