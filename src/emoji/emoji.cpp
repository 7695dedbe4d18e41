/*
 * Turns line-based text tables into a checked, searchable emoji and sticker catalogue, then uses
 * it to cut message texts into plain and emoji runs and to place and time the pictures. Reading
 * goes line by line through the catalogue and names tables in step, and any defect ends it with a
 * fault text instead of a partial catalogue. Records and map keys are views into the table texts,
 * so those texts must outlive the catalogue. The shared instance is built from the embedded tables
 * on first use and stays constant afterwards, while the geometry and timing functions at the end
 * keep no state.
 */
#include "emoji/emoji.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/embedded.h"

// Each name here gives an accessor ending in _bytes(), through which the functions below reach the
// data linked into the program.
LUMEKO_EMBEDDED(lumeko_emoji_catalog)
LUMEKO_EMBEDDED(lumeko_emoji_names)
LUMEKO_EMBEDDED(lumeko_emoji_sets)
LUMEKO_EMBEDDED(lumeko_stickers)
LUMEKO_EMBEDDED(lumeko_emoji_atlas)

namespace lumeko {

namespace {

// [SECTION] Table reading helpers

constexpr std::size_t kCatalogFields = 10;
// The last two fields, the preview offset and length, may be left out; read_record then sees "0"
// for them, which means no preview.
constexpr std::size_t kRequiredFields = 8;
constexpr std::size_t kMaxKeyScalars = 10;
constexpr std::size_t kMaxKeyBytes = 35;
constexpr std::uint64_t kPickerGroups = 10;

// One step of UTF-8 decoding: the scalar at `at` and its length, or none for a
// malformed, overlong or surrogate sequence.
struct Decoded {
  char32_t scalar = 0;
  std::size_t length = 0;
};
// The caller must make sure that `at` is inside `s`, since the first byte is read unchecked. The
// lead byte gives the length and the smallest scalar that length may carry, then each continuation
// byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
std::optional<Decoded> decode_utf8(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, c = b0 & 0x07, min = 0x10000;
  else
    return std::nullopt;
  if (at + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[at + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach. Without it one character could be spelled in several ways and miss its key in the maps.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, len};
}

// Scalar count of a valid UTF-8 text, none when it is not valid.
std::optional<std::size_t> scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); ++n) {
    const auto d = decode_utf8(s, at);
    if (!d) return std::nullopt;
    at += d->length;
  }
  return n;
}

// Lines of a table: each ends with LF, a CR right before it is dropped.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // Returns false only once the text is used up, so an empty line in the middle still counts and
  // line numbers stay right. A last piece without LF is handed out too; callers that need a
  // complete table test its ending themselves.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const auto end = text_.find('\n', at_);
    if (end == std::string_view::npos) {
      line = text_.substr(at_);
      at_ = text_.size();
    } else {
      line = text_.substr(at_, end - at_);
      at_ = end + 1;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An empty table passes, so callers must catch emptiness separately.
bool ends_with_line_feed(std::string_view text) {
  return text.empty() || text.back() == '\n';
}

// Unsigned decimal; a leading "+" is accepted.
std::optional<std::uint64_t> parse_number(std::string_view field) {
  // from_chars takes no plus sign, so one is stripped first. A minus, a second plus, trailing
  // characters or a value beyond 64 bits all give none: "+12" reads as 12, "12a" fails.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// offset + length inside a region of `size` bytes, without overflow.
bool slice_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The first test keeps the subtraction from wrapping. With size 100, offset 90 and length 20 the
  // check is 20 <= 10 and fails; adding offset and length instead could overflow and pass.
  return offset <= size && length <= size - offset;
}

std::string fault(std::string_view table, std::size_t line, std::string_view what) {
  std::string out(table);
  out += " line ";
  out += std::to_string(line);
  out += ": ";
  out += what;
  return out;
}

// The constant false lets a check report and leave in a single return statement. A null `error`
// means that the caller does not want the text.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Enters a key or alias into the key maps; false when it is already taken or is
// not a valid text.
bool add_key(EmojiCatalog& c, std::string_view text, std::size_t index) {
  // The text must not be empty, because its first byte is decoded at once; key_fits ensures this
  // for keys and the caller tests aliases.
  const auto first = decode_utf8(text, 0);
  if (!first) return false;
  if (!c.by_key.emplace(text, index).second) return false;
  // emoji_key_at tries no length above this bound, so each key and alias must raise it or it would
  // never be found inside a text.
  std::uint64_t& longest = c.longest_key[first->scalar];
  longest = std::max<std::uint64_t>(longest, text.size());
  return true;
}

// Checks one line's key against its category: a standard emoji is 1..10 scalars
// and at most 35 bytes; a pack item is one code point of its pack's block.
bool key_fits(std::string_view key, std::uint64_t category) {
  const auto scalars = scalar_count(key);
  if (!scalars || *scalars == 0) return false;
  if (category == 0) return *scalars <= kMaxKeyScalars && key.size() <= kMaxKeyBytes;
  if (*scalars != 1) return false;
  const char32_t c = decode_utf8(key, 0)->scalar;
  // Category 1 owns 0xF0000 to 0xF01FF, and category 26 starts 25 blocks later at 0xF3200. The
  // category must already be checked against kEmojiCategories before it comes here.
  const char32_t block = kFirstPackKey + static_cast<char32_t>(category - 1) * kPackKeyBlock;
  return c >= block && c < block + kPackKeyBlock;
}

// Fills `r` and `alias` with views into `line` and checks everything that one line can show by
// itself. Order, repeats and the matching names line are left to read_emoji_tables. On failure `r`
// may be half filled and must be dropped.
bool read_record(std::string_view line, std::size_t line_no, std::uint64_t sticker_bytes,
                 EmojiRecord& r, std::string_view& alias, std::string* error) {
  std::array<std::string_view, kCatalogFields> f;
  // Prefilled so that missing optional fields parse as zero.
  f.fill("0");
  std::size_t count = 0;
  // Stops after ten fields; the tenth ends at its own tab, so further columns are ignored.
  for (std::size_t at = 0; count < kCatalogFields;) {
    const auto tab = line.find('\t', at);
    f[count++] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  auto bad = [&](std::string_view what) {
    return fail(error, fault("emoji_catalog.tsv", line_no, what));
  };
  if (count < kRequiredFields) return bad("fewer than 8 fields");
  r.key = f[0];
  alias = f[1];
  r.label = f[7];
  const auto category = parse_number(f[2]);
  const auto a = parse_number(f[3]);
  const auto b = parse_number(f[4]);
  const auto frames = parse_number(f[5]);
  const auto group = parse_number(f[6]);
  if (!category || !a || !b || !frames || !group) return bad("a number does not parse");
  if (*category >= kEmojiCategories) return bad("category above 26");
  r.category = *category;
  r.a = *a;
  r.b = *b;
  r.frames = *frames;
  r.group = *group;
  r.has_preview = f[9] != "0";
  if (r.has_preview) {
    const auto offset = parse_number(f[8]);
    const auto length = parse_number(f[9]);
    if (!offset || !length) return bad("a preview number does not parse");
    r.preview_offset = *offset;
    r.preview_length = *length;
  }
  if (!key_fits(r.key, r.category)) return bad("the key does not fit its category");
  // The category decides what `a` and `b` mean: a cell's column and row for standard emoji, a byte
  // offset and length for pack items. The limits therefore differ, and both must hold before the
  // values are used to find a picture.
  if (r.category == 0) {
    if (r.a >= kAtlasCells || r.b >= kAtlasCells) return bad("atlas cell outside the atlas");
    if (r.group >= kPickerGroups) return bad("picker group above 9");
    if (r.has_preview) return bad("a standard emoji with a preview");
  } else {
    if (r.frames < 1 || r.frames > kMaxSheetFrames) return bad("frame count outside 1..46");
    if (r.b == 0 || !slice_inside(r.a, r.b, sticker_bytes))
      return bad("sheet outside the sticker region");
    if (r.has_preview && (r.preview_length == 0 ||
                          !slice_inside(r.preview_offset, r.preview_length, sticker_bytes))) {
      return bad("preview outside the sticker region");
    }
  }
  return true;
}

}  // namespace

// [SECTION] Catalogue records and tables

std::optional<EmojiCatalog> read_emoji_tables(const EmojiTables& tables, std::string* error) {
  if (!ends_with_line_feed(tables.catalog)) {
    // The count of finished lines plus one is the number of the line that was cut off.
    fail(error, fault("emoji_catalog.tsv", count_lines(tables.catalog) + 1, "cut short"));
    return std::nullopt;
  }
  if (!ends_with_line_feed(tables.names)) {
    fail(error, fault("emoji_names.tsv", count_lines(tables.names) + 1, "cut short"));
    return std::nullopt;
  }
  const std::size_t lines = count_lines(tables.catalog);
  if (lines == 0) {
    fail(error, "emoji_catalog.tsv: empty");
    return std::nullopt;
  }
  EmojiCatalog c;
  c.records.reserve(lines);
  // Room for a key and an alias per record, which avoids rehashing while the table is read.
  c.by_key.reserve(lines * 2);
  std::array<bool, kEmojiCategories> seen{};

  Lines catalog_lines(tables.catalog);
  Lines name_lines(tables.names);
  std::string_view line, names_line;
  // Both tables advance together, so line n of the names belongs to line n of the catalogue. Names
  // left over at the end are ignored.
  for (std::size_t n = 1; catalog_lines.next(line); ++n) {
    if (!name_lines.next(names_line)) {
      fail(error, fault("emoji_names.tsv", n, "fewer names lines than catalogue lines"));
      return std::nullopt;
    }
    EmojiRecord r;
    std::string_view alias;
    if (!read_record(line, n, tables.sticker_bytes, r, alias, error)) return std::nullopt;
    const auto tab = names_line.find('\t');
    if (tab == std::string_view::npos) {
      fail(error, fault("emoji_names.tsv", n, "no TAB between name and keywords"));
      return std::nullopt;
    }
    r.name = names_line.substr(0, tab);
    r.keywords = names_line.substr(tab + 1);

    // Categories come in order, each one unbroken run.
    if (c.records.empty() || r.category != c.records.back().category) {
      // Categories may be skipped but never go back, which is what lets a single start index per
      // category describe its whole range.
      if (seen[r.category] || (!c.records.empty() && r.category < c.records.back().category)) {
        fail(error, fault("emoji_catalog.tsv", n, "categories out of order"));
        return std::nullopt;
      }
      seen[r.category] = true;
      c.category_start[r.category] = c.records.size();
    }
    const std::size_t index = c.records.size();
    // The index is taken before the record is appended, so it is the place the record will get.
    // Keys and aliases share one map: an alias equal to any earlier key, even its own record's, is
    // refused.
    if (!add_key(c, r.key, index) || (!alias.empty() && !add_key(c, alias, index))) {
      fail(error, fault("emoji_catalog.tsv", n, "key or alias repeated or not valid UTF-8"));
      return std::nullopt;
    }
    c.records.push_back(r);
  }
  // A category without records starts where the next one does.
  for (std::size_t k = kEmojiCategories; k-- > 0;) {
    if (!seen[k])
      c.category_start[k] = k + 1 < kEmojiCategories ? c.category_start[k + 1] : c.records.size();
  }

  Lines set_lines(tables.sets);
  std::size_t titles = 0;
  // The count is tested before next(), so no title past the 27th is read.
  for (std::string_view title; titles < kEmojiCategories && set_lines.next(title); ++titles) {
    c.set_titles[titles] = title;
  }
  if (titles < kEmojiCategories || !ends_with_line_feed(tables.sets)) {
    fail(error, fault("emoji_sets.tsv", titles + 1, "fewer than 27 set titles"));
    return std::nullopt;
  }
  return c;
}

// The span refers to the catalogue's own records and is valid only while that catalogue lives
// unchanged.
std::span<const EmojiRecord> category_records(const EmojiCatalog& catalog, std::size_t category) {
  if (category >= kEmojiCategories) return {};
  const std::size_t begin = catalog.category_start[category];
  const std::size_t end = category + 1 < kEmojiCategories ? catalog.category_start[category + 1]
                                                          : catalog.records.size();
  if (begin >= end || end > catalog.records.size()) return {};
  return std::span(catalog.records).subspan(begin, end - begin);
}

std::optional<std::size_t> catalog_record_index(const EmojiCatalog& catalog, std::string_view key) {
  const auto it = catalog.by_key.find(key);
  if (it == catalog.by_key.end()) return std::nullopt;
  return it->second;
}

const EmojiRecord* catalog_lookup(const EmojiCatalog& catalog, std::string_view key) {
  const auto index = catalog_record_index(catalog, key);
  return index ? &catalog.records[*index] : nullptr;
}

std::optional<std::size_t> catalog_index_of(const EmojiCatalog& catalog, std::string_view key) {
  const auto index = catalog_record_index(catalog, key);
  if (!index) return std::nullopt;
  const std::uint64_t category = catalog.records[*index].category;
  // Categories 11 to 23 are the sticker packs; their keys are found by catalog_lookup but refused
  // here.
  if (category >= 11 && category <= 23) return std::nullopt;
  return index;
}

// [SECTION] The process-wide catalogue and lookups

EmojiTables embedded_emoji_tables() {
  // The values follow the field order of EmojiTables. Only the size of the sticker region is
  // needed, since reading checks slices without touching the pictures.
  return {as_text(lumeko_emoji_catalog_bytes()), as_text(lumeko_emoji_names_bytes()),
          as_text(lumeko_emoji_sets_bytes()), lumeko_stickers_bytes().size()};
}

std::span<const std::uint8_t> embedded_sticker_region() {
  return lumeko_stickers_bytes();
}
std::span<const std::uint8_t> embedded_emoji_atlas_png() {
  return lumeko_emoji_atlas_bytes();
}

const EmojiCatalog& emoji_catalog() {
  // A function-local static is the one-time guard: concurrent first callers wait.
  static const EmojiCatalog catalog = [] {
    std::string error;
    auto built = read_emoji_tables(embedded_emoji_tables(), &error);
    if (!built) {
      std::fprintf(stderr, "lumeko: the built-in emoji catalogue is damaged: %s\n", error.c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return catalog;
}

const EmojiRecord* catalog_lookup(std::string_view key) {
  return catalog_lookup(emoji_catalog(), key);
}

std::optional<std::size_t> catalog_index_of(std::string_view key) {
  return catalog_index_of(emoji_catalog(), key);
}

// [SECTION] Inline emoji: cutting a text into plain runs and catalogue keys

namespace {

// Latin and Cyrillic letters and the space never start a key.
bool starts_no_key(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0x400 && c <= 0x52F) ||
         c == U' ';
}

bool is_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
  });
}

}  // namespace

std::size_t emoji_key_at(const EmojiCatalog& catalog, std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto d = decode_utf8(text, pos);
  if (!d || starts_no_key(d->scalar)) return 0;
  const auto it = catalog.longest_key.find(d->scalar);
  if (it == catalog.longest_key.end()) return 0;
  // Capped by the bytes left, so that no candidate runs past the end of the text.
  const auto longest =
      static_cast<std::size_t>(std::min<std::uint64_t>(it->second, text.size() - pos));
  // Goes from long to short, so a key that extends another wins over the shorter one. Lengths that
  // would split a character are passed over without a lookup.
  for (std::size_t n = longest; n > 0; --n) {
    if (is_boundary(text, pos + n) && catalog.by_key.contains(text.substr(pos, n))) return n;
  }
  return 0;
}

// Bytes from `plain` to `p` are text seen but not yet emitted. If the four-byte 😀 is a key, "hi😀!"
// gives "hi" when `p` reaches 2, then the emoji, sets both to 6, and leaves "!" for the final
// push. The segments view `text`, which must outlive them.
std::vector<EmojiSegment> find_emoji_segments(const EmojiCatalog& catalog, std::string_view text) {
  std::vector<EmojiSegment> out;
  std::size_t plain = 0;  // start of the pending plain run
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t match = emoji_key_at(catalog, text, p);
    if (match == 0) {
      // A malformed byte is plain text of its own.
      const auto d = decode_utf8(text, p);
      // Stepping over a whole character keeps matching from starting in its middle; the step of 1
      // guarantees progress on malformed bytes.
      p += d ? d->length : 1;
      continue;
    }
    if (p > plain) out.push_back({text.substr(plain, p - plain), false});
    out.push_back({text.substr(p, match), true});
    p += match;
    plain = p;
  }
  if (plain < text.size()) out.push_back({text.substr(plain), false});
  return out;
}

bool is_emoji_only(std::span<const EmojiSegment> segments) {
  // Blank runs count towards the five: three emoji with spaces between them are five segments and
  // pass, four are seven and do not.
  if (segments.empty() || segments.size() > 5) return false;
  bool any = false;
  for (const EmojiSegment& s : segments) {
    if (s.emoji)
      any = true;
    else if (!is_blank(s.text))
      return false;
  }
  return any;
}

float inline_emoji_side(std::span<const EmojiSegment> segments, float font_size, bool large) {
  if (large && is_emoji_only(segments)) return kLargeEmojiSide;
  return kInlineEmojiScale * font_size;
}

float emoji_placeholder_font_size(float side, float width_at_20) {
  // Assumes width grows in proportion to font size: side 25.6 and width 26 give 28.6 * 20 / 26 =
  // 22. The floor of 10 prevents division by zero for a key with no width, and the clamp bounds
  // the result.
  return std::clamp((side + 3.0f) * 20.0f / std::max(width_at_20, 10.0f), 2.0f, 64.0f);
}

// [SECTION] Pack sheets: frame geometry and animation timing

SheetLayout sheet_layout(std::uint64_t frames) {
  // Zero frames count as one, so neither dimension is ever 0 and sheet_frame_uv can divide by
  // them. Five frames give 5 x 1, and 46 give 7 x 7 with the last row partly filled.
  frames = std::max<std::uint64_t>(frames, 1);
  return {std::min(frames, kSheetColumns),
          frames / kSheetColumns + (frames % kSheetColumns != 0 ? 1 : 0)};
}

// `frame` must be below `frames`, and both sizes must be above zero. For 10 frames the grid is 7 x
// 2, and frame 8 lies in column 1, row 1.
UvRect sheet_frame_uv(std::uint64_t frames, std::uint64_t frame, float width, float height) {
  const SheetLayout layout = sheet_layout(frames);
  const auto columns = static_cast<float>(layout.columns);
  const auto rows = static_cast<float>(layout.rows);
  const auto column = static_cast<float>(frame % kSheetColumns);
  const auto row = static_cast<float>(frame / kSheetColumns);
  return {column / columns + 0.5f / width, row / rows + 0.5f / height,
          (column + 1) / columns - 0.5f / width, (row + 1) / rows - 0.5f / height};
}

UvRect atlas_uv(const EmojiRecord& record, float width, float height) {
  // The added 1 skips the border pixel: cells are 34 pixels apart and pictures 32 wide, so column
  // 2 spans pixels 69 to 101. Only for standard emoji, as a pack item's `a` and `b` are not cells.
  const float left = static_cast<float>(record.a * kAtlasPitch + 1) / width;
  const float top = static_cast<float>(record.b * kAtlasPitch + 1) / height;
  return {left, top, left + static_cast<float>(kAtlasEmojiSide) / width,
          top + static_cast<float>(kAtlasEmojiSide) / height};
}

StickerFrame sticker_frame_at(std::uint64_t frames, double seconds, bool animate) {
  // A still picture shows frame 0 and leaves `redraw_after` empty, so no redraw is requested.
  if (frames < 2 || !animate) return {};
  const double ticks = kStickerFps * std::max(seconds, 0.0);
  const double whole = std::floor(ticks);
  StickerFrame out;
  // The remainder is taken before the conversion, so the value is below `frames` and fits the
  // integer however long the clock has run. With 10 frames at 1.5 seconds, 22.5 ticks give frame
  // 2.
  out.frame = static_cast<std::uint64_t>(std::fmod(whole, static_cast<double>(frames)));
  const double frac = ticks - std::trunc(ticks);
  // The rest of the current tick in seconds: half a tick left is 0.5 / 15, about 0.033. The lower
  // limit avoids near-zero waits just before a frame change.
  out.redraw_after =
      static_cast<float>(std::max((1.0 - frac) / kStickerFps, double{kMinRedrawSeconds}));
  return out;
}

}  // namespace lumeko
