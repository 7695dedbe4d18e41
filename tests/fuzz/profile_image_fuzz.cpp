// Received pictures on any bytes: the header sizes, the limited decoder at
// the side limits its callers use, and the image viewer's decode-and-shrink.
// A picture that decodes keeps within its limits.
#include <cstdint>

#include "media/transfer.h"
#include "profile/image_codec.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  // Small limits keep most runs fast; the viewer's own limit of 8192 is
  // reached through load_image_limited.
  constexpr std::uint32_t side_limits[] = {16, 256, 2000, 8192};
  const std::uint32_t limit = side_limits[in.byte() % 4];
  const auto bytes = in.rest();
  (void)sniff_image_format(bytes);
  (void)read_image_size(bytes);
  if (const auto image = decode_image_limited(bytes, limit)) {
    if (image->width == 0 || image->height == 0 || image->width > limit || image->height > limit ||
        image->pixels.size() != std::size_t{image->width} * image->height * 4)
      __builtin_trap();
  }
  if (limit == 8192) {
    if (const auto shown = load_image_limited(bytes)) {
      if (shown->width > 2560 || shown->height > 2560 ||
          shown->pixels.size() != std::size_t{shown->width} * shown->height * 4)
        __builtin_trap();
    }
  }
  return 0;
}
