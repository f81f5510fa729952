// Makes a box or dialog modal for the whole program: while the scope lives,
// every visible top-level window that takes input refuses it (mouse, keys,
// wheel, drops, close requests) but keeps its look, as a disabled top-level
// window does; when the scope ends, each of them that still exists takes
// input again and the window that was active before is activated again.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace reader::platform {

class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

  // Whether `window` (a top-level window) refuses input because of a scope.
  static bool RefusesInput(const QWidget* window);

 private:
  QPointer<QWidget> active_;
  struct Entry {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
  };
  std::vector<Entry> refusing_;
};

}  // namespace reader::platform
