// Chat thumbnails on any bytes: the thumbnail decoder, whose picture fits
// inside 668 x 274 whatever the file declares.
#include <cstdint>

#include "desktop/conversation/thumbs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  const auto image = decode_thumbnail({data, size});
  if (image &&
      (image->width == 0 || image->height == 0 || image->width > 668 || image->height > 274 ||
       image->pixels.size() != std::size_t{image->width} * image->height * 4))
    __builtin_trap();
  return 0;
}
