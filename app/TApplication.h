// The application object: the program's title and icon, the message loop,
// the error display, the start-up failure report and the shutdown.
//
// Its lifetime and Qt's: the object itself holds nothing of Qt when it is
// made, so it may live in static storage. Initialize (or the first form)
// starts Qt's application inside the main block, and Run destroys the forms
// and Qt's application before it returns, so nothing of Qt outlives main.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "TComponent.h"
#include "TForm.h"

namespace reader {

class TApplication : public platform::TComponent {
 public:
  // Reads the start-up show state and installs the start-up failure report
  // for errors that escape before the loop runs. In a program that made its
  // own Qt application (tests, benchmarks) it also starts at once.
  TApplication();
  ~TApplication() override;

  // Runs the start-up hook, if one is installed, then starts Qt's application
  // (given only a copy of the executable's path, never the command line),
  // loads the icon and computes the title from the executable's name.
  void Initialize();

  // Creates one form owned by the application; the first becomes the main
  // form. `reference` points at the form while it is built and is emptied
  // again when building fails.
  template <typename Form>
  void CreateForm(Form*& reference);

  // Shows the main form in the start-up show state, opens the start-up file if
  // one was given, and runs the message loop until the quit request. Then
  // destroys the forms and, when the object made it, Qt's application.
  void Run();
  // The quit request.
  void Terminate();
  // The end of the session (the system or the session manager ends the
  // program): every box and dialog of the program closes as by its cancel,
  // and the message loop ends at once, however deep in boxes it is; Run then
  // shuts down as after a close.
  void EndSession();
  // Whether the message loop runs now.
  bool Running() const noexcept { return running_; }

  // The error display: shows the error's message (with "." added by the
  // message rule) in a modal box captioned with the title, every other
  // window refusing input meanwhile.
  void ShowException(std::exception_ptr error);

  // The application title, code page 936.
  const std::string& Title() const noexcept { return title_; }
  platform::TForm* MainForm() const noexcept { return main_form_; }
  int ShowState() const noexcept { return show_state_; }
  void SetShowState(int show_state) noexcept { show_state_ = show_state; }

  // The start-up hook that Initialize runs before Qt starts.
  void SetStartupHook(std::function<void()> hook) { startup_hook_ = std::move(hook); }
  // How a file is opened in the main form: the program's read-file command
  // for a path. Used for the start-up file and for a file dropped on the main
  // form.
  using FileOpener = std::function<void(const std::string& path)>;
  void SetFileOpener(FileOpener opener);
  // A file (its path as the file system has it) that Run opens once the main
  // window is shown.
  void SetStartupFile(std::string path) { startup_file_ = std::move(path); }

  // Builds and shows the start-up failure report for `error` (then the
  // caller ends the process with status 1).
  static void ReportStartupFailure(std::exception_ptr error);

 private:
  // Reads the file of the command line with the read-file command, once the
  // loop runs (and once its read begun at the start has ended).
  void OpenStartupFile(const std::string& path);
  // Runs the waiting command for the file of the command line, if it is
  // still due; while a box is open, again every kPendingOpenRetryMs.
  void RunPendingOpen();
  static constexpr int kPendingOpenRetryMs = 50;
  void StartQt();
  void AddForm(platform::TForm* form);
  void RestoreTerminate() noexcept;

  int show_state_;
  std::string title_;
  std::function<void()> startup_hook_;
  FileOpener file_opener_;
  std::optional<std::string> startup_file_;
  // The command for the file of the command line, while it waits for the
  // read begun at the start. Window's thread only.
  std::function<void()> pending_open_;
  std::terminate_handler previous_terminate_ = nullptr;
  bool startup_report_installed_ = false;
  bool started_ = false;
  bool running_ = false;
  // Qt refers to argc and argv for as long as its application lives: they are
  // declared before it, so they go after it.
  int qt_argc_ = 1;
  std::string qt_argv0_;
  char* qt_argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> qt_;
  platform::TForm* main_form_ = nullptr;
};

// The program's one application object.
extern TApplication* Application;

template <typename Form>
void TApplication::CreateForm(Form*& reference) {
  StartQt();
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
