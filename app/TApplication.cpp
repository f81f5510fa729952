#include "TApplication.h"

#include <cxxabi.h>
#include <QIcon>
#include <QSessionManager>
#include <QStyle>
#include <cstdlib>
#include <typeinfo>

#include "Codec.h"
#include "Guard.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "Process.h"
#include "app_text.h"
#include "errors.h"

namespace reader {
namespace {

constexpr const char* kDesktopId = "io.github.linereader.Reader";

// Qt's application, with one net under every event: an error that escapes the
// handling of an event goes to the error display and the loop goes on.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      platform::HandleError(std::current_exception());
      return false;
    }
  }
};

// Qt keeps referring to argc and argv for the life of the application.
int qt_argc = 1;
std::string qt_argv0;
char* qt_argv[2] = {nullptr, nullptr};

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
  const std::string executable = platform::ExecutablePath();
  if (QCoreApplication::instance() == nullptr) {
    qt_argv0 = executable.empty() ? std::string("Reader") : executable;
    qt_argv[0] = qt_argv0.data();
    qt_ = std::make_unique<GuardedApplication>(qt_argc, qt_argv);
  }
  std::set_terminate(&StartupTerminate);

  QIcon icon(QStringLiteral(":/icons/MAINICON.png"));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  QApplication::setWindowIcon(icon);

  title_ = ApplicationTitle(codec::FromNativePath(executable), '/');
  // The title names the program to the desktop (its taskbar grouping); the
  // window titles stay exactly as the windows set them.
  QCoreApplication::setApplicationName(codec::ToUnicode(title_));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
  QApplication::setQuitOnLastWindowClosed(false);

  platform::SetErrorHandler([this](std::exception_ptr error) { ShowException(error); });
  // Log-off and shut-down: the program always agrees, and Qt then ends the
  // loop.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager&) {});
}

TApplication::~TApplication() {
  DestroyComponents();
  platform::SetErrorHandler({});
}

void TApplication::Initialize() {}

void TApplication::AddForm(platform::TForm* form) {
  if (main_form_ != nullptr) return;
  // The native window is created now, still hidden.
  form->winId();
  main_form_ = form;
  form->SetOnClose([this] { Terminate(); });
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
  QApplication::exec();
  // Shutdown: the windows go first, then the application itself.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != main_form_ && window->isVisible()) window->hide();
  }
  DestroyComponents();
  main_form_ = nullptr;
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
    const std::string executable = platform::ExecutablePath();
    module = executable.substr(executable.rfind('/') + 1);
  }
  const std::string report =
      StartupFailureReport(facts.class_name, codec::FromNativePath(module), offset, facts.message);
  platform::ShowMessageBox(nullptr, report, "Application Error",
                           platform::kMbOk | platform::kMbIconStop | platform::kMbTaskModal);
}

}  // namespace reader
