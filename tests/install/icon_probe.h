// A static library between the icon and the test, as the program has one:
// the resource must still reach the executable.
#pragma once

#include <QImage>

namespace reader::icon_probe {

QImage LoadMainIcon();

}  // namespace reader::icon_probe
