// Process services: where the running program lives and how it was asked to
// show its first window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reader::platform {

// Full path of the running executable in the file system's encoding.
std::string ExecutablePath();

// What follows the last "/" of `path`: a file's name without its folder.
std::string BaseName(std::string_view path);

// The arguments the program was started with, after its own name, as bytes
// (no encoding assumed). Empty when they cannot be read.
std::vector<std::string> CommandLineArguments();
// The arguments after the program's name in `text`, the process's command
// line as the kernel gives it: each argument ended by a NUL byte.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The start-up show state. Linux has no such start-up information, so it is
// always 10 (show default).
int StartupShowState();

// File name, without folder, of the module holding `address`, and the
// address's offset into it. False when the address belongs to no module.
bool ModuleOfAddress(const void* address, std::string* module_name, std::uintptr_t* offset);

}  // namespace reader::platform
