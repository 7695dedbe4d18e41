// Profile cards going out and coming in: their size and character limits, and
// the packing of profile media into the card's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/card.h"
#include "records/result.h"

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

// Limits of the profile media values.
inline constexpr std::size_t kAvatarFramesMax = 60;
inline constexpr std::size_t kBannerFramesMax = 50;
inline constexpr std::size_t kBundleBannerBytesMax = 49500;
inline constexpr std::size_t kBundleMediaBytesMax = 77800;  // avatar and banner together
inline constexpr std::size_t kBundleTailBytes = 11;         // length, counts and marker
inline constexpr std::uint32_t kBundleStillWidth = 420;
inline constexpr std::uint32_t kBundleStillHeight = 140;
inline constexpr std::size_t kBundleStillBytes = 5200;
inline constexpr std::uint32_t kBannerDecodeSide = 1620;
inline constexpr std::uint32_t kAvatarDecodeSide = 704;
inline constexpr std::size_t kCardCoverFoldBytes = 7000;  // longer covers travel in the bundle

// A frame count of a media value: unsigned decimal, one leading "+" allowed,
// within 1..max; none otherwise.
std::optional<std::size_t> parse_frame_count(std::string_view text, std::size_t max);

// The card ready to send: a large or animated banner folded with the avatar
// into one avatar bundle (the cover becomes a small still of its first frame),
// the emoji status moved into the mood's invisible suffix. The input is not
// changed; an error text when a picture cannot be processed or the status is
// not one emoji of the catalogue.
Result<Card> normalize_profile_media(const Card& card);
// A received card (or the own card after sign-in) unpacked: the emoji status
// restored from the mood's suffix and an avatar bundle split into the avatar
// and the cover. What cannot be read stays as it is.
void profile_media_codec(Card& card);

// The card's display name when it holds more than white space, else "@" and
// the user name.
std::string display_name_or_handle(const Card& card, std::string_view user_name);

}  // namespace lumeko
