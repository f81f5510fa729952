// Loading a text file into the line list (LineList::LoadFromFile), with the
// file services passed in, so tests can put faults in its way.
#pragma once

#include <string_view>

#include "file_services.h"
#include "line_list.h"

namespace reader {

void LoadFromFile(LineList& list, std::string_view native_path, FileServices& files);

}  // namespace reader
