// Read-only data linked into the program (see cmake/embed.cmake).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Declares the accessor of data embedded with lumeko_embed(<target> <symbol> <file>).
#define LUMEKO_EMBEDDED(symbol)                            \
  extern "C" const unsigned char symbol[];                 \
  extern "C" const unsigned long long symbol##_size;       \
  inline std::span<const std::uint8_t> symbol##_bytes() {  \
    return {reinterpret_cast<const std::uint8_t*>(symbol), \
            static_cast<std::size_t>(symbol##_size)};      \
  }

namespace lumeko {

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace lumeko
