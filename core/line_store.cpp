#include "line_store.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "errors.h"
#include "mapped_text.h"

namespace reader {
namespace {

constexpr std::size_t kMinTextBlock = 4096;
constexpr std::size_t kMinStartCount = 256;

}  // namespace

LineStore::LineStore(Block text, std::size_t text_end, Block starts, std::size_t count, bool wide,
                     std::vector<std::size_t> rises) noexcept
    : text_(std::move(text)),
      text_end_(text_end),
      starts_(std::move(starts)),
      count_(count),
      wide_(wide),
      rises_(wide ? std::vector<std::size_t>() : std::move(rises)) {}

LineStore::LineStore(LineStore&&) noexcept = default;
LineStore::~LineStore() = default;

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this != &other) {
    // The old text's view goes before the mapping under it.
    text_ = std::move(other.text_);
    mapping_ = std::move(other.mapping_);
    text_end_ = other.text_end_;
    starts_ = std::move(other.starts_);
    count_ = other.count_;
    wide_ = other.wide_;
    rises_ = std::move(other.rises_);
    lost_ = other.lost_;
  }
  return *this;
}

void LineStore::Keep(std::unique_ptr<MappedText> mapping) noexcept {
  mapping_ = std::move(mapping);
}

// A mapped text becomes a copy in the store's own memory, and the file's
// lease is given back.
bool LineStore::OwnText() {
  if (mapping_ == nullptr) return true;
  Block own;
  if (!own.Allocate(std::max(text_end_, kMinTextBlock))) return false;
  if (text_end_ > 0) std::memcpy(own.data(), text_.data(), text_end_);
  text_ = std::move(own);
  lost_ = ContentLost();
  mapping_.reset();
  return true;
}

std::string_view LineStore::Line(std::int32_t index) const noexcept {
  const auto i = static_cast<std::size_t>(index);
  const char* text = text_.as<const char>();
  const std::size_t start = Start(i);
  const std::size_t next = i + 1 < count_ ? Start(i + 1) : text_end_;
  // An empty line. Also where a text was lost while it was split: counted
  // from its bytes, its starts written from the zeros that took their place,
  // the starts need not rise; every byte is zero then, so the line is empty.
  if (next <= start) return {text + start, 0};
  std::size_t end = next;
  const char last = text[end - 1];
  if (last == '\0' || last == '\r') {
    --end;
  } else if (last == '\n') {
    --end;
    if (end > start && text[end - 1] == '\r') --end;
  }
  if (ContentLost()) {
    const void* nul = std::memchr(text + start, '\0', end - start);
    if (nul != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  }
  return {text + start, end - start};
}

bool LineStore::GrowText(std::size_t needed) {
  if (needed <= text_.bytes()) return true;
  // Room for doubling first; when that much cannot be had, just enough.
  if (text_.Resize(std::max({text_.bytes() * 2, needed, kMinTextBlock}))) return true;
  return text_.Resize(needed);
}

bool LineStore::GrowStarts(std::size_t needed_count) {
  const std::size_t width = wide_ ? 8 : 4;
  const std::size_t capacity = starts_.bytes() / width;
  if (needed_count <= capacity) return true;
  const std::size_t new_count = std::max({needed_count, capacity * 2, kMinStartCount});
  return starts_.Resize(new_count * width) || starts_.Resize(needed_count * width);
}

void LineStore::Append(std::string_view text) {
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  const std::size_t start = text_end_;
  const std::size_t end = start + text.size() + 1;  // the line and its NUL
  // A line that starts past the 4 GiB its 32 bits reach starts the next.
  const std::size_t rises = rises_.size();
  try {
    while (!wide_ && (start >> 32) > rises_.size()) rises_.push_back(count_);
  } catch (const std::exception&) {
    rises_.resize(rises);
    throw EOutOfResources(std::string(kInsertLineMessage));
  }
  if (count_ >= kMaxLines || !OwnText() || !GrowText(end) || !GrowStarts(count_ + 1)) {
    rises_.resize(rises);
    throw EOutOfResources(std::string(kInsertLineMessage));
  }
  char* bytes = text_.as<char>();
  if (!text.empty()) std::memcpy(bytes + start, text.data(), text.size());
  bytes[end - 1] = '\0';
  if (wide_) {
    starts_.as<std::uint64_t>()[count_] = start;
  } else {
    starts_.as<std::uint32_t>()[count_] = static_cast<std::uint32_t>(start);
  }
  text_end_ = end;
  ++count_;
}

}  // namespace reader
