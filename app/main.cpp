/*
 * Starts Qt, builds the main form, then runs until quit.
 */
#include "TApplication.h"
#include "Unit1.h"

using reader::Application;

int main() {
  Application->Initialize();
  Application->CreateForm(reader::Form1);
  Application->Run();
}
