#include "StartLoad.h"
#include "TApplication.h"
#include "Unit1.h"
#include "process_threads.h"

using reader::Application;

int main() {
  // The core's threads, ended when this block ends, after all that used them.
  const reader::ProcessThreadsScope threads;
  // Reads the command line's file while the window is being made.
  const reader::CommandLineFileRead file_read;
  Application->Initialize();
  Application->CreateForm(reader::Form1);
  Application->Run();
}
