// What assistive technology (AT-SPI, as screen readers read it) sees of the
// program's windows: a form is a frame named by its title, the status line is
// a status bar named by its text (its changes are announced as name
// changes), and the list is a list with a table of its rows.
#pragma once

namespace reader::platform {

// Makes the program's classes known to the accessibility framework; once.
void InstallAccessibility();

}  // namespace reader::platform
