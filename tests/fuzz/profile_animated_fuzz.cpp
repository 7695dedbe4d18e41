// Animated imports on any bytes: the frames of a GIF, APNG or WebP at a small
// frame size, the avatar and banner imports, and the sprite-sheet encoder on
// a sheet made from the input. Every result is either a text or keeps its
// shape.
#include <cstdint>
#include <string>

#include "profile/animated_import.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte() % 4;
  if (mode == 3) {
    // A sheet of up to 8 x 4 cells of up to 16 x 16 pixels, its pixels from
    // the input, under a budget of up to 64 KiB.
    const std::uint32_t columns = 1 + in.byte() % 8, rows = 1 + in.byte() % 4;
    const std::uint32_t w = 1 + in.byte() % 16, h = 1 + in.byte() % 16;
    const std::size_t budget = (std::size_t{in.byte()} << 8) | in.byte();
    RgbaImage sheet{w * columns, h * rows, {}};
    sheet.pixels.resize(std::size_t{sheet.width} * sheet.height * 4);
    const auto fill = in.rest();
    for (std::size_t i = 0; i < sheet.pixels.size() && !fill.empty(); ++i)
      sheet.pixels[i] = fill[i % fill.size()];
    const auto jpeg = encode_sprite_sheet(sheet, budget, columns, rows);
    if (jpeg && jpeg->size() > budget) __builtin_trap();
    return 0;
  }
  const auto bytes = in.rest();
  if (mode == 0) {
    const auto frames = import_animated_frames(bytes, 16, 12, 12);
    if (frames) {
      if (frames->size() < 2 || frames->size() > 60) __builtin_trap();
      for (const RgbaImage& f : *frames)
        if (f.width != 16 || f.height != 12 || f.pixels.size() != 16 * 12 * 4) __builtin_trap();
    }
    return 0;
  }
  const auto value = mode == 1 ? import_animated_avatar(bytes) : import_animated_banner(bytes);
  if (value && !value->starts_with(mode == 1 ? "ani:" : "banner:")) __builtin_trap();
  return 0;
}
