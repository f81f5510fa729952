// The program's application object, made before the main block runs.
#include "TApplication.h"

namespace reader {
namespace {

// Destroyed after the main block returns: the application object goes last.
std::unique_ptr<TApplication> instance = std::make_unique<TApplication>();

}  // namespace

TApplication* Application = instance.get();

}  // namespace reader
