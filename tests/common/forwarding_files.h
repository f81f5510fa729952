// The system's file services, each call passed on: a test's own services
// derive from it and override only the calls they change. Map and ReadPieces
// keep the defaults of FileServices (files are read, never mapped, and no
// piece is told of) unless a test passes them on too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_services.h"

namespace reader::testing {

class ForwardingFiles : public FileServices {
 public:
  int Open(std::string_view native_path, int& handle) override {
    return real_.Open(native_path, handle);
  }
  int Size(int handle, std::uint64_t& bytes) override { return real_.Size(handle, bytes); }
  int Read(int handle, char* buffer, std::size_t bytes) override {
    return real_.Read(handle, buffer, bytes);
  }
  int ReadToEnd(int handle, Block& content, std::size_t& bytes) override {
    return real_.ReadToEnd(handle, content, bytes);
  }
  void Close(int handle) noexcept override { real_.Close(handle); }
  std::string FullPath(std::string_view native_path) override {
    return real_.FullPath(native_path);
  }
  std::string ErrorText(int error) override { return real_.ErrorText(error); }

 private:
  FileServices& real_ = SystemFileServices();
};

}  // namespace reader::testing
