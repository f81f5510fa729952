// The yardstick for the program's start-up time: an empty Qt window with the
// main window's client size and place, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare");
  window.resize(447, 471);
  window.move(255, 161);
  window.show();
  return app.exec();
}
