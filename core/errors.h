// The program's error classes. Every failure the program reports is one of
// these: an object of a named class carrying its message as 8-bit text in
// code page 936. The hierarchy mirrors the classic component library:
//
//   Exception
//   +-- EListError                      list index out of range
//   +-- EHeapException
//   |   +-- EOutOfMemory                memory for a file's content
//   |       +-- EOutOfResources         the list cannot take a line
//   +-- EStreamError
//       +-- EFileStreamError
//           +-- EFOpenError             a file cannot be opened
//           +-- EReadError              a file cannot be read whole
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace reader {

class Exception : public std::exception {
 public:
  // Records the address of the code that raised the error (the caller of this
  // constructor), which the start-up failure report shows as a module offset.
  [[gnu::noinline]] explicit Exception(std::string message);

  // The message bytes, code page 936.
  const std::string& Message() const noexcept { return message_; }
  // The class name, e.g. "EFOpenError".
  virtual const char* ClassName() const noexcept { return "Exception"; }
  // Address inside the code that raised the error; null when unknown.
  const void* RaiseAddress() const noexcept { return address_; }

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  const void* address_;
};

// Each descendant forwards its message; the forwarding constructor is always
// inlined so the recorded address is that of the raising code.
#define READER_DECLARE_ERROR(Name, Base)                                                    \
  class Name : public Base {                                                                \
   public:                                                                                  \
    [[gnu::always_inline]] explicit Name(std::string message) : Base(std::move(message)) {} \
    const char* ClassName() const noexcept override { return #Name; }                       \
  }

READER_DECLARE_ERROR(EListError, Exception);
READER_DECLARE_ERROR(EHeapException, Exception);
READER_DECLARE_ERROR(EOutOfMemory, EHeapException);
READER_DECLARE_ERROR(EOutOfResources, EOutOfMemory);
READER_DECLARE_ERROR(EStreamError, Exception);
READER_DECLARE_ERROR(EFileStreamError, EStreamError);
READER_DECLARE_ERROR(EFOpenError, EFileStreamError);
READER_DECLARE_ERROR(EReadError, EFileStreamError);

#undef READER_DECLARE_ERROR

// The fixed messages.
inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory";
inline constexpr std::string_view kInsertLineMessage = "Unable to insert a line";

// "List index out of bounds (%d)" with the index in plain decimal.
std::string ListIndexMessage(long long index);

}  // namespace reader
