// Theme files on any text: the strict reader, the range checks that copy a
// style into a theme, and the pretty writer, whose text reads back to the same
// style.
#include <cstdint>
#include <string>

#include "kit/theme_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<Style> style = read_style(text);
  if (!style) return 0;
  Theme theme;
  (void)apply_style(*style, theme);
  const Result<Style> again = read_style(write_style_pretty(*style));
  if (!again || write_style_pretty(*again) != write_style_pretty(*style)) __builtin_trap();
  return 0;
}
