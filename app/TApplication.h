// The application object: the program's title and icon, the message loop,
// the error display, the start-up failure report and the shutdown.
#pragma once

#include <QApplication>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "TComponent.h"
#include "TForm.h"

namespace reader {

class TApplication : public platform::TComponent {
 public:
  // Creates the Qt application (given only a copy of the executable's path,
  // never the command line) unless one exists, loads the icon and computes
  // the title from the executable's name. Errors that reach no handler from
  // here on end in the start-up failure report.
  TApplication();
  ~TApplication() override;

  // The start-up hook; none is installed, so it does nothing.
  void Initialize();

  // Creates one form owned by the application; the first becomes the main
  // form. `reference` points at the form while it is built and is emptied
  // again when building fails.
  template <typename Form>
  void CreateForm(Form*& reference);

  // Shows the main form in the start-up show state and runs the message loop
  // until the quit request; then destroys the forms.
  void Run();
  // The quit request.
  void Terminate();

  // The error display: shows the error's message (with "." added by the
  // message rule) in a modal box captioned with the title, every other
  // window disabled meanwhile.
  void ShowException(std::exception_ptr error);

  // The application title, code page 936.
  const std::string& Title() const noexcept { return title_; }
  platform::TForm* MainForm() const noexcept { return main_form_; }
  int ShowState() const noexcept { return show_state_; }
  void SetShowState(int show_state) noexcept { show_state_ = show_state; }

  // Builds and shows the start-up failure report for `error` (then the
  // caller ends the process with status 1).
  static void ReportStartupFailure(std::exception_ptr error);

 private:
  void AddForm(platform::TForm* form);

  int show_state_;
  std::string title_;
  std::unique_ptr<QApplication> qt_;
  platform::TForm* main_form_ = nullptr;
};

// The program's one application object.
extern TApplication* Application;

template <typename Form>
void TApplication::CreateForm(Form*& reference) {
  // The reference is filled before the form is built, as the frame's
  // reference to the main window always is.
  void* storage = ::operator new(sizeof(Form));
  reference = static_cast<Form*>(storage);
  Form* form = nullptr;
  try {
    form = new (storage) Form(this);
  } catch (...) {
    reference = nullptr;
    ::operator delete(storage);
    throw;
  }
  AddForm(form);
}

}  // namespace reader
