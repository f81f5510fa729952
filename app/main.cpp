#include "StartLoad.h"
#include "TApplication.h"
#include "Unit1.h"

using reader::Application;

int main() {
  // Reads the command line's file while the window is being made.
  const reader::CommandLineFileRead file_read;
  Application->Initialize();
  Application->CreateForm(reader::Form1);
  Application->Run();
}
