// A file the list shows straight from the page cache is copied when a writer
// comes; when no copy of it as shown can be had (no memory, the file cut or
// changed while the program could not answer, its pages lost), zero pages
// take the file's place, its lines read as empty, and the core says so on
// its watching thread. A ContentLostNotice brings that to the user-interface
// thread: its list repaints, and the error display says that the file was
// changed or cut while it could not be copied, so its lines can no longer be
// shown (once, however many lists there are). The list keeps its line count.
#pragma once

#include <QObject>

class QAbstractScrollArea;

namespace reader::platform {

class ContentLostNotice final : public QObject {
  Q_OBJECT

 public:
  // Tells for `view`, which owns the notice.
  explicit ContentLostNotice(QAbstractScrollArea* view);
  ~ContentLostNotice() override;

 private:
  void ContentLost(bool show_error);

  QAbstractScrollArea* view_;
};

}  // namespace reader::platform
