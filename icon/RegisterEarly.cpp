// Registers the icon resource ahead of every ordinary static constructor.
//
// The program builds its application object, which loads the icon, while its
// static objects are constructed, before main. The resource compiler's own
// registration is one more static constructor of the program, and the order
// between the two depends on the link line. A constructor with a priority runs
// before all of them, so the icon is there whenever the program asks for it.
// Registering the same resource twice is harmless: Qt keeps one copy.

// Defined by the resource compiler for the resource "icons".
int qInitResources_icons();

namespace {

struct RegisterIcon {
  RegisterIcon() { qInitResources_icons(); }
};

__attribute__((init_priority(101))) const RegisterIcon register_icon;

}  // namespace
