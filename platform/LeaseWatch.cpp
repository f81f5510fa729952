#include "LeaseWatch.h"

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

// The watches alive. Changed on the user-interface thread only, read on the
// core's watching thread.
std::mutex watches_mutex;
std::vector<LeaseWatch*> watches;

}  // namespace

LeaseWatch::LeaseWatch(QAbstractScrollArea* view) : QObject(view), view_(view) {
  bool first = false;
  {
    const std::lock_guard lock(watches_mutex);
    first = watches.empty();
    watches.push_back(this);
  }
  if (!first) return;
  SetContentLostHandler([] {
    const std::lock_guard lock(watches_mutex);
    bool show_error = true;
    for (LeaseWatch* watch : watches) {
      // Queued: run by the user-interface thread's event loop, and dropped
      // if the watch is gone by then.
      QMetaObject::invokeMethod(
          watch, [watch, show_error] { watch->ContentLost(show_error); }, Qt::QueuedConnection);
      show_error = false;
    }
  });
}

LeaseWatch::~LeaseWatch() {
  bool last = false;
  {
    const std::lock_guard lock(watches_mutex);
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
    last = watches.empty();
  }
  if (last) SetContentLostHandler({});
}

void LeaseWatch::ContentLost(bool show_error) {
  view_->viewport()->update();
  // Said as it happened: the file went or changed under the program while it
  // could not copy it; memory is not what ran out.
  if (show_error) Guarded([] { throw EReadError(std::string(kContentLostMessage)); });
}

}  // namespace reader::platform
