/*
 * Checks profile cards against their limits and packs cover and avatar into one avatar value when
 * the cover is large or animated. normalize_profile_media builds that bundle through build_bundle,
 * and profile_media_codec takes it apart on the receiving side. The layout is avatar bytes, banner
 * bytes, then a tail of banner length, two frame counts and marker, so a change to it must be made
 * in both. Packing reports an error, while unpacking leaves a field it cannot read as it was.
 */
#include "profile/preferences.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "emoji/emoji.h"
#include "profile/animated_import.h"
#include "profile/image_codec.h"
#include "records/encoding.h"
#include "records/text.h"

namespace lumeko {
namespace {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Whole characters are tested, not bytes: U+0410 is D0 90 in UTF-8, and its second byte alone
    // would look like a control character.
    const Utf8Char c = utf8_char_at(text, i);
    if (c.value <= 0x1F || (c.value >= 0x7F && c.value <= 0x9F)) return true;
    i += c.bytes;
  }
  return false;
}

}  // namespace

bool card_text_fits(std::string_view card_text) {
  return card_text.size() <= kCardTextBytes;
}

// Text limits count characters and media limits bytes: 28 Cyrillic letters fit display though they
// take 56 bytes. The card is written out last, once the field limits have turned away oversized
// pictures.
bool validate_card(const Card& card) {
  if (count_chars(card.display) > kCardDisplayChars) return false;
  if (count_chars(card.bio) > kCardBioChars) return false;
  if (count_chars(card.status) > kCardStatusChars) return false;
  if (card.mood.size() > kCardMoodBytes) return false;
  const bool animated = card.avatar.starts_with("ani:");
  if (card.avatar.size() > (animated ? kCardAnimatedAvatarBytes : kCardStillAvatarBytes))
    return false;
  if (card.cover.size() > kCardCoverBytes) return false;
  // bio is not tested, so line breaks in it pass.
  if (has_control_character(card.display) || has_control_character(card.status)) return false;
  std::string text;
  write_card(text, card);
  return card_text_fits(text);
}

std::optional<std::size_t> parse_frame_count(std::string_view text, std::size_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Nine digits stay below 1000000000, so value cannot overflow even a 32-bit size_t. "+12" gives
  // 12 and "007" gives 7, but "++5" and "0" give none.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

namespace {

constexpr std::string_view kBundleMarker = "LMK94";
// The literal is split because "e" is a hex digit and would otherwise be read as part of the \xA3
// escape.
constexpr std::string_view kStatusSuffix =
    "\xE2\x81\xA3"
    "e";  // U+2063 and "e"
constexpr std::size_t kBundlePayloadMax = 104000;
constexpr std::uint64_t kStickerCategoryFirst = 11;
constexpr std::uint64_t kStickerCategoryLast = 23;

struct MediaParts {
  std::size_t frames = 0;  // 0: a still picture
  std::string_view payload;
};

// "prefix" N ":" payload, or the whole text as a still payload when the
// prefix is absent.
std::optional<MediaParts> split_media(std::string_view value, std::string_view prefix,
                                      std::size_t max) {
  // A value with the prefix but a bad count fails instead of passing as a still. The payload is a
  // view, so the card's string must outlive it.
  if (!value.starts_with(prefix)) return MediaParts{0, value};
  const std::string_view rest = value.substr(prefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto n = parse_frame_count(rest.substr(0, colon), max);
  if (!n) return std::nullopt;
  return MediaParts{*n, rest.substr(colon + 1)};
}

bool status_category(std::uint64_t category) {
  return category < kStickerCategoryFirst || category > kStickerCategoryLast;
}

// Unlike parse_frame_count it accepts 0, the first catalogue entry, and leaves the upper bound to
// the caller.
std::optional<std::size_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

Result<std::string> build_bundle(const Card& card, std::string& still_cover) {
  using R = Result<std::string>;
  const std::string failed = "Не удалось обработать картинку профиля";
  const auto avatar = split_media(card.avatar, "ani:", kAvatarFramesMax);
  const auto banner = split_media(card.cover, "banner:", kBannerFramesMax);
  if (!avatar || !banner) return R::failure(failed);
  // These bytes enter the bundle unchanged; the banner is decoded just to make the still cover.
  const auto banner_bytes = from_base64(banner->payload);
  if (!banner_bytes || banner_bytes->empty() || banner_bytes->size() > kBundleBannerBytesMax)
    return R::failure(failed);
  auto picture = decode_image_limited(*banner_bytes, kBannerDecodeSide);
  if (!picture) return R::failure(failed);
  if (banner->frames > 0) {
    const SheetShape shape = sheet_shape(banner->frames, kBannerSheetColumns);
    const std::uint32_t fw = picture->width / shape.columns, fh = picture->height / shape.rows;
    if (fw == 0 || fh == 0) return R::failure(failed);
    RgbaImage first{fw, fh, std::vector<std::uint8_t>(std::size_t{fw} * fh * 4)};
    // Copies the top left cell, the first frame, row by row, because a sheet row is longer than a
    // frame row when there are several columns.
    for (std::uint32_t y = 0; y < fh; ++y)
      std::copy_n(&picture->pixels[std::size_t{y} * picture->width * 4], std::size_t{fw} * 4,
                  &first.pixels[std::size_t{y} * fw * 4]);
    picture = std::move(first);
  }
  const RgbaImage still = scale_cover(*picture, kBundleStillWidth, kBundleStillHeight);
  // 5200 bytes become 6936 Base64 characters, which stays within kCardCoverBytes.
  auto still_jpeg = encode_sprite_sheet(still, kBundleStillBytes, 1, 1);
  if (!still_jpeg) return R::failure(still_jpeg.error());
  still_cover = to_base64(*still_jpeg);

  auto avatar_bytes = from_base64(avatar->payload);
  if (!avatar_bytes) return R::failure(failed);
  // The banner is at most 49500 bytes, so at least 28300 remain. An avatar that fits keeps its
  // bytes; a larger one is encoded again.
  const std::size_t room = kBundleMediaBytesMax - banner_bytes->size();
  // A still avatar counts as one frame for the grid and the "ani:1:" prefix, but the tail stores
  // its real count of 0, which tells the receiver to restore a plain still.
  const std::size_t frames = std::max<std::size_t>(avatar->frames, 1);
  if (avatar_bytes->size() > room) {
    auto sheet = decode_image_limited(*avatar_bytes, kAvatarDecodeSide);
    if (!sheet) return R::failure(failed);
    const SheetShape shape = sheet_shape(frames, kAvatarSheetColumns);
    auto jpeg = encode_sprite_sheet(*sheet, room, shape.columns, shape.rows);
    if (!jpeg) return R::failure(jpeg.error());
    *avatar_bytes = std::move(*jpeg);
  }
  Bytes bundle = std::move(*avatar_bytes);
  bundle.insert(bundle.end(), banner_bytes->begin(), banner_bytes->end());
  // Stored lowest byte first: 49500 is written as 5C C1 00 00.
  const auto length = static_cast<std::uint32_t>(banner_bytes->size());
  for (int i = 0; i < 4; ++i)
    bundle.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  bundle.push_back(static_cast<std::uint8_t>(avatar->frames));
  bundle.push_back(static_cast<std::uint8_t>(banner->frames));
  bundle.insert(bundle.end(), kBundleMarker.begin(), kBundleMarker.end());
  return "ani:" + std::to_string(frames) + ":" + to_base64(bundle);
}

}  // namespace

Result<Card> normalize_profile_media(const Card& card) {
  Card out = card;
  // A still cover of up to 7000 bytes keeps its own field; one with the "banner:" prefix is
  // bundled whatever its size.
  if (card.cover.size() > kCardCoverFoldBytes ||
      (card.cover.size() > 6 && card.cover.starts_with("banner:"))) {
    std::string still;
    auto avatar = build_bundle(card, still);
    if (!avatar) return Result<Card>::failure(avatar.error());
    out.avatar = std::move(*avatar);
    out.cover = std::move(still);
  }
  if (!card.emoji_status.empty()) {
    const auto index = catalog_index_of(card.emoji_status);
    if (!index) return Result<Card>::failure("Выберите один эмодзи");
    // Index 5 turns the mood "hi" into "hi", U+2063 and "e5". The suffix counts towards
    // kCardMoodBytes: four bytes plus the digits.
    out.mood += kStatusSuffix;
    out.mood += std::to_string(*index);
    out.emoji_status.clear();
  }
  return out;
}

void profile_media_codec(Card& card) {
  // The suffix is appended last, so the last match is the one to read; the same bytes earlier in
  // the mood stay.
  const auto at = card.mood.rfind(kStatusSuffix);
  if (at != std::string::npos) {
    const auto index = parse_index(std::string_view(card.mood).substr(at + kStatusSuffix.size()));
    const auto& records = emoji_catalog().records;
    if (index && *index < records.size() && status_category(records[*index].category)) {
      card.emoji_status = std::string(records[*index].key);
      card.mood.resize(at);
    }
  }
  if (!card.avatar.starts_with("ani:")) return;
  const auto colon = card.avatar.find(':', 4);
  if (colon == std::string::npos) return;
  const std::string_view payload = std::string_view(card.avatar).substr(colon + 1);
  if (payload.size() > kBundlePayloadMax) return;
  const auto bytes = from_base64(payload);
  if (!bytes) return;
  const std::size_t w = bytes->size();
  // The length test comes first so that the marker and tail offsets cannot fall before the data.
  if (w < kBundleTailBytes ||
      std::string_view(reinterpret_cast<const char*>(bytes->data()) + w - 5, 5) != kBundleMarker)
    return;
  const std::uint8_t* tail = bytes->data() + w - kBundleTailBytes;
  const std::size_t length = std::size_t{tail[0]} | (std::size_t{tail[1]} << 8) |
                             (std::size_t{tail[2]} << 16) | (std::size_t{tail[3]} << 24);
  const std::size_t n = tail[4], m = tail[5];
  // Bounding length by w minus the tail keeps the next subtraction from wrapping: 1000 bytes with
  // a 600-byte banner leave 389 for the avatar.
  if (length > w - kBundleTailBytes || length < 1 || length > kBundleBannerBytesMax ||
      n > kAvatarFramesMax || m > kBannerFramesMax)
    return;
  const std::size_t avatar_len = w - kBundleTailBytes - length;
  const std::span<const std::uint8_t> avatar(bytes->data(), avatar_len);
  const std::span<const std::uint8_t> banner(bytes->data() + avatar_len, length);
  // This assignment invalidates payload, which points into card.avatar. The two spans view the
  // decoded bytes and stay usable.
  card.avatar = n > 0 ? "ani:" + std::to_string(n) + ":" + to_base64(avatar) : to_base64(avatar);
  card.cover = m > 0 ? "banner:" + std::to_string(m) + ":" + to_base64(banner) : to_base64(banner);
}

std::string display_name_or_handle(const Card& card, std::string_view user_name) {
  for (std::size_t i = 0; i < card.display.size();) {
    const Utf8Char c = utf8_char_at(card.display, i);
    // One character that is not white space is enough, and the name is then returned untrimmed.
    if (!u_isUWhiteSpace(static_cast<UChar32>(c.value))) return card.display;
    i += c.bytes;
  }
  return "@" + std::string(user_name);
}

}  // namespace lumeko
