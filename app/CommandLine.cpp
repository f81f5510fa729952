#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

#include "Process.h"
#include "TApplication.h"
#include "Unit1.h"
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
    "  -v, --version  Show the version and exit.\n";

std::string VersionText() { return std::string("Reader ") + READER_VERSION + "\n"; }

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument.size() > 1 && argument[0] == '-') {
      if (argument == "-h" || argument == "--help") return {CommandLine::Action::kHelp, {}, {}};
      if (argument == "-v" || argument == "--version") {
        return {CommandLine::Action::kVersion, {}, {}};
      }
      return {CommandLine::Action::kError,
              {},
              "Reader: unknown option '" + argument + "' (try --help)\n"};
    }
    if (line.file) {
      return {CommandLine::Action::kError, {}, "Reader: more than one file given (try --help)\n"};
    }
    line.file = argument;
  }
  return line;
}

void ReadFileInMainWindow(const std::string& path) {
  if (Form1 == nullptr || Form1->Button1 == nullptr || Form1->OpenDialog1 == nullptr) return;
  Form1->OpenDialog1->ConfirmNext(path.empty() ? path : SystemFileServices().FullPath(path));
  Form1->Button1->click();
  // A button that took no click leaves no confirmed name for a later one.
  Form1->OpenDialog1->ConfirmNext(std::nullopt);
}

int WriteForExit(std::FILE* stream, std::string_view text, int status) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) != 0 || !written || std::ferror(stream)) return status == 0 ? 1 : status;
  return status;
}

namespace {

[[noreturn]] void Print(std::FILE* stream, const std::string& text, int status) {
  std::exit(WriteForExit(stream, text, status));
}

}  // namespace

void UseCommandLine(TApplication& application) {
  application.SetStartupHook([&application] {
    const CommandLine line = ParseCommandLine(platform::CommandLineArguments());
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
    if (line.file) application.SetStartupFile(*line.file);
  });
  application.SetFileOpener(&ReadFileInMainWindow);
}

}  // namespace reader
