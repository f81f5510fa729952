// The program's application object. It is made before the main block runs
// and holds nothing of Qt then; Initialize starts Qt inside the main block and
// Run ends it before the block returns.
#include "CommandLine.h"
#include "TApplication.h"

namespace reader {
namespace {

// Destroys the object when the process ends, unless it ends from inside the
// loop (Qt calls exit when the display goes away): Qt's objects are still in
// use on the stack then, and the process's end takes them.
struct Instance {
  std::unique_ptr<TApplication> application = std::make_unique<TApplication>();
  Instance() { UseCommandLine(*application); }
  ~Instance() {
    if (application->Running()) (void)application.release();
  }
};

Instance instance;

}  // namespace

TApplication* Application = instance.application.get();

}  // namespace reader
