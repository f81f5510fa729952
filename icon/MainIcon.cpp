/*
 * Hands out a ":/" path, which Qt reads from resources compiled into the program.
 */
#include "MainIcon.h"

namespace reader::icon {

const char* MainIconPath() { return ":/icons/MAINICON.png"; }

}  // namespace reader::icon
