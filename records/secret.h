// Buffers for key material and other secrets: every byte they ever held is
// overwritten with zeros before the memory goes back to the heap.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumeko {

inline void wipe(void* data, std::size_t size) {
  if (size != 0) sodium_memzero(data, size);
}
template <class T>
void wipe(std::span<T> bytes) {
  wipe(bytes.data(), bytes.size_bytes());
}
// Wipes the characters and the spare capacity of an ordinary string.
inline void wipe(std::string& text) {
  wipe(text.data(), text.capacity());
  text.clear();
}

// Allocator that wipes each block on release, so a container that grows never
// leaves an old copy of its contents behind.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A secret text. Texts shorter than the string's inline buffer (15 bytes) are
// wiped by the destructor below only when held through SecretText.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Fixed-size key material, wiped when it goes out of scope.
template <std::size_t N>
struct SecretArray {
  std::array<std::uint8_t, N> bytes{};

  SecretArray() = default;
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { wipe(bytes.data(), N); }

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> view() const { return bytes; }
  bool operator==(const SecretArray& other) const {
    return sodium_memcmp(bytes.data(), other.bytes.data(), N) == 0;
  }
};

// Holds a SecretString and also wipes its inline buffer on destruction.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(SecretString text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = default;
  SecretText& operator=(const SecretText&) = default;
  ~SecretText() { wipe(text_.data(), text_.capacity()); }

  const SecretString& str() const { return text_; }
  SecretString& str() { return text_; }

 private:
  SecretString text_;
};

}  // namespace lumeko
