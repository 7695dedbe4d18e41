/*
 * Checks how a profile card's pictures and emoji status are packed for sending and unpacked on
 * receipt. normalize_profile_media returns a changed copy, which may hold avatar and cover
 * together in the avatar field and the status at the end of the mood; profile_media_codec undoes
 * this in place. The main tests run a card through both and compare it with the original. Others
 * give malformed values, which packing refuses with an error and unpacking leaves as they are.
 */
#include <gtest/gtest.h>

#include "emoji/emoji.h"
#include "profile/preferences.h"
#include "records/encoding.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace fixtures;

// The literal is split because "e" is a hexadecimal digit and would otherwise be read as part of
// the last escape.
const std::string kSuffix =
    "\xE2\x81\xA3"
    "e";

// A JPEG of exactly `size` bytes (the encoded picture padded after its end).
Bytes jpeg_of_size(std::uint32_t w, std::uint32_t h, std::size_t size) {
  // Tries the strongest noise first and lowers the quality from 90 to 10 before using less noise,
  // so the real picture data stays large and padding fills the rest. JPEG decoders ignore bytes
  // after the end marker.
  for (std::uint32_t noise : {90u, 30u, 0u})
    for (int q = 90; q >= 10; q -= 10) {
      auto jpeg = encode_jpeg(noisy(w, h, noise, 11), q);
      if (jpeg->size() <= size) {
        jpeg->resize(size, 0);
        return *jpeg;
      }
    }
  ADD_FAILURE() << "no JPEG small enough";
  return {};
}

TEST(ProfileMedia, BundleRoundTripByteForByte) {
  Card card;
  const Bytes sheet = jpeg_of_size(1620, 324, 40000);  // 12 banner frames: 5 x 3 cells
  // A byte pattern, not a picture. It has to come through unchanged, which shows that an avatar
  // with enough room is not re-encoded.
  Bytes avatar(30000);
  for (std::size_t i = 0; i < avatar.size(); ++i)
    avatar[i] = static_cast<std::uint8_t>(i * 7);
  card.avatar = "ani:30:" + to_base64(avatar);
  card.cover = "banner:12:" + to_base64(sheet);
  const Card before = card;
  auto sent = normalize_profile_media(card);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(card, before);  // the input is not changed
  ASSERT_TRUE(sent->avatar.starts_with("ani:30:"));
  const auto bundle = from_base64(std::string_view(sent->avatar).substr(7));
  ASSERT_TRUE(bundle);
  // 30000 avatar bytes, 40000 banner bytes and an 11-byte tail: the banner length in four bytes,
  // the avatar and banner frame counts in one byte each, and the five-byte marker. The counts are
  // therefore 7 and 6 bytes from the end.
  EXPECT_EQ(bundle->size(), 70011u);
  EXPECT_EQ(std::string(bundle->end() - 5, bundle->end()), "LMK94");
  EXPECT_EQ((*bundle)[70011 - 7], 30);
  EXPECT_EQ((*bundle)[70011 - 6], 12);
  // The cover field of the sent card holds a plain still picture without the "banner:" prefix; the
  // animated sheet travels in the bundle.
  const auto still = from_base64(sent->cover);
  ASSERT_TRUE(still);
  EXPECT_LE(still->size(), 5200u);
  const auto sides = read_image_size(*still);
  EXPECT_LE(sides->width, 420u);  // the sheet encoder may step down to fit 5200 bytes
  EXPECT_EQ(sides->width, sides->height * 3);
  EXPECT_TRUE(validate_card(*sent));

  Card received = *sent;
  profile_media_codec(received);
  EXPECT_EQ(received.avatar, before.avatar);
  EXPECT_EQ(received.cover, before.cover);
}

TEST(ProfileMedia, StaticPicturesAndBadCounts) {
  Card small;
  small.avatar = to_base64(jpeg_of_size(64, 64, 3000));
  // Not a picture, yet it stays as it is: a card this small is not repacked, so its cover isn't
  // decoded.
  small.cover = std::string(6000, 'A');
  auto same = normalize_profile_media(small);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, small);

  Card large = small;
  const Bytes cover = jpeg_of_size(900, 300, 20000);
  large.cover = to_base64(cover);
  auto folded = normalize_profile_media(large);
  ASSERT_TRUE(folded) << folded.error();
  ASSERT_TRUE(folded->avatar.starts_with("ani:1:"));
  const auto bundle = from_base64(std::string_view(folded->avatar).substr(6));
  // The text prefix says one frame, but the count 0 in the tail marks a still avatar, so unpacking
  // returns it without an "ani:" prefix.
  EXPECT_EQ((*bundle)[bundle->size() - 7], 0);  // a still avatar
  Card back = *folded;
  profile_media_codec(back);
  EXPECT_EQ(back.avatar, large.avatar);
  EXPECT_EQ(back.cover, large.cover);

  const std::string sheet = to_base64(jpeg_of_size(1620, 324, 20000));
  struct Case {
    std::string avatar, cover;
  };
  // Frame counts of 0 and 51 are refused for a banner and 61 for an avatar. The other rows break
  // the count's syntax, the Base64, the picture or the banner's size.
  const Case bad[] = {
      {"", "banner:0:" + sheet},
      {"", "banner:51:" + sheet},
      {"", "banner:x:" + sheet},
      {"", "banner:12" + sheet.substr(0, 10)},  // no second ":"
      {"ani:61:QUJD", "banner:12:" + sheet},
      {"ani:5:not base64!", "banner:12:" + sheet},
      {"", "banner:3:QUJDRA=="},  // not a picture
      {"", "banner:12:" + to_base64(Bytes(49501, 1))},
  };
  for (const auto& c : bad) {
    Card card;
    card.avatar = c.avatar;
    card.cover = c.cover;
    auto r = normalize_profile_media(card);
    ASSERT_FALSE(r) << c.avatar.substr(0, 8) << " " << c.cover.substr(0, 12);
    EXPECT_EQ(r.error(), "Не удалось обработать картинку профиля");
  }
  // A leading plus sign is accepted in both counts.
  Card plus;
  plus.avatar = "ani:+2:" + to_base64(Bytes(10, 3));
  plus.cover = "banner:+12:" + sheet;
  EXPECT_TRUE(normalize_profile_media(plus));
}

TEST(ProfileMedia, LargeAvatarIsReencodedIntoTheRoomLeft) {
  Card card;
  const Bytes sheet = jpeg_of_size(704, 352, 60000);  // 32 frames: 8 x 4
  card.avatar = "ani:32:" + to_base64(sheet);
  card.cover = "banner:12:" + to_base64(jpeg_of_size(1620, 324, 40000));
  auto sent = normalize_profile_media(card);
  ASSERT_TRUE(sent) << sent.error();
  Card back = *sent;
  profile_media_codec(back);
  ASSERT_TRUE(back.avatar.starts_with("ani:32:"));
  const auto avatar = from_base64(std::string_view(back.avatar).substr(7));
  // The cover keeps its 40000 bytes and the avatar gets what remains of 77800, at most 37800, so
  // the 60000-byte sheet has to be encoded again. Its frame count stays 32.
  EXPECT_LE(avatar->size(), 77800u - 40000u);
  EXPECT_EQ(back.cover, card.cover);
}

TEST(ProfileMedia, EmojiStatusSuffix) {
  const auto& catalog = emoji_catalog();
  // The first record of category 11, whose entries the catalogue lists but which can't be used as
  // a status.
  const std::size_t pack11 = catalog.category_start[11];
  ASSERT_LT(pack11, catalog.records.size());
  ASSERT_EQ(catalog.records[pack11].category, 11u);
  const std::string key5(catalog.records[5].key);
  struct Case {
    std::string mood;
    std::string mood_after;
    std::string status;
  };
  // The number is an index into the catalogue. Just the last suffix is read and removed, so an
  // earlier one stays in the mood. An index that is out of range, not a number or in category 11
  // leaves the whole mood as it was.
  const Case cases[] = {
      {"Отошёл" + kSuffix + "5", "Отошёл", key5},
      {"Отошёл" + kSuffix + "+5", "Отошёл", key5},
      {"Отошёл" + kSuffix + std::to_string(pack11), "Отошёл" + kSuffix + std::to_string(pack11),
       ""},
      {"Отошёл" + kSuffix + "abc", "Отошёл" + kSuffix + "abc", ""},
      {"Отошёл" + kSuffix + "99999999", "Отошёл" + kSuffix + "99999999", ""},
      {"В сети" + kSuffix + "3" + kSuffix + "5", "В сети" + kSuffix + "3", key5},
      {"В сети", "В сети", ""},
  };
  for (const auto& c : cases) {
    Card card;
    card.mood = c.mood;
    profile_media_codec(card);
    EXPECT_EQ(card.mood, c.mood_after) << c.mood;
    EXPECT_EQ(card.emoji_status, c.status) << c.mood;
  }
  Card mine;
  mine.mood = "Не беспокоить";
  mine.emoji_status = key5;
  auto sent = normalize_profile_media(mine);
  ASSERT_TRUE(sent);
  // Packing writes the record's index, not its key, and empties the status field.
  EXPECT_EQ(sent->mood, "Не беспокоить" + kSuffix + "5");
  EXPECT_TRUE(sent->emoji_status.empty());
  mine.emoji_status = std::string(catalog.records[pack11].key);
  auto sticker = normalize_profile_media(mine);
  ASSERT_FALSE(sticker);
  EXPECT_EQ(sticker.error(), "Выберите один эмодзи");
  mine.emoji_status = "not a key";
  EXPECT_FALSE(normalize_profile_media(mine));
}

TEST(ProfileMedia, NotBundlesStayUnchanged) {
  // Builds 100 avatar bytes and banner_len banner bytes, then the given tail: L in four bytes, low
  // byte first, then N and M. {0xF0, 0xFF, 0, 0} is an L of 65520, far more than the 110 bytes in
  // front of it.
  auto bundle_value = [](Bytes tail_fields, std::size_t banner_len) {
    Bytes b(100 + banner_len, 9);
    b.insert(b.end(), tail_fields.begin(), tail_fields.end());
    const std::string marker = "LMK94";
    b.insert(b.end(), marker.begin(), marker.end());
    return "ani:3:" + to_base64(b);
  };
  const std::string cases[] = {
      "ani:3:" + to_base64(Bytes(50, 1)),          // no marker
      bundle_value({0, 0, 0, 0, 1, 1}, 0),         // L = 0
      bundle_value({0xF0, 0xFF, 0, 0, 1, 1}, 10),  // L past the bytes
      bundle_value({10, 0, 0, 0, 61, 1}, 10),      // N = 61
      bundle_value({10, 0, 0, 0, 1, 51}, 10),      // M = 51
      "ani:3:" + std::string(104001, 'A'),         // payload too long
      "ani:3" + to_base64(Bytes(50, 1)),           // no second ":"
      "ani:3:QUJD=",                               // bad Base64
  };
  for (const auto& value : cases) {
    Card card;
    card.avatar = value;
    // A placeholder cover that shows whether the codec wrote to this field.
    card.cover = "x";
    profile_media_codec(card);
    EXPECT_EQ(card.avatar, value);
    EXPECT_EQ(card.cover, "x");
  }
  // The valid counterpart: N = 0 gives a plain avatar without a prefix, and M = 2 goes into the
  // cover's "banner:2:".
  Card ok;
  ok.avatar = bundle_value({10, 0, 0, 0, 0, 2}, 10);
  profile_media_codec(ok);
  EXPECT_EQ(ok.avatar, to_base64(Bytes(100, 9)));
  EXPECT_EQ(ok.cover, "banner:2:" + to_base64(Bytes(10, 9)));
}

TEST(ProfileMedia, DisplayNameOrHandle) {
  Card card;
  // The name holds an ideographic space between ordinary ones. A name made of white space counts
  // as empty, but a real name keeps the spaces around it.
  card.display = " \xE3\x80\x80 ";
  EXPECT_EQ(display_name_or_handle(card, "ivan"), "@ivan");
  card.display = " Иван ";
  EXPECT_EQ(display_name_or_handle(card, "ivan"), " Иван ");
  card.display.clear();
  EXPECT_EQ(display_name_or_handle(card, "ivan"), "@ivan");
}

}  // namespace
}  // namespace lumeko
