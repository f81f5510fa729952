// The file of the command line, read from the start of the process.
#pragma once

#include <string>
#include <vector>

namespace reader {

// Starts reading the file that the command line names, if it asks to run
// with one (see early_load.h), before anything of the toolkit is made; the
// read-file command that runs for it once the window is shown takes the
// read. A command line that asks for help, the version or that is wrong
// starts nothing: the application's start-up says so, as without this.
// Made first in the main block and destroyed last: what the read got is let
// go of before the block returns.
class CommandLineFileRead {
 public:
  CommandLineFileRead();
  // For tests: as for a process started with `arguments` (after the name).
  explicit CommandLineFileRead(const std::vector<std::string>& arguments);
  ~CommandLineFileRead();
  CommandLineFileRead(const CommandLineFileRead&) = delete;
  CommandLineFileRead& operator=(const CommandLineFileRead&) = delete;
};

}  // namespace reader
