// The application icon, carried in every program that links reader_icon as a
// Qt resource that registers itself at start-up.
#pragma once

namespace reader::icon {

// Resource path of the icon: one 32 x 32 picture in 16 colours.
const char* MainIconPath();

}  // namespace reader::icon
