// Process services: where the running program lives and how it was asked to
// show its first window.
#pragma once

#include <cstdint>
#include <string>

namespace reader::platform {

// Full path of the running executable in the file system's encoding.
std::string ExecutablePath();

// The start-up show state. Linux has no such start-up information, so it is
// always 10 (show default).
int StartupShowState();

// File name, without folder, of the module holding `address`, and the
// address's offset into it. False when the address belongs to no module.
bool ModuleOfAddress(const void* address, std::string* module_name, std::uintptr_t* offset);

}  // namespace reader::platform
