#include "CommandGate.h"

#include "ModalScope.h"
#include "SearchRun.h"

namespace reader::platform {

bool CommandsOpen() noexcept { return !ModalScope::Any() && SearchRun::Running() == 0; }

}  // namespace reader::platform
