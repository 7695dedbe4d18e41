// Secrets leave no copy in freed memory: this header replaces the test
// program's operator new and delete, and while a scan runs every heap block
// released is searched for the watched secrets. Include it in exactly one
// file of a test program.
#pragma once

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace lumeko::testing_support::heap_scan {

// The secrets live here, outside the heap, so that the scan never meets its
// own copies.
inline constexpr std::size_t max_secrets = 8;
inline constexpr std::size_t max_secret_bytes = 128;
struct Watched {
  std::array<std::array<unsigned char, max_secret_bytes>, max_secrets> bytes{};
  std::array<std::size_t, max_secrets> sizes{};
  std::size_t count = 0;
};
inline Watched watched;
inline std::atomic<bool> scanning{false};
inline std::atomic<int> found_copies{0};
inline constexpr std::size_t block_header = 16;  // keeps the alignment of new

// Adds a secret to look for; call before start().
inline void watch(std::span<const std::uint8_t> secret) {
  if (watched.count == max_secrets || secret.empty() || secret.size() > max_secret_bytes)
    std::abort();
  std::memcpy(watched.bytes[watched.count].data(), secret.data(), secret.size());
  watched.sizes[watched.count++] = secret.size();
}
inline void watch(const char* text, std::size_t size) {
  watch(std::span(reinterpret_cast<const std::uint8_t*>(text), size));
}
inline void start() {
  found_copies = 0;
  scanning = true;
}
// The number of released blocks that held a watched secret; the secrets are
// forgotten.
inline int stop() {
  scanning = false;
  watched = Watched{};
  return found_copies.load();
}

inline void* allocate(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + block_header));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  return p + block_header;
}

inline void release(void* q) noexcept {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - block_header;
  std::size_t n;
  std::memcpy(&n, p, sizeof n);
  if (scanning.load(std::memory_order_relaxed))
    for (std::size_t i = 0; i < watched.count; ++i)
      if (n >= watched.sizes[i] && memmem(q, n, watched.bytes[i].data(), watched.sizes[i])) {
        found_copies.fetch_add(1);
        break;
      }
  std::free(p);
}

}  // namespace lumeko::testing_support::heap_scan

void* operator new(std::size_t n) {
  return lumeko::testing_support::heap_scan::allocate(n);
}
void* operator new[](std::size_t n) {
  return lumeko::testing_support::heap_scan::allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return lumeko::testing_support::heap_scan::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return lumeko::testing_support::heap_scan::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
void operator delete[](void* p) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  lumeko::testing_support::heap_scan::release(p);
}
