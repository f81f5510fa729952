/*
 * Answers from the open boxes and running searches, keeping no state itself.
 */
#include "CommandGate.h"

#include "ModalScope.h"
#include "search_run.h"

namespace reader::platform {

bool CommandsOpen() noexcept { return !ModalScope::Any() && SearchRun::Running() == 0; }

}  // namespace reader::platform
