// Makes a box or dialog modal for the whole program: while the scope lives,
// every visible and enabled top-level window is disabled; when it ends, each
// of them that still exists is enabled again and the window that was active
// before is activated again.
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

 private:
  QPointer<QWidget> active_;
  struct Disabled {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;  // Qt drops a disabled window's focus; it is given back
  };
  std::vector<Disabled> disabled_;
};

}  // namespace reader::platform
