// Registers the icon resource ahead of every ordinary static constructor.
//
// The program itself loads the icon in Initialize, after static construction;
// but the resource compiler's own registration is one more static
// constructor, whose order against the others depends on the link line. A
// constructor with a priority runs before all of them, so the icon is there
// whenever anything asks for it, a static object's constructor included.
// Registering the same resource twice is harmless: Qt keeps one copy.

// Defined by the resource compiler for the resource "icons".
int qInitResources_icons();

namespace {

struct RegisterIcon {
  RegisterIcon() { qInitResources_icons(); }
};

__attribute__((init_priority(101))) const RegisterIcon register_icon;

}  // namespace
