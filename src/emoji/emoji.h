// The emoji and sticker catalogue: every standard emoji and pack item the
// messenger knows, read from the tables compiled into the program.
//
// [SECTION] Catalogue records and tables
// [SECTION] The process-wide catalogue and lookups
// [SECTION] Inline emoji: cutting a text into plain runs and catalogue keys
// [SECTION] Pack sheets: frame geometry and animation timing
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeko {

// [SECTION] Catalogue records and tables

inline constexpr std::size_t kEmojiCategories = 27;   // 0 standard emoji, 1..26 packs
inline constexpr std::uint64_t kAdultCategory = 19;   // shown only when the user allows it
inline constexpr std::uint64_t kMaxSheetFrames = 46;  // frames of one pack sheet
inline constexpr std::uint64_t kSheetColumns = 7;
inline constexpr std::uint64_t kAtlasCells = 62;  // the atlas is 62 x 62 cells
inline constexpr std::uint64_t kAtlasPitch = 34;  // pixels from one cell to the next
inline constexpr std::uint64_t kAtlasEmojiSide = 32;
inline constexpr char32_t kFirstPackKey =
    0xF0000;  // pack c item i: kFirstPackKey + (c - 1) * 0x200 + i
inline constexpr char32_t kPackKeyBlock = 0x200;

// One catalogue line. The texts point into the embedded tables and live as long
// as the program.
struct EmojiRecord {
  bool has_preview = false;
  std::uint64_t preview_offset = 0;  // in the sticker region; meaningful only with has_preview
  std::uint64_t preview_length = 0;
  std::string_view key;    // the text that stands for the item in messages
  std::string_view label;  // English short name, or for a pack item one describing emoji
  std::string_view name;   // Russian
  std::string_view keywords;
  std::uint64_t category = 0;  // 0..26
  std::uint64_t a = 0;         // atlas column, or the sheet's offset in the sticker region
  std::uint64_t b = 0;         // atlas row, or the sheet's byte length
  std::uint64_t frames = 1;    // frames in a pack item's sheet
  std::uint64_t group = 0;     // picker group of a standard emoji, 0..9
};

struct EmojiCatalog {
  std::vector<EmojiRecord> records;                          // in table order
  std::unordered_map<std::string_view, std::size_t> by_key;  // keys and aliases
  // For each first code point of a key or alias: the longest such key or alias, in bytes.
  std::unordered_map<char32_t, std::uint64_t> longest_key;
  // First record of each category. A category without records starts where the
  // next one does, so every category's range is [start, next start), never inverted.
  std::array<std::size_t, kEmojiCategories> category_start{};
  std::array<std::string_view, kEmojiCategories> set_titles{};  // display title of each set
};

// The raw tables the catalogue is read from.
struct EmojiTables {
  std::string_view catalog;         // TSV, one line per item
  std::string_view names;           // name TAB keywords, in the catalogue's line order
  std::string_view sets;            // 27 set titles, one a line
  std::uint64_t sticker_bytes = 0;  // length of the sticker region every slice must lie inside
};

// Reads and checks the tables. On a defect (a number that does not parse, a
// category out of range or order, a key that is empty, invalid or repeated, a
// slice outside the sticker region, too few names lines, a table cut short)
// returns none and puts the line and the fault into `error`.
std::optional<EmojiCatalog> read_emoji_tables(const EmojiTables& tables, std::string* error);

// Records of one category (empty for a category without records or out of range).
std::span<const EmojiRecord> category_records(const EmojiCatalog& catalog, std::size_t category);

// The record whose key or alias is exactly `key`, or none.
const EmojiRecord* catalog_lookup(const EmojiCatalog& catalog, std::string_view key);
std::optional<std::size_t> catalog_record_index(const EmojiCatalog& catalog, std::string_view key);

// Only items of the emoji sets (category 0 and packs 1..10, 24..26) may be a
// person's emoji status: the record index of such a key, none for stickers and
// unknown keys.
std::optional<std::size_t> catalog_index_of(const EmojiCatalog& catalog, std::string_view key);

// [SECTION] The process-wide catalogue and lookups

// The tables linked into the program.
EmojiTables embedded_emoji_tables();
std::span<const std::uint8_t> embedded_sticker_region();
std::span<const std::uint8_t> embedded_emoji_atlas_png();

// Built once, on first use, under a one-time guard; read without locks afterwards.
// A defect in the embedded tables is a defect of the build: the program stops.
const EmojiCatalog& emoji_catalog();

const EmojiRecord* catalog_lookup(std::string_view key);
std::optional<std::size_t> catalog_index_of(std::string_view key);

// [SECTION] Inline emoji: cutting a text into plain runs and catalogue keys

struct EmojiSegment {
  std::string_view text;  // a run of the input
  bool emoji = false;     // a catalogue key or alias exactly as written
};

// Byte length of the longest catalogue key or alias that starts at text[pos];
// 0 when none does, or when the character there is a Latin or Cyrillic letter
// or a space (which never start a key).
std::size_t emoji_key_at(const EmojiCatalog& catalog, std::string_view text, std::size_t pos);

// Cuts the text into plain runs and catalogue keys, in order and without gaps.
// At each character other than a Latin or Cyrillic letter or a space the longest
// key that starts there wins; `longest_key` bounds the candidates.
std::vector<EmojiSegment> find_emoji_segments(const EmojiCatalog& catalog, std::string_view text);

// True when the segments hold at least one emoji, at most five segments, and
// nothing but emoji and blank runs: such a message is shown with large emoji.
bool is_emoji_only(std::span<const EmojiSegment> segments);

inline constexpr float kLargeEmojiSide = 44.0f;
inline constexpr float kInlineEmojiScale = 1.28f;

// Side of the emoji pictures in a text laid out at `font_size`.
float inline_emoji_side(std::span<const EmojiSegment> segments, float font_size, bool large);

// Font size of an emoji placeholder: the key's own text, drawn invisibly, scaled
// so it is about side + 3 wide; `width_at_20` is the key's width at 20 points.
float emoji_placeholder_font_size(float side, float width_at_20);

// [SECTION] Pack sheets: frame geometry and animation timing

inline constexpr float kStickerFps = 15.0f;
inline constexpr float kMinRedrawSeconds = 0.008f;

struct SheetLayout {
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
};
SheetLayout sheet_layout(std::uint64_t frames);

struct UvRect {
  float left = 0, top = 0, right = 1, bottom = 1;
};
// Texture coordinates of one frame of a sheet of width x height pixels, half a
// texel inside the cell so that neighbouring frames never bleed in.
UvRect sheet_frame_uv(std::uint64_t frames, std::uint64_t frame, float width, float height);

// Texture coordinates of a standard emoji in the atlas texture.
UvRect atlas_uv(const EmojiRecord& record, float width, float height);

struct StickerFrame {
  std::uint64_t frame = 0;
  std::optional<float> redraw_after;  // seconds until the next frame is due
};
// The frame shown at input time `seconds`; `animate` is false only when the user
// switched animations off.
StickerFrame sticker_frame_at(std::uint64_t frames, double seconds, bool animate);

}  // namespace lumeko
