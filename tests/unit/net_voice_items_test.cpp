// Voice items: the layout we build and the items we accept.
#include <gtest/gtest.h>

#include <numeric>

#include "net/voice_items.h"

namespace lumeko {
namespace {

// Consecutive bytes counting up from `first` and wrapping after 255, so packet(7) runs from 7 to
// 86. The first and last byte are enough to tell which packet arrived whole.
std::array<std::uint8_t, voice_packet_size> packet(std::uint8_t first) {
  std::array<std::uint8_t, voice_packet_size> p{};
  std::iota(p.begin(), p.end(), first);
  return p;
}

// The reference points into the buffer the item shares, so it is valid as long as some owner of
// that buffer lives. A text item makes std::get throw.
const Bytes& bytes_of(const WireItem& item) {
  return *std::get<BinaryItem>(item).bytes;
}

// 0xFF, the name's length and bytes, then `records` records of slot k + 1.
WireItem voice_item(std::string_view room, std::size_t records, std::size_t extra = 0) {
  Bytes b = {0xFF, static_cast<std::uint8_t>(room.size())};
  b.insert(b.end(), room.begin(), room.end());
  for (std::size_t k = 0; k < records; ++k) {
    b.push_back(static_cast<std::uint8_t>(k + 1));
    const auto p = packet(static_cast<std::uint8_t>(10 * k));
    b.insert(b.end(), p.begin(), p.end());
  }
  // Stray bytes after the last record, to make the length no multiple of the record size.
  b.insert(b.end(), extra, 0x55);
  return WireItem{BinaryItem{std::make_shared<Bytes>(std::move(b))}};
}

TEST(VoiceItems, BuiltItemLayout) {
  const auto p = packet(7);
  auto item = build_voice_item("a", p);
  ASSERT_TRUE(item);
  const Bytes& b = bytes_of(*item);
  // Marker, length, one byte of name, slot and 80 bytes of packet: 1 + 1 + 1 + 1 + 80 = 84.
  ASSERT_EQ(b.size(), 84u);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 0x61);
  EXPECT_EQ(b[3], 0);  // our own packets carry slot 0
  EXPECT_TRUE(std::equal(p.begin(), p.end(), b.begin() + 4));

  // The longest name one length byte can express. The item is then 2 + 255 + 1 + 80 = 338 bytes,
  // and it must survive parsing again.
  const std::string longest(255, 'g');
  auto big = build_voice_item(longest, p);
  ASSERT_TRUE(big);
  EXPECT_EQ(bytes_of(*big).size(), 255u + 83u);
  auto parsed = parse_voice_item(*big);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->room, longest);
  EXPECT_EQ(parsed->count(), 1u);
  // A name the length byte cannot hold gives no item at all.
  EXPECT_FALSE(build_voice_item(std::string(256, 'g'), p));
  EXPECT_FALSE(build_voice_item("", p));
}

TEST(VoiceItems, WhichItemsAreVoiceItems) {
  // Accepted are one to seven whole records of 81 bytes behind a non-empty UTF-8 name. The text
  // item holds marker-like bytes and is refused for its type; its literal is split so that the 'a'
  // is not read as part of the hex escape.
  struct Case {
    const char* what;
    WireItem item;
    bool voice;
  } cases[] = {
      {"one record", voice_item("g:1", 1), true},
      {"seven records", voice_item("g:1", 7), true},
      {"eight records", voice_item("g:1", 8), false},
      {"a record of 82 bytes", voice_item("g:1", 1, 1), false},
      {"no records", voice_item("g:1", 0), false},
      {"name length 0", voice_item("", 1), false},
      {"text item",
       WireItem{std::string("\xFF\x01"
                            "a")},
       false},
      {"marker alone", WireItem{BinaryItem{std::make_shared<Bytes>(Bytes{0xFF})}}, false},
      {"not a voice marker", WireItem{BinaryItem{std::make_shared<Bytes>(Bytes{0xFE, 1, 'a'})}},
       false},
      {"name not UTF-8", voice_item("\xC3\x28", 1), false},
      {"Cyrillic name", voice_item("g:комната", 2), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_voice_item(c.item).has_value(), c.voice) << c.what;

  // A record one byte short: the item is 80 bytes of records.
  auto short_item = voice_item("g:1", 1);
  // `auto` makes a copy here, so short_item keeps its full length.
  auto cut = bytes_of(short_item);
  cut.pop_back();
  EXPECT_FALSE(parse_voice_item(WireItem{BinaryItem{std::make_shared<Bytes>(cut)}}));
}

TEST(VoiceItems, EveryTruncationIsRefusedOrWholeRecords) {
  // Copied out of a temporary item, whose buffer is gone after this statement. It has 6 + 7 * 81 =
  // 573 bytes.
  const auto full = bytes_of(voice_item("g:42", 7));
  for (std::size_t n = 0; n <= full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    const WireItem item{BinaryItem{std::make_shared<Bytes>(cut)}};
    auto parsed = parse_voice_item(item);
    const std::size_t header = 2 + 4;
    // Whole lengths are 87, 168 and so on up to 573. The first condition rules out the bare
    // header, where the remainder is 0 as well, and keeps n - header from wrapping below zero.
    const bool whole = n >= header + voice_record_size && (n - header) % voice_record_size == 0;
    EXPECT_EQ(parsed.has_value(), whole) << n << " bytes";
    if (parsed) {
      EXPECT_EQ(parsed->room, "g:42");
    }
  }
}

TEST(VoiceItems, PacketsOfTheVoiceRoomOnly) {
  Bytes b = {0xFF, 3, 'g', ':', '1'};
  // Member slots are 1 to 32. Both limits, their outer neighbours and the extremes of a byte are
  // mixed so that skipped records lie between kept ones.
  for (std::uint8_t slot : {std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{32}, std::uint8_t{33},
                            std::uint8_t{255}, std::uint8_t{5}}) {
    b.push_back(slot);
    const auto p = packet(slot);
    b.insert(b.end(), p.begin(), p.end());
  }
  const WireItem item{BinaryItem{std::make_shared<Bytes>(b)}};
  auto parsed = parse_voice_item(item);
  // Parsing accepts the item in spite of the foreign slots; it is packets_for_room that leaves
  // them out.
  ASSERT_TRUE(parsed);
  auto packets = packets_for_room(*parsed, "g:1");
  ASSERT_EQ(packets.size(), 3u);  // slots 0, 33 and 255 are no members
  const std::uint8_t expected[] = {1, 32, 5};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].slot, expected[i]);
    // Each packet was filled starting from its slot number, so this shows that slot and content
    // stay together: slot 32 begins with 32 and ends with 111.
    EXPECT_EQ(packets[i].packet[0], expected[i]);
    EXPECT_EQ(packets[i].packet[79], static_cast<std::uint8_t>(expected[i] + 79));
  }
  // The room must match in full; the prefix "g:" yields nothing, just like another room.
  EXPECT_TRUE(packets_for_room(*parsed, "g:2").empty());
  EXPECT_TRUE(packets_for_room(*parsed, "g:").empty());
}

}  // namespace
}  // namespace lumeko
