#include "profile/preferences.h"

#include "records/text.h"

namespace lumeko {
namespace {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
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

bool validate_card(const Card& card) {
  if (count_chars(card.display) > kCardDisplayChars) return false;
  if (count_chars(card.bio) > kCardBioChars) return false;
  if (count_chars(card.status) > kCardStatusChars) return false;
  if (card.mood.size() > kCardMoodBytes) return false;
  const bool animated = card.avatar.starts_with("ani:");
  if (card.avatar.size() > (animated ? kCardAnimatedAvatarBytes : kCardStillAvatarBytes))
    return false;
  if (card.cover.size() > kCardCoverBytes) return false;
  if (has_control_character(card.display) || has_control_character(card.status)) return false;
  std::string text;
  write_card(text, card);
  return card_text_fits(text);
}

std::optional<std::string> normalize_profile_media(Card&) {
  return std::nullopt;
}

void profile_media_codec(Card&) {}

}  // namespace lumeko
