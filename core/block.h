// A block of memory from the memory services, owned and movable.
#pragma once

#include <cstddef>
#include <utility>

#include "memory.h"

namespace reader {

class Block {
 public:
  Block() = default;
  // Takes `bytes` of zeroed memory; false (and an empty block) when the
  // machine cannot give it.
  [[nodiscard]] bool Allocate(std::size_t bytes) noexcept {
    Reset();
    data_ = memory::Allocate(bytes);
    if (data_ != nullptr) bytes_ = bytes;
    return data_ != nullptr;
  }
  // Changes the size, keeping the first min(old, new) bytes; false (and the
  // block unchanged) on failure.
  [[nodiscard]] bool Resize(std::size_t bytes) noexcept {
    if (data_ == nullptr) return Allocate(bytes);
    void* moved = memory::Resize(data_, bytes_, bytes);
    if (moved == nullptr) return false;
    data_ = moved;
    bytes_ = bytes;
    return true;
  }
  void Reset() noexcept {
    memory::Release(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }

  Block(Block&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { Reset(); }

  void* data() const noexcept { return data_; }
  std::size_t bytes() const noexcept { return bytes_; }
  template <typename T>
  T* as() const noexcept {
    return static_cast<T*>(data_);
  }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace reader
