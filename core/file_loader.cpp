// Load lines from file: open, read whole, split, replace all lines.
//
// The list changes only once the whole content is in memory and split; any
// failure before that leaves its lines and its selection as they were.
//
// A large file has the line ends of each piece counted by the thread that
// read it, right after the read, while the piece is still in the cache; the
// split then only writes the line starts. A small one is read, then split.
// One whose size only reading tells is read to its end into a buffer that
// grows, then split. A file whose lease was granted is not copied at all: it
// is mapped and split where it lies (mapped_text.h).
#include "file_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "block.h"
#include "errors.h"
#include "memory.h"
#include "split.h"

namespace reader {
namespace {

// Files from this size on are counted while they are read.
constexpr std::size_t kCountWhileReadingFrom = std::size_t{4} << 20;

// Counts each piece as soon as it has been read.
class CountingSink final : public FileServices::PieceSink {
 public:
  explicit CountingSink(LineCounter& counter) : counter_(counter) {}
  void Arrived(std::size_t piece) noexcept override { counter_.Count(piece); }

 private:
  LineCounter& counter_;
};

// The first bytes of a text that a view is shown to get ready for its first
// screen: more than any screen's rows hold.
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;

// Splits a mapped file's text. Where a view shows the list, the split runs
// on a thread of its own (with its helpers) while this thread lets the view
// get ready to show the text's first rows, which it can only do here, on its
// own thread. Threads: the splitting thread reads the text and writes
// `lines` or `failure`; this thread reads the text too, and reads those two
// only after the join.
LineStore SplitShown(LoadWitness& witness, char* data, std::size_t bytes, std::size_t size) {
  if (!witness.Shown()) return SplitLines(Block::View(data, bytes), size);
  LineStore lines;
  std::exception_ptr failure;
  std::thread splitter;
  try {
    splitter = std::thread([&] {
      try {
        lines = SplitLines(Block::View(data, bytes), size);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return SplitLines(Block::View(data, bytes), size);
  }
  witness.TextComing(std::string_view(data, std::min(size, kHeadBytes)));
  splitter.join();
  if (failure) std::rethrow_exception(failure);
  return lines;
}

// Closes the file when the load ends, however it ends.
class OpenFile {
 public:
  OpenFile(FileServices& files, int handle) : files_(files), handle_(handle) {}
  ~OpenFile() { files_.Close(handle_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  FileServices& files_;
  int handle_;
};

[[noreturn]] void CannotRead(FileServices& files, std::string_view native_path, int error) {
  std::string text = error == FileServices::kFileShrank || error == FileServices::kFileChanged
                         ? std::string("The file changed while it was read")
                         : std::string(TrimSystemText(files.ErrorText(error)));
  throw FileFailure{
      .open = false, .full_path = files.FullPath(native_path), .text = std::move(text)};
}

// The list's own load: its update bracket from the open on, and its view
// told of the text coming.
class ListWitness final : public LoadWitness {
 public:
  explicit ListWitness(LineList& list) : list_(list) {}
  void Opened() override { bracket_.emplace(list_); }
  bool Shown() const noexcept override { return list_.HasObserver(); }
  void TextComing(std::string_view head) noexcept override { list_.TextComing(head); }

 private:
  LineList& list_;
  std::optional<UpdateBracket> bracket_;
};

}  // namespace

[[noreturn]] void RaiseFileFailure(const LineList& list, const FileFailure& failure) {
  // `what` file "path". text, e.g. Cannot open file "/tmp/x". No such file or directory
  std::string message = failure.open ? "Cannot open" : "Cannot read";
  message += " file \"";
  message += list.PathToText(failure.full_path);
  message += "\". ";
  message += failure.text;
  if (failure.open) throw EFOpenError(std::move(message));
  throw EReadError(std::move(message));
}

LineStore ReadFileLines(std::string_view native_path, FileServices& files, LoadWitness& witness) {
  int handle = -1;
  if (const int error = files.Open(native_path, handle); error != 0) {
    throw FileFailure{.open = true,
                      .full_path = files.FullPath(native_path),
                      .text = std::string(TrimSystemText(files.ErrorText(error)))};
  }
  const OpenFile file(files, handle);
  witness.Opened();

  std::uint64_t size = 0;
  if (const int error = files.Size(handle, size); error != 0) {
    CannotRead(files, native_path, error);
  }
  Block content;
  if (size == FileServices::kUnknownSize) {
    std::size_t bytes = 0;
    if (const int error = files.ReadToEnd(handle, content, bytes); error != 0) {
      if (error == ENOMEM) throw EOutOfMemory(std::string(kOutOfMemoryMessage));
      CannotRead(files, native_path, error);
    }
    return SplitLines(std::move(content), bytes);
  }
  // A leased file is split where the page cache holds it, and shown from there.
  if (std::unique_ptr<MappedText> mapped; files.Map(handle, size, mapped) == 0) {
    LineStore lines = SplitShown(witness, mapped->Data(), mapped->Bytes(), mapped->Size());
    // A writer came during the split, and its copy found no memory.
    if (mapped->ContentLost()) throw EOutOfMemory(std::string(kOutOfMemoryMessage));
    lines.Keep(std::move(mapped));
    return lines;
  }
  // The copy fills its memory whole, at once: huge pages where the kernel has
  // them free.
  if (!std::in_range<std::size_t>(size) ||
      !content.Allocate(static_cast<std::size_t>(size), memory::Pages::kFilledAtOnce)) {
    throw EOutOfMemory(std::string(kOutOfMemoryMessage));
  }
  const auto bytes = static_cast<std::size_t>(size);
  if (bytes < kCountWhileReadingFrom) {
    if (const int error = files.Read(handle, content.as<char>(), bytes); error != 0) {
      CannotRead(files, native_path, error);
    }
    return SplitLines(std::move(content), bytes);
  }
  LineCounter counter(content.as<const char>(), bytes);
  CountingSink sink(counter);
  if (const int error =
          files.ReadPieces(handle, content.as<char>(), bytes, counter.PieceBytes(), sink);
      error != 0) {
    CannotRead(files, native_path, error);
  }
  return SplitCounted(std::move(content), bytes, counter);
}

void LoadFromFile(LineList& list, std::string_view native_path, FileServices& files) {
  ListWitness witness(list);
  LineStore lines;
  try {
    lines = ReadFileLines(native_path, files, witness);
  } catch (const FileFailure& failure) {
    RaiseFileFailure(list, failure);
  }
  list.ReplaceAll(std::move(lines));
}

}  // namespace reader
