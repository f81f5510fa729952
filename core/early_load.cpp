#include "early_load.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "errors.h"
#include "file_loader.h"
#include "line_store.h"

namespace reader::early_load {
namespace {

// A read with no list: nothing to bracket, no view to get ready.
class Unseen final : public LoadWitness {
 public:
  void Opened() override { opened = true; }
  bool opened = false;
};

// One read and what it got. The reading thread writes `lines`, `failure`
// and `opened`, then sets `ended`; the main thread reads them only after it
// joined `reader`.
struct Read {
  std::string path;
  LineStore lines;
  std::exception_ptr failure;
  bool opened = false;
  std::atomic<bool> ended{false};
  // Guards `told`, and the telling of the end: held while it is told.
  std::mutex mutex;
  std::function<void()> told;
  std::thread reader;
};

// The read started and not yet taken. Main thread only, apart from the
// atomic `ended` of the read it points to. Never destroyed: a process that
// ends from inside the loop (exit) before the command took the read must not
// destroy a thread that still runs.
std::unique_ptr<Read>& Current() {
  static auto* const current = new std::unique_ptr<Read>();
  return *current;
}

// Ends the read: joins its thread and takes it out of the slot.
std::unique_ptr<Read> Finish() noexcept {
  std::unique_ptr<Read> read = std::move(Current());
  if (read != nullptr && read->reader.joinable()) read->reader.join();
  return read;
}

}  // namespace

void Start(std::string native_path, FileServices& files) {
  if (Current() != nullptr) return;
  auto read = std::make_unique<Read>();
  read->path = std::move(native_path);
  Read* const target = read.get();
  try {
    read->reader = std::thread([target, &files] {
      Unseen witness;
      try {
        target->lines = ReadFileLines(target->path, files, witness);
      } catch (...) {
        target->failure = std::current_exception();
      }
      target->opened = witness.opened;
      target->ended.store(true, std::memory_order_release);
      const std::lock_guard lock(target->mutex);
      if (target->told) std::exchange(target->told, nullptr)();
    });
  } catch (const std::system_error&) {
    return;
  }
  Current() = std::move(read);
}

bool HandOver(LineList& list, std::string_view native_path) {
  if (Current() == nullptr) return false;
  const bool same = Current()->path == native_path;
  std::unique_ptr<Read> read = Finish();
  if (!same) {
    Dispose(std::move(read->lines));
    return false;
  }
  // As the load itself: the bracket from the open on, so that a failure
  // after it repaints the list once, and a success replaces the lines in it.
  std::optional<UpdateBracket> bracket;
  if (read->opened) bracket.emplace(list);
  if (read->failure) {
    try {
      std::rethrow_exception(read->failure);
    } catch (const FileFailure& failure) {
      RaiseFileFailure(list, failure);
    }
  }
  // A writer came between the read and now, and no copy of the file as it
  // was read could be had: as when one comes during the load.
  if (read->lines.ContentLost()) {
    Dispose(std::move(read->lines));
    throw EOutOfMemory(std::string(kOutOfMemoryMessage));
  }
  list.ReplaceAll(std::move(read->lines));
  return true;
}

bool Ended() noexcept {
  const std::unique_ptr<Read>& read = Current();
  return read != nullptr && read->ended.load(std::memory_order_acquire);
}

bool Pending() noexcept { return Current() != nullptr; }

void WhenEnded(std::function<void()> ended) {
  Read* const read = Current().get();
  if (read == nullptr) return;
  std::unique_lock lock(read->mutex);
  if (!read->ended.load(std::memory_order_acquire)) {
    read->told = std::move(ended);
    return;
  }
  // Ended before: told now, on this thread, outside the lock.
  read->told = nullptr;
  lock.unlock();
  if (ended) ended();
}

void Drop() noexcept {
  if (std::unique_ptr<Read> read = Finish(); read != nullptr) Dispose(std::move(read->lines));
}

}  // namespace reader::early_load

namespace reader {

// The read-file command's load lives here, beside the read it may take over,
// so that the loader knows nothing of reads begun early.
void LineList::LoadFromFile(std::string_view native_path) {
  CheckNotHeld();  // before the file is opened: nothing is read for nothing
  // A read of this file begun before the window was made is taken over.
  if (!early_load::HandOver(*this, native_path)) {
    reader::LoadFromFile(*this, native_path, SystemFileServices());
  }
  Tell([native_path](LineListObserver& o) { o.FileLinesShown(native_path); });
}

}  // namespace reader
