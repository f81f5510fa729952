#include "ContentLostNotice.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Guard.h"
#include "app_text.h"
#include "errors.h"
#include "mapped_text.h"

namespace reader::platform {
namespace {

// The notices alive. Changed on the user-interface thread only, read on the
// core's watching thread.
std::mutex notices_mutex;
std::vector<ContentLostNotice*> notices;

}  // namespace

ContentLostNotice::ContentLostNotice(QAbstractScrollArea* view) : QObject(view), view_(view) {
  bool first = false;
  {
    const std::lock_guard lock(notices_mutex);
    first = notices.empty();
    notices.push_back(this);
  }
  if (!first) return;
  SetContentLostHandler([] {
    const std::lock_guard lock(notices_mutex);
    bool show_error = true;
    for (ContentLostNotice* notice : notices) {
      // Queued: run by the user-interface thread's event loop, and dropped
      // if the notice is gone by then.
      QMetaObject::invokeMethod(
          notice, [notice, show_error] { notice->ContentLost(show_error); }, Qt::QueuedConnection);
      show_error = false;
    }
  });
}

ContentLostNotice::~ContentLostNotice() {
  bool last = false;
  {
    const std::lock_guard lock(notices_mutex);
    notices.erase(std::remove(notices.begin(), notices.end(), this), notices.end());
    last = notices.empty();
  }
  if (last) SetContentLostHandler({});
}

void ContentLostNotice::ContentLost(bool show_error) {
  view_->viewport()->update();
  // Said as it happened: the file went or changed under the program while it
  // could not copy it; memory is not what ran out.
  if (show_error) Guarded([] { throw EReadError(std::string(kContentLostMessage)); });
}

}  // namespace reader::platform
