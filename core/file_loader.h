// Loading a text file into the line list (LineList::LoadFromFile), with the
// file services passed in, so tests can put faults in its way.
//
// A load is two steps: reading the file into a store of lines, which needs no
// list (ReadFileLines), and putting the store in the list. A load begun before
// the list exists (early_load.h) takes the first step alone, and the list takes
// its outcome later.
#pragma once

#include <string>
#include <string_view>

#include "file_services.h"
#include "line_list.h"
#include "line_store.h"

namespace reader {

void LoadFromFile(LineList& list, std::string_view native_path, FileServices& files);

// A failure that names the file, as ReadFileLines raises it: the list that
// shows the error turns the path into its text (RaiseFileFailure).
struct FileFailure {
  // The file could not be opened (EFOpenError); else it could not be read
  // (EReadError).
  bool open = false;
  // The path made absolute, in the system's form.
  std::string full_path;
  // What went wrong, fit to follow ". ".
  std::string text;
};

// Raises the error `failure` stands for, with the path as `list` shows paths:
// Cannot open file "path". text, or Cannot read file "path". text.
[[noreturn]] void RaiseFileFailure(const LineList& list, const FileFailure& failure);

// What a load tells the list it is for while it reads.
class LoadWitness {
 public:
  // The file is open: the list's update bracket opens here, so a failure
  // from here on repaints the list once, as every load that got this far.
  virtual void Opened() = 0;
  // Whether a view is to get ready for the text's first rows (TextComing).
  virtual bool Shown() const noexcept { return false; }
  // As LineListObserver::TextComing.
  virtual void TextComing(std::string_view head) noexcept { (void)head; }

 protected:
  ~LoadWitness() = default;
};

// Reads the file at `native_path` whole and splits it into lines. Raises
// FileFailure, EOutOfMemory or EOutOfResources (std::bad_alloc too).
LineStore ReadFileLines(std::string_view native_path, FileServices& files, LoadWitness& witness);

}  // namespace reader
