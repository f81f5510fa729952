#include "TApplication.h"

#include <cxxabi.h>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <cstdlib>
#include <typeinfo>

#include "Accessible.h"
#include "Codec.h"
#include "Guard.h"
#include "MainIcon.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "Process.h"
#include "SessionEnd.h"
#include "Translations.h"
#include "X11Window.h"
#include "app_text.h"
#include "errors.h"

namespace reader {
namespace {

constexpr const char* kDesktopId = "io.github.linereader.Reader";

struct ErrorFacts {
  std::string class_name;
  std::string message;
  const void* address = nullptr;
};

ErrorFacts FactsOf(std::exception_ptr error) {
  ErrorFacts facts;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    facts = {e.ClassName(), e.Message(), e.RaiseAddress()};
  } catch (const std::bad_alloc&) {
    facts = {"EOutOfMemory", std::string(kOutOfMemoryMessage), nullptr};
  } catch (const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    facts.class_name = status == 0 && name != nullptr ? name : typeid(e).name();
    std::free(name);
    facts.message = e.what();
  } catch (...) {
    facts = {"Exception", "Unknown error", nullptr};
  }
  return facts;
}

void StartupTerminate() {
  // An error escaped the main block before the loop ran: report it, end with 1.
  static bool reporting = false;
  if (!reporting && std::current_exception()) {
    reporting = true;
    TApplication::ReportStartupFailure(std::current_exception());
  }
  std::_Exit(1);
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr), show_state_(platform::StartupShowState()) {
  previous_terminate_ = std::set_terminate(&StartupTerminate);
  startup_report_installed_ = true;
  if (QCoreApplication::instance() != nullptr) StartQt();
}

TApplication::~TApplication() {
  DestroyComponents();
  if (started_) platform::SetErrorHandler({});
  qt_.reset();
  RestoreTerminate();
}

void TApplication::RestoreTerminate() noexcept {
  if (!startup_report_installed_) return;
  std::set_terminate(previous_terminate_);
  startup_report_installed_ = false;
}

void TApplication::Initialize() {
  if (startup_hook_) startup_hook_();
  StartQt();
}

void TApplication::StartQt() {
  if (started_) return;
  started_ = true;
  const std::string executable = platform::ExecutablePath();
  if (QCoreApplication::instance() == nullptr) {
    qt_argv0_ = executable.empty() ? std::string("Reader") : executable;
    qt_argv_[0] = qt_argv0_.data();
    qt_ = std::make_unique<QApplication>(qt_argc_, qt_argv_);
  }
  platform::LoadQtTranslations();

  QIcon icon(QString::fromLatin1(icon::MainIconPath()));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  QApplication::setWindowIcon(icon);

  title_ = ApplicationTitle(codec::FromNativePath(executable), '/');
  // The title names the program to the desktop (its taskbar grouping and the
  // windows' icon names); the window titles stay exactly as the windows set
  // them.
  QCoreApplication::setApplicationName(codec::ToUnicode(title_));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
  QApplication::setQuitOnLastWindowClosed(false);
  platform::InstallAccessibility();

  platform::SetErrorHandler([this](std::exception_ptr error) { ShowException(error); });
}

void TApplication::SetFileOpener(FileOpener opener) {
  file_opener_ = std::move(opener);
  if (main_form_ != nullptr) {
    main_form_->SetOnFileDrop(file_opener_);
  }
}

void TApplication::AddForm(platform::TForm* form) {
  if (main_form_ != nullptr) return;
  // The native window is created now, still hidden.
  form->winId();
  main_form_ = form;
  form->SetOnClose([this] { Terminate(); });
  form->SetIconName(codec::ToUnicode(title_));
  if (file_opener_) form->SetOnFileDrop(file_opener_);
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  switch (StartupShowFor(show_state_)) {
    case StartupShow::kMaximized:
      main_form_->setWindowState(Qt::WindowMaximized);
      main_form_->show();
      break;
    case StartupShow::kMinimized:
      main_form_->showMinimized();
      break;
    case StartupShow::kNormal:
      main_form_->show();
      break;
  }
  if (startup_file_ && file_opener_) {
    // Opened from the loop, once the window is shown, as a click would be.
    QTimer::singleShot(0, main_form_, [this, path = *startup_file_] {
      platform::Guarded([&] { file_opener_(path); });
    });
    startup_file_.reset();
  }
  // From here on an error that escapes is no start-up failure.
  RestoreTerminate();
  running_ = true;
  {
    // The end of the session (SIGTERM, SIGHUP) ends the loop as a close does.
    platform::SessionEnd session_end([this] { Terminate(); });
    QApplication::exec();
  }
  running_ = false;
  // Shutdown: the windows go first, then the application itself. They are
  // off the screen before anything is freed, which for a large file shown
  // takes a while.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != main_form_ && window->isVisible()) window->hide();
  }
  if (main_form_->isVisible()) main_form_->hide();
  platform::FlushX11Requests();
  DestroyComponents();
  main_form_ = nullptr;
  if (qt_) {
    platform::SetErrorHandler({});
    qt_.reset();
    started_ = false;
  }
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::ShowException(std::exception_ptr error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  const ErrorFacts facts = FactsOf(error);
  const std::string text = ErrorBoxText(facts.message);
  platform::ModalScope modal;
  platform::ShowMessageBox(nullptr, text, title_, platform::kMbOk | platform::kMbIconStop);
}

void TApplication::ReportStartupFailure(std::exception_ptr error) {
  const ErrorFacts facts = FactsOf(error);
  std::string module;
  std::uintptr_t offset = 0;
  if (!platform::ModuleOfAddress(facts.address, &module, &offset)) {
    module = platform::BaseName(platform::ExecutablePath());
  }
  const std::string report =
      StartupFailureReport(facts.class_name, codec::FromNativePath(module), offset, facts.message);
  platform::ShowMessageBox(nullptr, report, "Application Error",
                           platform::kMbOk | platform::kMbIconStop | platform::kMbTaskModal);
}

}  // namespace reader
