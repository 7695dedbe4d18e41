// Base64 and hexadecimal codecs shared by the records, the network and the
// end-to-end layers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumeko {

using Bytes = std::vector<std::uint8_t>;

enum class Base64 { standard, standard_unpadded, url, url_unpadded };

std::string to_base64(std::span<const std::uint8_t> bytes, Base64 variant = Base64::standard);
// Strict: no white space, no characters outside the alphabet, padding exactly as
// the variant demands, no stray bits in the last character.
std::optional<Bytes> from_base64(std::string_view text, Base64 variant = Base64::standard);

std::string to_hex(std::span<const std::uint8_t> bytes);  // lower case
// Accepts upper and lower case digits; nothing else, and an even count only.
std::optional<Bytes> from_hex(std::string_view text);
// Exactly N bytes written as 2N digits.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_from_hex(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lumeko

#include <array>

namespace lumeko {
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_from_hex(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  auto bytes = from_hex(text);
  if (!bytes) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = (*bytes)[i];
  return out;
}
}  // namespace lumeko
