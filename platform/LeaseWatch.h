// A file the list shows straight from the page cache is copied when a writer
// comes; when the copy cannot get memory, zero pages take the file's place
// and the core says so on a thread of its own. A LeaseWatch brings that to
// the user-interface thread: its list repaints, and the error display shows
// "Out of memory" (once, however many lists there are). The list keeps its
// lines.
#pragma once

#include <QObject>

class QAbstractScrollArea;

namespace reader::platform {

class LeaseWatch final : public QObject {
  Q_OBJECT

 public:
  // Watches for `view`, which owns the watch.
  explicit LeaseWatch(QAbstractScrollArea* view);
  ~LeaseWatch() override;

 private:
  void ContentLost(bool show_error);

  QAbstractScrollArea* view_;
};

}  // namespace reader::platform
