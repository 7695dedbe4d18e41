// Profile media values on any card fields: a received card unpacked (avatar
// bundles split, the emoji status taken from the mood), its limits checked,
// frame counts read, and the painters' sheet geometry for any count and size.
#include <cstdint>
#include <string>

#include "kit/preferences_media.h"
#include "profile/preferences.h"
#include "records/card.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  Card card;
  card.mood = std::string(in.text(in.bytes(in.byte())));
  card.cover = std::string(in.text(in.bytes((std::size_t{in.byte()} << 4) | (in.byte() & 15))));
  const std::string count(in.text(in.bytes(in.byte() % 24)));
  card.avatar = std::string(in.rest_text());
  for (const std::size_t max : {std::size_t{1}, std::size_t{60}, std::size_t{1} << 40}) {
    const auto n = parse_frame_count(count, max);
    if (n && (*n < 1 || *n > max)) __builtin_trap();
  }
  const std::uint64_t frames = parse_frame_count(count, std::size_t{1} << 40).value_or(1);
  for (const SheetFamily& family : {kAvatarSheet, kBannerSheet}) {
    const auto w = static_cast<std::uint32_t>(card.avatar.size()),
               h = static_cast<std::uint32_t>(card.cover.size());
    (void)sheet_fits_family(family, frames, w, h);
    const SheetFrame at = sheet_frame_at(family, frames, card.mood.size() * 0.37, true);
    if (at.frame >= frames) __builtin_trap();
    (void)sheet_cell_uv(family, frames, at.frame, float(w), float(h));
  }
  (void)cover_crop_uv({float(card.avatar.size()), float(card.mood.size())},
                      {float(card.cover.size()), 3.0f});
  profile_media_codec(card);
  (void)validate_card(card);
  return 0;
}
