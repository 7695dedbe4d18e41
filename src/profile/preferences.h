// Profile cards going out and coming in: their size and character limits, and
// the packing of profile media into the card's fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/card.h"

namespace lumeko {

// Limits of a card that may be sent or accepted.
inline constexpr std::size_t kCardDisplayChars = 28;
inline constexpr std::size_t kCardBioChars = 200;
inline constexpr std::size_t kCardStatusChars = 64;
inline constexpr std::size_t kCardMoodBytes = 40;
inline constexpr std::size_t kCardStillAvatarBytes = 6400;
inline constexpr std::size_t kCardAnimatedAvatarBytes = 104000;
inline constexpr std::size_t kCardCoverBytes = 7000;
inline constexpr std::size_t kCardTextBytes = 115999;

// True when the card keeps every limit: display < 29, bio < 201, status < 65
// characters; no control character (U+0000..U+001F, U+007F..U+009F) in display
// or status; mood < 41 bytes; avatar at most 6400 bytes, or an "ani:" value of
// at most 104000; cover at most 7000; the written card under 116000 bytes.
bool validate_card(const Card& card);
// The written card is shorter than 116000 bytes.
bool card_text_fits(std::string_view card_text);

// Pass-through until the profile media codecs exist: the card is sent as it
// is (no banner bundle, no emoji-status suffix) and nothing fails.
std::optional<std::string> normalize_profile_media(Card& card);
// Pass-through until the profile media codecs exist: a received card is kept
// as it arrived.
void profile_media_codec(Card& card);

}  // namespace lumeko
