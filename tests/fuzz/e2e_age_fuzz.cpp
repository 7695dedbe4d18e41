// age files on any bytes, for a fixed test identity (the sealed-text reader's): the whole-buffer
// reader and the streaming reader fed in pieces of a size the input picks agree on the outcome and
// on every released byte; the key texts parse or refuse.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "e2e/age.h"
#include "tests/fuzz/e2e_seal_keys.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  static const std::optional<age::Identity> identity = age::parse_identity(fuzz::kAnnAgeKey);
  if (!identity) __builtin_trap();
  fuzz::Input in(data, size);
  const std::size_t step = std::size_t{in.byte()} % 97 + 1;
  const auto file = in.rest();

  Bytes whole;
  const age::Error got = age::decrypt(*identity, file, [&](std::span<const std::uint8_t> c) {
    whole.insert(whole.end(), c.begin(), c.end());
  });

  std::size_t offset = 0;
  age::Reader reader([&](std::span<std::uint8_t> out) {
    const std::size_t n = std::min({out.size(), step, file.size() - offset});
    if (n != 0) std::memcpy(out.data(), file.data() + offset, n);
    offset += n;
    return n;
  });
  Bytes streamed;
  age::Error streamed_error = reader.open(*identity);
  while (streamed_error == age::Error::none) {
    std::span<const std::uint8_t> chunk;
    streamed_error = reader.next(chunk);
    streamed.insert(streamed.end(), chunk.begin(), chunk.end());
    if (chunk.empty()) break;
  }
  if (streamed_error != got || streamed != whole) __builtin_trap();

  // The same bytes as key texts.
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (auto r = age::parse_recipient(text)) (void)age::recipient_text(*r);
  if (auto i = age::parse_identity(text)) (void)age::recipient_of(*i);
  (void)age::bech32_decode(text);
  return 0;
}
