// Reading a fuzz input as a stream of small values: each read takes what is
// left, and an input that ran out reads as zeros and empty texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace lumeko::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  float real() {
    float v = 0;
    const std::size_t n = std::min(sizeof v, size_ - at_);
    std::memcpy(&v, data_ + at_, n);
    at_ += n;
    return v;
  }
  // Up to `n` bytes.
  std::span<const std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    const std::span<const std::uint8_t> out(data_ + at_, n);
    at_ += n;
    return out;
  }
  std::span<const std::uint8_t> rest() { return bytes(size_ - at_); }
  std::string_view text(std::span<const std::uint8_t> b) const {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  std::string_view rest_text() { return text(rest()); }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace lumeko::fuzz
