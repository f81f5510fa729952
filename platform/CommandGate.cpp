#include "CommandGate.h"

#include "ModalScope.h"

namespace reader::platform {

bool CommandsOpen() noexcept { return !ModalScope::Any(); }

}  // namespace reader::platform
