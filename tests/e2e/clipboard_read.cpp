// reader-clipboard-read WANT [SECONDS [selection]]: reads the clipboard (or,
// with "selection", the X primary selection) as another program on the same
// desktop does, and exits 0 once it holds the text WANT (UTF-8), 1 when it
// does not within SECONDS (10 unless told), printing what it last held.
//
// Under Wayland a client is offered the clipboard only while it has the
// keyboard focus, so the reader shows a small window of its own and reads
// each time the clipboard is offered or changes, and on a timer meanwhile.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "selection") != 0)) {
    std::fprintf(stderr, "usage: reader-clipboard-read WANT [SECONDS [selection]]\n");
    return 2;
  }
  const QString want = QString::fromUtf8(argv[1]);
  const int seconds = argc >= 3 ? std::atoi(argv[2]) : 10;
  const QClipboard::Mode mode = argc == 4 ? QClipboard::Selection : QClipboard::Clipboard;
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("clipboard reader"));
  window.resize(120, 40);
  window.show();

  QString last;
  int status = 1;
  QElapsedTimer since;
  since.start();
  // Runs on the UI thread only (the clipboard's signal and the timer).
  const auto read = [&] {
    last = QGuiApplication::clipboard()->text(mode);
    if (last == want) {
      status = 0;
      qt.quit();
    } else if (since.elapsed() >= seconds * 1000LL) {
      qt.quit();
    }
  };
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &qt, read);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &qt, read);
  poll.start(100);
  qt.exec();
  if (status != 0) {
    std::fprintf(stderr, "the clipboard holds \"%s\", want \"%s\"\n", last.toUtf8().constData(),
                 want.toUtf8().constData());
  }
  // Ends here, without the application's teardown: Qt's Wayland platform
  // (6.4) now and then waits for ever for its event thread as it closes the
  // connection, and the reader holds nothing that needs releasing.
  std::fflush(stderr);
  std::_Exit(status);
}
