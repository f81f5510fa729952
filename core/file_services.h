// What loading a file needs of the operating system, behind one interface so
// tests can put faults in the loader's way. Errors are the system's error
// numbers (errno values); 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "block.h"
#include "mapped_text.h"

namespace reader {

class FileServices {
 public:
  // Read's answer when the file ended before the count asked for.
  static constexpr int kFileShrank = -1;
  // Read's answer when the file's content or times changed after Open, which
  // happens where writers could not be kept out (a file of somebody else, a
  // file system without leases) or were let in because the read outlasted the
  // time the system gives a lease holder.
  static constexpr int kFileChanged = -2;
  // Size's answer for a file whose size is only known once it is read.
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

  virtual ~FileServices() = default;

  // Opens an existing regular file for reading. Others may read it meanwhile;
  // where the system allows, nobody may write it until Read returns: a file
  // already open for writing fails with ETXTBSY, and a writer arriving later
  // waits. Since the system may not allow it, or may let a writer in after a
  // while, the file is also watched for changes from here until the read
  // ends. A folder fails with EISDIR, other kinds of file with ENOTSUP.
  virtual int Open(std::string_view native_path, int& handle) = 0;
  // The size of the open file in bytes, or kUnknownSize when only reading it
  // tells (files the kernel makes up as they are read, and empty ones).
  virtual int Size(int handle, std::uint64_t& bytes) = 0;
  // Reads exactly `bytes` from the start of the file into `buffer`, then lets
  // writers in. kFileShrank when the file held fewer, kFileChanged when it
  // changed meanwhile.
  virtual int Read(int handle, char* buffer, std::size_t bytes) = 0;
  // Reads a file of unknown size from its start to its end in one pass, into
  // `content`, which it takes and grows as the bytes come; `bytes` is their
  // count. Then lets writers in. ENOMEM when the memory cannot be had,
  // kFileChanged as for Read.
  virtual int ReadToEnd(int handle, Block& content, std::size_t& bytes) = 0;

  // Told about each piece of a read as soon as it is in the buffer.
  class PieceSink {
   public:
    // Piece `piece`, bytes [piece * piece_bytes, (piece + 1) * piece_bytes) of
    // the buffer (cut at the size read), is in. Called on the thread that read
    // it, on several threads at once for different pieces, at most once a
    // piece, and never after ReadPieces returned.
    virtual void Arrived(std::size_t piece) noexcept = 0;

   protected:
    ~PieceSink() = default;
  };
  // Read, telling `sink` of the pieces of `piece_bytes` as they come in, so
  // they can be worked on while the cache still holds them. Pieces it is not
  // told of are simply in the buffer when the read succeeded. The default
  // tells it of none.
  virtual int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t piece_bytes,
                         PieceSink& sink);
  // Maps the `size` bytes of a file whose lease Open got (see MappedText):
  // the file is then shown from the page cache, and the mapping keeps the
  // lease for as long as it lives. Any error means the file is to be read;
  // the default maps nothing.
  virtual int Map(int handle, std::uint64_t size, std::unique_ptr<MappedText>& mapped);
  virtual void Close(int handle) noexcept = 0;

  // The path made absolute against the current folder (see FullPathOf).
  virtual std::string FullPath(std::string_view native_path) = 0;
  // The system's text for an error number, in English.
  virtual std::string ErrorText(int error) = 0;
};

// The services of the system the program runs on.
FileServices& SystemFileServices();

// Test seams of SystemFileServices: moments of a load that a test must reach
// into, and the clock and the lease that it must choose. Set by tests only,
// and only while no load runs; a load costs one atomic load for them.
struct FileServiceHooks {
  // Open takes no lease, as on a file system without leases or for a file
  // of somebody else, so the file is watched instead.
  bool refuse_leases = false;
  // The wall clock, in seconds since the epoch, by which a file is judged
  // changed lately; the system's clock when empty.
  std::function<std::int64_t()> now_seconds;
  // Called by Open once the file's watch (if any) began and before its
  // status is taken: a writer let in here is seen by the watch alone.
  std::function<void(int handle)> after_watch;
  // Called once a read's bytes are in `buffer`, before any check of them:
  // bytes changed here stand for a write that the read saw half done.
  std::function<void(char* buffer, std::size_t bytes)> after_first_read;
};
// Replaces the hooks; FileServiceHooks{} removes them.
void SetFileServiceHooks(FileServiceHooks hooks);

// `path` made absolute against the folder `current` (itself absolute) by its
// letters alone, as a full-path function does: symbolic links are not
// followed, "." and ".." segments and repeated "/" are folded, ".." stops at
// the root, and a "/" at the end stays.
std::string FullPathOf(std::string_view path, std::string_view current);

// A system text fit to follow ". " in a message: every byte of 0x20 and below
// and every "." at its end removed, one byte at a time from the end.
std::string_view TrimSystemText(std::string_view text);

}  // namespace reader
