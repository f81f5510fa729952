#include "StartLoad.h"

#include "CommandLine.h"
#include "Process.h"
#include "early_load.h"
#include "file_services.h"

namespace reader {

CommandLineFileRead::CommandLineFileRead()
    : CommandLineFileRead(platform::CommandLineArguments()) {}

CommandLineFileRead::CommandLineFileRead(const std::vector<std::string>& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  // An empty name opens nothing; the command says so itself.
  if (line.action != CommandLine::Action::kRun || !line.file || line.file->empty()) return;
  // The command is given the path made absolute in the same way
  // (ReadFileInMainWindow), and takes the read only for exactly that path.
  FileServices& files = SystemFileServices();
  early_load::Start(files.FullPath(*line.file), files);
}

CommandLineFileRead::~CommandLineFileRead() { early_load::Drop(); }

}  // namespace reader
