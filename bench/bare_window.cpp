// The yardstick for the program's start-up time: an empty Qt window with the
// main window's client size and place, and nothing else.
//
//   reader-bare-window [--text]
//
// With --text the window also shows one line of Chinese text, so it pays
// for the font set-up (fontconfig, a CJK font) that any window with text
// pays, and the program's own share of the start-up can be told apart.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  QWidget window;
  window.setWindowTitle("Bare");
  window.resize(447, 471);
  window.move(255, 161);
  if (text) {
    auto* label = new QLabel(QString::fromUtf8("\u5f53\u524d\u9009\u62e9[0/131]"), &window);
    label->setTextFormat(Qt::PlainText);
    label->move(8, 8);
  }
  window.show();
  return app.exec();
}
