// A block of memory from the memory services, owned and movable.
#pragma once

#include <cstddef>
#include <utility>

#include "memory.h"

namespace reader {

class Block {
 public:
  Block() = default;
  // A view of memory that its owner placed and keeps (a mapped file): never
  // moved, resized or released through the block. Resize keeps it as it is
  // when asked for no more than it has, and fails otherwise.
  static Block View(void* data, std::size_t bytes) noexcept {
    Block view;
    view.data_ = data;
    view.bytes_ = bytes;
    view.view_ = true;
    return view;
  }
  // Takes `bytes` of zeroed memory; false (and an empty block) when the
  // machine cannot give it.
  [[nodiscard]] bool Allocate(std::size_t bytes,
                              memory::Pages pages = memory::Pages::kSmall) noexcept {
    Reset();
    data_ = memory::Allocate(bytes, pages);
    if (data_ != nullptr) bytes_ = bytes;
    return data_ != nullptr;
  }
  // Changes the size, keeping the first min(old, new) bytes; false (and the
  // block unchanged) on failure.
  [[nodiscard]] bool Resize(std::size_t bytes) noexcept {
    if (data_ == nullptr) return Allocate(bytes);
    if (view_) return bytes <= bytes_;
    void* moved = memory::Resize(data_, bytes_, bytes);
    if (moved == nullptr) return false;
    data_ = moved;
    bytes_ = bytes;
    return true;
  }
  void Reset() noexcept {
    if (!view_) memory::Release(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    view_ = false;
  }

  Block(Block&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        bytes_(std::exchange(other.bytes_, 0)),
        view_(std::exchange(other.view_, false)) {}
  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
      view_ = std::exchange(other.view_, false);
    }
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { Reset(); }

  void* data() const noexcept { return data_; }
  std::size_t bytes() const noexcept { return bytes_; }
  bool is_view() const noexcept { return view_; }
  template <typename T>
  T* as() const noexcept {
    return static_cast<T*>(data_);
  }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
  bool view_ = false;
};

}  // namespace reader
