#include "TApplication.h"

#include <cxxabi.h>
#include <fontconfig/fontconfig.h>

#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Accessible.h"
#include "Codec.h"
#include "CommandGate.h"
#include "Guard.h"
#include "MainIcon.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "Process.h"
#include "SessionEnd.h"
#include "Translations.h"
#include "X11Window.h"
#include "app_text.h"
#include "early_load.h"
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

// What Qt says while its application is being made. Qt ends the process
// (qFatal, then abort) when it finds no display to open windows on; the
// program ends instead with one line and status 1, and no core dump. Other
// messages are held back meanwhile, so a start that fails shows only its one
// line, and handed on once the application stands.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};
struct QtStartMessages {
  // Guards the rest: Qt may log from threads of its own (its connection to
  // the display) while the main thread makes the application.
  std::mutex mutex;
  bool holding = false;
  QtMessageHandler previous = nullptr;
  std::vector<HeldMessage> held;
};
QtStartMessages& StartMessages() {
  static QtStartMessages messages;
  return messages;
}

std::string EnvironmentShown(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string(name) + " not set";
  return std::string(name) + "=" + value;
}

void OnQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  QtStartMessages& messages = StartMessages();
  if (type != QtFatalMsg) {
    std::unique_lock lock(messages.mutex);
    if (messages.holding) {
      const auto copy = [](const char* from) { return std::string(from != nullptr ? from : ""); };
      messages.held.push_back({type, copy(context.file), copy(context.function),
                               copy(context.category), context.line, text});
      return;
    }
    // Late, from another thread, once the making is over.
    const QtMessageHandler previous = messages.previous;
    lock.unlock();
    if (previous != nullptr) previous(type, context, text);
    return;
  }
  std::string line = "Reader: cannot open a window: no display could be used (" +
                     EnvironmentShown("DISPLAY") + ", " + EnvironmentShown("WAYLAND_DISPLAY");
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && *platform) {
    line += std::string(", QT_QPA_PLATFORM=") + platform;
  }
  line += ")\n";
  (void)!std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Qt is half made: nothing may be destroyed now.
  std::_Exit(1);
}

// Makes Qt's application with the handler above in place.
std::unique_ptr<QApplication> MakeQtApplication(int& argc, char** argv) {
  QtStartMessages& messages = StartMessages();
  {
    const std::lock_guard lock(messages.mutex);
    messages.holding = true;
    messages.previous = qInstallMessageHandler(&OnQtStartMessage);
  }
  auto application = std::make_unique<QApplication>(argc, argv);
  std::vector<HeldMessage> held;
  {
    const std::lock_guard lock(messages.mutex);
    qInstallMessageHandler(messages.previous);
    messages.holding = false;
    held.swap(messages.held);
  }
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                     message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
  return application;
}

// Under Wayland, Qt's application can wait for ever as it goes: its
// destructor waits for the thread that reads the display's events, which may
// sit blocked in wl_display_read_events. Everything the program owes is done
// by the time this runs: the windows are gone, the lists with their files and
// leases are destroyed, the settings were written when they were chosen (and
// the file dialog's state when it closed), and the exit status is 0, as
// main's. What is left is flushed, and the process ends without Qt's
// teardown. Elsewhere the teardown runs, since it does not hang there and the
// sanitizers' end-of-process checks run after it.
[[noreturn]] void EndWithoutQtTeardown() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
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
  // The font configuration and the list of fonts are read from their files
  // when the window first needs a font; they are read on a thread of their
  // own instead, while Qt opens the display, and the window finds them read.
  // Threads: the reading thread only runs FcInit, which publishes what it
  // read once it is whole (should Qt ask before then, fontconfig reads them
  // for Qt too and keeps one of the two); the thread is joined when this
  // function returns, before the window is made.
  std::jthread fonts;
  if (QCoreApplication::instance() == nullptr) {
    try {
      fonts = std::jthread([] { FcInit(); });
    } catch (const std::system_error&) {
      // Qt reads them itself when they are needed.
    }
    qt_argv0_ = executable.empty() ? std::string("Reader") : executable;
    qt_argv_[0] = qt_argv0_.data();
    qt_ = MakeQtApplication(qt_argc_, qt_argv_);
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

void TApplication::OpenStartupFile(const std::string& path) {
  // Opened from the loop, once the window is shown, as a click would be.
  const auto open = [this, path] {
    if (main_form_ != nullptr) platform::Guarded([&] { file_opener_(path); });
  };
  if (!early_load::Pending()) {
    QTimer::singleShot(0, main_form_, open);
    return;
  }
  // The file is being read since the start: the command runs once that read
  // has ended, so that the window stands and answers meanwhile instead of
  // waiting for it. Should another command read a file first, it takes or
  // drops that read, and this one then has nothing left to do.
  pending_open_ = open;
  early_load::WhenEnded([this] {
    // On the reading thread: it only posts to the application's loop, which
    // outlives the wait (Run takes the function back before the loop's end
    // is followed by anything else); the call runs on the window's thread.
    QMetaObject::invokeMethod(
        qApp, [this] { RunPendingOpen(); }, Qt::QueuedConnection);
  });
}

void TApplication::RunPendingOpen() {
  // Another command that read a file meanwhile took or dropped the read: it
  // has shown what the user asked for last, and this command is void.
  if (!early_load::Pending()) pending_open_ = nullptr;
  if (!pending_open_) return;
  // A box of the program is open (the user asked for another file, say):
  // the command runs once it has closed, unless the box's own command read
  // a file first.
  if (!platform::CommandsOpen()) {
    QTimer::singleShot(kPendingOpenRetryMs, qApp, [this] { RunPendingOpen(); });
    return;
  }
  std::exchange(pending_open_, nullptr)();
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
  if (startup_file_ && file_opener_) OpenStartupFile(*startup_file_);
  startup_file_.reset();
  // From here on an error that escapes is no start-up failure.
  RestoreTerminate();
  running_ = true;
  {
    // The end of the session (SIGTERM, SIGHUP) ends the loop, whatever box
    // is open.
    platform::SessionEnd session_end([this] { EndSession(); });
    QApplication::exec();
  }
  running_ = false;
  // The read begun at the start tells nobody of its end any more.
  early_load::WhenEnded({});
  pending_open_ = nullptr;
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
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
      EndWithoutQtTeardown();
    qt_.reset();
    started_ = false;
  }
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::EndSession() {
  platform::ModalScope::CloseAll();
  // The quit flag, set directly: exit ends every event loop of the thread
  // (each box's and the main one), and a box opened while they unwind returns
  // at once. A quit request instead could be refused by a window that
  // refuses input under a box.
  QCoreApplication::exit(0);
}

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
