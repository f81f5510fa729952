// The thread that hears the breaks of the program's read leases, and what it
// knows of each leased descriptor; shared by the lease API (lease_linux.cpp)
// and the mapped files (mapped_text_linux.cpp). The one watcher of the
// process belongs to ProcessThreads (process_threads.h).
//
// Invariants:
// - The watching thread alone copies a mapping, puts zeros over it, tells the
//   content-lost handler and gives back the leases of mappings. It does each
//   outside `mutex_`, with the entry marked `working`.
// - Every other member function runs on the caller's thread and holds
//   `mutex_` only for the list of entries and a few quick fcntl calls, never
//   for a copy, so none of them waits for one. An entry whose MappedText goes
//   while the watching thread works on it is `orphaned`, and the watching
//   thread frees it when it is done.
// - `wake_fd_` is also written by the fault guard's SIGBUS handler (write on
//   an eventfd is safe there); it is set before the guard is told of it and
//   closed only after the guard was told to forget it.
// - After fork the child has no watching thread and its copy of `mutex_` may
//   be held by a thread it lacks: ForgetInChild, run by the child alone
//   before anything else in it, starts it afresh. The leases and mappings it
//   inherited stay the parent's to watch.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mapping_hooks.h"

namespace reader {

// What the watching thread knows of one leased descriptor.
struct LeaseEntry {
  int fd = -1;
  // The mapping, when there is one: `mapped` bytes of the file at `base`,
  // then anonymous memory up to `bytes`, holding the file's last partial page
  // and the zeros behind it. Set before the entry is added, then constant.
  char* base = nullptr;
  std::size_t size = 0;
  std::size_t mapped = 0;
  std::size_t bytes = 0;
  // The fault guard's slot over [base, base + bytes); its mark is the
  // content's lost mark.
  int slot = -1;
  // The file's size and times when it was mapped.
  struct stat shown {};
  // The process that made the mapping, the only one that gives its lease back.
  pid_t owner = 0;
  // Guarded by the watcher's mutex:
  // Set once a writer came: the lease is given back (for a mapping) or
  // waiting to be (for a read).
  bool broken = false;
  // The watching thread works on it without the lock (copy, zeros, telling).
  bool working = false;
  // The copy or the zeros stand in the mapping's place: set before the lease
  // is given back, so that a writer let in by it finds the mapping no longer
  // the file's.
  bool settled = false;
  // Its MappedText went while the watching thread worked on it: the watching
  // thread frees it when done.
  bool orphaned = false;
  // The loss has been told.
  bool told = false;
};

class Watcher {
 public:
  using Entry = LeaseEntry;

  Watcher() = default;
  // Stops the watching thread and joins it.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // In a child made by fork, before anything else runs there.
  void ForgetInChild() noexcept;

  // Whether the thread runs; it is started on first use.
  bool Start();
  int Signal() const noexcept { return signal_; }
  pid_t Thread() const noexcept { return tid_; }

  void Add(Entry* entry);
  // Forgets a read's entry, which the watching thread never works on.
  void Remove(Entry* entry);
  // Forgets a mapping's entry: true when the caller frees it now, false when
  // the watching thread works on it and frees it when done. Never waits.
  bool RemoveOrOrphan(Entry* entry);
  // The entry of a read (not a mapping) on `fd`, or null.
  Entry* Find(int fd);
  // Whether the read lease of `entry` is held with no writer waiting.
  bool Held(Entry* entry);
  // Whether a writer came and the watching thread is done with it: the copy
  // or the zeros are in place. While it copies the text is still the file's.
  bool Broken(const Entry* entry);
  // Has the watching thread look at every lease soon. Any thread.
  void Wake() const noexcept;

  void SetLostHandler(std::function<void()> handler);

  // Unmaps a mapping's entry, gives its lease back and frees it. Called by
  // whoever holds the entry last: its MappedText, or the watching thread for
  // an orphan.
  static void Free(Entry* entry);

 private:
  enum class Work { kNone, kCopy, kLost };

  void Drop(Entry* entry);
  bool Launch();
  bool PickSignal() noexcept;
  bool OpenEvents() noexcept;
  void CloseEvents() noexcept;
  bool StartThread();
  void Run();
  Entry* NextWork(Work& work);
  void Scan();
  static bool CopyInPlace(const Entry& entry);
  void TellLost();

  std::mutex mutex_;  // guards what follows and the entries' guarded fields
  bool started_ = false;
  bool running_ = false;
  std::vector<Entry*> entries_;
  int signal_ = 0;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  // Written by any thread and by the fault guard's handler, read by the
  // watching thread.
  int wake_fd_ = -1;
  pid_t tid_ = 0;
  std::thread thread_;

  std::mutex handler_mutex_;
  std::function<void()> lost_handler_;
};

// The process's one watcher, kept by ProcessThreads (process_threads.h).
Watcher& ProcessLeaseWatcher() noexcept;

}  // namespace reader
