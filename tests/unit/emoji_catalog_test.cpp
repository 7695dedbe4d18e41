// The catalogue as built from the generated tables, and the loader's checks on
// damaged copies of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emoji/emoji.h"
#include "records/text.h"

namespace lumeko {
namespace {

// Checks the emoji catalogue against the tables it is built from. Expected counts come from the
// raw catalogue text and are compared with the records of read_emoji_tables; order, labels,
// aliases, lookups and embedded pictures are checked on the shared emoji_catalog(). For the
// loader's checks, Copy holds an editable copy of the tables: a case alters it, passes tables()
// back to read_emoji_tables and looks for a fragment of the error text. Line numbers for most
// edits come from the intact catalogue, whose records keep the order of the lines. This helper
// encodes one code point as the string used for a key.
std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Each pack category owns a block of kPackKeyBlock code points, so category 1, index 0 is
// kFirstPackKey itself. The category must be at least 1: the subtraction is unsigned and would
// wrap for 0.
std::string pack_key(std::uint64_t category, std::uint64_t index) {
  return utf8(kFirstPackKey + static_cast<char32_t>((category - 1) * kPackKeyBlock + index));
}

// Counts taken from the table itself, never assumed.
std::vector<std::size_t> lines_per_category(std::string_view table) {
  std::vector<std::size_t> counts(kEmojiCategories, 0);
  std::size_t at = 0;
  // Relies on an LF closing each line, the last one included, because at moves to the position
  // behind it.
  while (at < table.size()) {
    const auto end = table.find('\n', at);
    const std::string_view line = table.substr(at, end - at);
    const auto t1 = line.find('\t');
    const auto t2 = line.find('\t', t1 + 1);
    const auto t3 = line.find('\t', t2 + 1);
    // The category is the third field, between the second and third TAB. In a line such as key,
    // TAB, TAB, 0, TAB the alias is empty and the slice is "0".
    const std::size_t c = std::stoul(std::string(line.substr(t2 + 1, t3 - t2 - 1)));
    // A category out of range is not counted, which keeps the write inside the vector; the sum
    // would then fall short of the number of records.
    if (c < kEmojiCategories) ++counts[c];
    at = end + 1;
  }
  return counts;
}

TEST(EmojiCatalog, EmbeddedTablesLoadWithEveryCategoryInPlace) {
  const EmojiTables tables = embedded_emoji_tables();
  std::string error;
  const auto built = read_emoji_tables(tables, &error);
  ASSERT_TRUE(built) << error;
  const EmojiCatalog& c = *built;
  const std::vector<std::size_t> counts = lines_per_category(tables.catalog);
  // One record per line is expected, and counting LFs gives that number without the loader's help.
  ASSERT_EQ(c.records.size(), static_cast<std::size_t>(
                                  std::count(tables.catalog.begin(), tables.catalog.end(), '\n')));
  std::size_t start = 0;
  for (std::size_t k = 0; k < kEmojiCategories; ++k) {
    SCOPED_TRACE(k);
    // Categories lie one after another, so each starts at the sum of the sizes before it: sizes 2,
    // 2 and 1 give the starts 0, 2 and 4.
    EXPECT_EQ(c.category_start[k], start);
    const auto records = category_records(c, k);
    EXPECT_EQ(records.size(), counts[k]);
    EXPECT_GT(records.size(), 0u);
    for (const EmojiRecord& r : records) {
      EXPECT_EQ(r.category, k);
    }
    start += counts[k];
  }
  EXPECT_EQ(start, c.records.size());
  EXPECT_EQ(c.set_titles[0], "Apple");
  for (const auto& title : c.set_titles) {
    EXPECT_FALSE(title.empty());
  }
}

TEST(EmojiCatalog, StandardEmojiKeepPickerGroupOrderAndSkinTonesFollowTheirBase) {
  const EmojiCatalog& c = emoji_catalog();
  const auto standard = category_records(c, 0);
  // Groups appear as one run each, in the order 0, 1, 9, 2, 3, 5, 4, 6, 7, 8.
  std::vector<std::uint64_t> runs;
  for (const EmojiRecord& r : standard) {
    // A group is noted only when it differs from the one before, so a group that came back later
    // would appear twice in runs and fail the comparison.
    if (runs.empty() || runs.back() != r.group) runs.push_back(r.group);
  }
  EXPECT_EQ(runs, (std::vector<std::uint64_t>{0, 1, 9, 2, 3, 5, 4, 6, 7, 8}));
  // Group 9 holds exactly the five skin-tone modifiers.
  std::vector<std::string_view> tones;
  for (const EmojiRecord& r : standard) {
    if (r.group == 9) tones.push_back(r.key);
  }
  EXPECT_EQ(tones, (std::vector<std::string_view>{"🏻", "🏼", "🏽", "🏾", "🏿"}));
  const auto wave = catalog_record_index(c, "👋");
  ASSERT_TRUE(wave);
  const char* toned[] = {"👋🏻", "👋🏼", "👋🏽", "👋🏾", "👋🏿"};
  for (std::size_t k = 0; k < 5; ++k) {
    // The toned forms must follow the plain wave directly and in the order of the modifiers, so
    // tone k sits at the base index + 1 + k.
    EXPECT_EQ(catalog_record_index(c, toned[k]), *wave + 1 + k);
  }
  // Every atlas cell is used once.
  std::vector<bool> used(kAtlasCells * kAtlasCells, false);
  for (const EmojiRecord& r : standard) {
    // The flags cover the square atlas with one number per cell, so two records that land on the
    // same cell are caught.
    const std::size_t cell = r.b * kAtlasCells + r.a;
    EXPECT_FALSE(used[cell]) << r.key;
    used[cell] = true;
  }
}

// Standard emoji carry their short English names as labels, the toned forms
// their base's with the tone; labels hold no capital letters or blanks.
TEST(EmojiCatalog, StandardEmojiLabelsAreShortNames) {
  const EmojiCatalog& c = emoji_catalog();
  // ☺️ and ☺ are both listed because the shorter form is found through an alias and must give the
  // label of the same record.
  const std::pair<const char*, const char*> cases[] = {
      {"😀", "grinning"},
      {"😃", "smiley"},
      {"☺️", "relaxed"},
      {"☺", "relaxed"},
      {"👍", "+1"},
      {"❤️", "heart"},
      {"🦊", "fox_face"},
      {"👋🏽", "wave_tone3"},
      {"👋🏿", "wave_tone5"},
      {"1️⃣", "one"},
  };
  for (const auto& [key, label] : cases) {
    const EmojiRecord* r = catalog_lookup(c, key);
    ASSERT_NE(r, nullptr) << key;
    EXPECT_EQ(r->label, label) << key;
  }
  for (const EmojiRecord& r : category_records(c, 0)) {
    EXPECT_FALSE(r.label.empty()) << r.key;
    EXPECT_EQ(r.label.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ \t"), std::string_view::npos)
        << r.label;
  }
}

TEST(EmojiCatalog, PackItemsAreAddressedByPositionAndTheirPicturesAreWebP) {
  const EmojiCatalog& c = emoji_catalog();
  const auto region = embedded_sticker_region();
  std::size_t previews = 0;
  for (std::uint64_t k = 1; k < kEmojiCategories; ++k) {
    const auto items = category_records(c, k);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const EmojiRecord& r = items[i];
      ASSERT_EQ(r.key, pack_key(k, i));
      ASSERT_GE(r.frames, 1u);
      ASSERT_LE(r.frames, kMaxSheetFrames);
      // The bounds must be asserted before the view below is made, which could otherwise reach
      // past the region.
      ASSERT_LE(r.a + r.b, region.size());
      const std::string_view file(reinterpret_cast<const char*>(region.data() + r.a), r.b);
      // A WebP file starts with RIFF and four bytes of size, so the second mark stands at offset
      // 8.
      ASSERT_EQ(file.substr(0, 4), "RIFF");
      ASSERT_EQ(file.substr(8, 4), "WEBP");
      if (r.has_preview) {
        ++previews;
        EXPECT_GE(k, 6u);
        EXPECT_EQ(r.preview_offset, r.a + r.b) << "a preview follows its item";
      }
      // Names of packs 6..26 are the pack's title and the item's number.
      if (k >= 6) {
        EXPECT_EQ(r.name, std::string(c.set_titles[k]) + " " + std::to_string(i + 1));
      }
      // The label is a standard emoji.
      const EmojiRecord* label = catalog_lookup(c, r.label);
      ASSERT_NE(label, nullptr) << r.label;
      EXPECT_EQ(label->category, 0u);
      // Packs 1 to 5 take the name of the emoji that is their label, where later packs use title
      // and number.
      if (k <= 5) {
        EXPECT_EQ(r.name, label->name);
      }
    }
  }
  // Without a single preview the checks in the branch above would never run and the test would
  // still pass.
  EXPECT_GT(previews, 0u);
}

TEST(EmojiCatalog, LookupsAliasesAndEmojiStatusRule) {
  const EmojiCatalog& c = emoji_catalog();
  const EmojiRecord* relaxed = catalog_lookup("☺️");
  ASSERT_NE(relaxed, nullptr);
  // Pointers are compared, so the alias must lead to the very same record and not to an equal one.
  EXPECT_EQ(catalog_lookup("☺"), relaxed) << "the form without U+FE0F is an alias";
  EXPECT_EQ(relaxed->key, "☺️");
  // The map is keyed by a key's first code point and gives a length in bytes: 1 + 3 + 3 for the
  // digit, U+FE0F and U+20E3.
  EXPECT_EQ(c.longest_key.at(U'1'), 7u) << "keycap 1️⃣: three code points, seven bytes";
  EXPECT_NE(catalog_lookup("1\u20E3"), nullptr) << "its four-byte alias";
  // Keys may begin with this digit, but alone it is not a key.
  EXPECT_EQ(catalog_lookup("1"), nullptr);
  EXPECT_EQ(catalog_lookup(""), nullptr);
  EXPECT_EQ(catalog_lookup("☺️ "), nullptr) << "byte for byte";

  const EmojiRecord* first_pack = catalog_lookup(utf8(0xF0000));
  ASSERT_NE(first_pack, nullptr);
  EXPECT_EQ(first_pack->category, 1u);
  EXPECT_EQ(first_pack, &category_records(c, 1).front());
  const EmojiRecord* adult = catalog_lookup(utf8(0xF2400));
  ASSERT_NE(adult, nullptr);
  EXPECT_EQ(adult->category, kAdultCategory);

  struct Case {
    std::string key;
    bool allowed;
  };
  // catalog_index_of is narrower than catalog_lookup. Packs 10 and 11, and 23 and 24, mark the
  // edges of the refused range. Packs 11 and 23 do have a first item, so no index there means not
  // allowed rather than not found.
  const Case cases[] = {
      {"😀", true},
      {pack_key(1, 0), true},
      {pack_key(10, 0), true},
      {pack_key(11, 0), false},
      {pack_key(19, 3), false},
      {pack_key(23, 0), false},
      {pack_key(24, 0), true},
      {pack_key(26, 0), true},
      {"no such key", false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.key);
    const auto index = catalog_index_of(t.key);
    EXPECT_EQ(index.has_value(), t.allowed);
    if (index) {
      EXPECT_EQ(&c.records[*index], catalog_lookup(t.key));
    }
  }
  // The last category must end exactly where the records end, or some would belong to no category
  // range.
  EXPECT_EQ(category_records(c, 26).data() + category_records(c, 26).size(),
            c.records.data() + c.records.size());
  // Packs 1..5 have only eight fields; packs 6..10 carry "0" previews.
  for (std::uint64_t k : {1u, 5u, 6u, 10u}) {
    for (const EmojiRecord& r : category_records(c, k)) {
      EXPECT_FALSE(r.has_preview) << k;
    }
  }
}

// [SECTION] Damaged copies of the tables

struct Copy {
  std::string catalog;
  std::string names;
  std::string sets;
  std::uint64_t sticker_bytes;

  // Takes the tables into strings of its own, so an edit cannot reach the embedded ones.
  Copy() {
    const EmojiTables t = embedded_emoji_tables();
    catalog = t.catalog;
    names = t.names;
    sets = t.sets;
    sticker_bytes = t.sticker_bytes;
  }
  EmojiTables tables() const { return {catalog, names, sets, sticker_bytes}; }

  // Byte range of catalogue line n (1-based), without its LF.
  std::pair<std::size_t, std::size_t> line(const std::string& table, std::size_t n) const {
    // Steps over n - 1 line ends, so n = 1 stays at 0. The table is a parameter because names
    // lines are looked up this way too.
    std::size_t at = 0;
    for (std::size_t k = 1; k < n; ++k)
      at = table.find('\n', at) + 1;
    return {at, table.find('\n', at)};
  }
  // Byte range of field `field` (0-based) of catalogue line n.
  std::pair<std::size_t, std::size_t> field_range(std::size_t n, std::size_t field) const {
    auto [begin, end] = line(catalog, n);
    std::size_t at = begin;
    for (std::size_t k = 0; k < field; ++k)
      at = catalog.find('\t', at) + 1;
    std::size_t stop = catalog.find('\t', at);
    // The last field of a line has no TAB behind it. The search then finds one in a later line, or
    // none at the end of the table, and either result is pulled back to the end of this line.
    if (stop == std::string::npos || stop > end) stop = end;
    return {at, stop};
  }
  void set_field(std::size_t n, std::size_t field, const std::string& value) {
    // The range is found anew on each call, so several fields of a line can be set in turn even
    // when a value changes its length.
    const auto [at, stop] = field_range(n, field);
    catalog.replace(at, stop - at, value);
  }
  std::string field(std::size_t n, std::size_t field) const {
    const auto [at, stop] = field_range(n, field);
    return catalog.substr(at, stop - at);
  }
};

// Line numbers of interesting records, found in the data.
std::size_t first_line_of(std::uint64_t category) {
  // Records count from 0 and lines from 1. The number fits a Copy as long as no lines were added
  // or removed ahead of it.
  return emoji_catalog().category_start[category] + 1;
}
std::size_t first_preview_line() {
  const auto& r = emoji_catalog().records;
  const auto it =
      std::find_if(r.begin(), r.end(), [](const EmojiRecord& x) { return x.has_preview; });
  // Relies on the catalogue having a preview; with none, this would be the line after the last.
  return static_cast<std::size_t>(it - r.begin()) + 1;
}

TEST(EmojiCatalog, DamagedTablesFailClearlyWithTheLineAndTheFault) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture; they work from the Copy and the
    // catalogue functions.
    void (*damage)(Copy&);
    const char* expected;
  };
  const Case cases[] = {
      {"catalogue cut inside a line", [](Copy& t) { t.catalog.resize(t.catalog.size() / 2); },
       "emoji_catalog.tsv line"},
      {"catalogue cut right after a TAB",
       [](Copy& t) { t.catalog.resize(t.catalog.find('\t', t.catalog.size() - 40) + 1); },
       "cut short"},
      {"names table cut at a line end",
       [](Copy& t) { t.names.resize(t.names.rfind('\n', t.names.size() - 2) + 1); },
       "fewer names lines"},
      {"names table cut inside a line", [](Copy& t) { t.names.resize(t.names.size() - 3); },
       "emoji_names.tsv"},
      {"names line without TAB",
       [](Copy& t) {
         auto [b, e] = t.line(t.names, 5);
         t.names.replace(t.names.find('\t', b), 1, " ");
       },
       "emoji_names.tsv line 5: no TAB"},
      {"sheet offset past the region",
       [](Copy& t) { t.set_field(first_line_of(11), 3, std::to_string(t.sticker_bytes)); },
       "sheet outside the sticker region"},
      {"sheet length running past the region",
       [](Copy& t) { t.set_field(first_line_of(2), 4, std::to_string(t.sticker_bytes)); },
       "sheet outside the sticker region"},
      {"offset plus length overflowing",
       [](Copy& t) {
         // 2^64 - 1 plus 2 wraps to 1, which a check of the plain sum against the region would
         // accept. Both values parse as 64-bit numbers, so the refusal has to come from the range
         // check.
         t.set_field(first_line_of(3), 3, "18446744073709551615");
         t.set_field(first_line_of(3), 4, "2");
       },
       "sheet outside"},
      {"empty sheet", [](Copy& t) { t.set_field(first_line_of(4), 4, "0"); }, "sheet outside"},
      {"preview past the region",
       [](Copy& t) { t.set_field(first_preview_line(), 9, std::to_string(t.sticker_bytes)); },
       "preview outside the sticker region"},
      {"region shorter than the tables say",
       [](Copy& t) {
         // One byte less than the end of the last record's data, which is its preview if it has
         // one, since that lies behind the sheet. The tables stay whole and only the stated size
         // shrinks.
         const auto& last = emoji_catalog().records.back();
         t.sticker_bytes =
             (last.has_preview ? last.preview_offset + last.preview_length : last.a + last.b) - 1;
       },
       "outside the sticker region"},
      {"number with a letter", [](Copy& t) { t.set_field(1, 3, "3x"); },
       "line 1: a number does not parse"},
      {"negative number", [](Copy& t) { t.set_field(2, 4, "-1"); },
       "line 2: a number does not parse"},
      {"empty number", [](Copy& t) { t.set_field(2, 5, ""); }, "does not parse"},
      {"number too large", [](Copy& t) { t.set_field(2, 6, "99999999999999999999"); },
       "does not parse"},
      {"category 27", [](Copy& t) { t.set_field(3, 2, "27"); }, "line 3: category above 26"},
      {"categories out of order",
       [](Copy& t) {
         // Puts category 1 on the second line of category 2. The key moves to the last place of
         // block 1 so that it fits its new category and the order is what gets reported.
         const std::size_t n = first_line_of(2) + 1;
         t.set_field(n, 2, "1");
         t.set_field(n, 0, pack_key(1, kPackKeyBlock - 1));
       },
       "categories out of order"},
      {"category run broken",
       [](Copy& t) {
         // The second line of category 1 claims category 2 and the next line falls back to 1. The
         // key is changed too, so that it fits the category claimed.
         const std::size_t n = first_line_of(1) + 1;
         t.set_field(n, 2, "2");
         t.set_field(n, 0, pack_key(2, 0));
       },
       "categories out of order"},
      {"repeated key", [](Copy& t) { t.set_field(2, 0, t.field(1, 0)); },
       "line 2: key or alias repeated"},
      {"alias equal to another key", [](Copy& t) { t.set_field(2, 1, t.field(1, 0)); },
       "key or alias repeated"},
      {"empty key", [](Copy& t) { t.set_field(7, 0, ""); }, "line 7: the key does not fit"},
      {"key not UTF-8", [](Copy& t) { t.set_field(7, 0, "\xF0\x9F\x98"); }, "the key does not fit"},
      {"key of eleven code points", [](Copy& t) { t.set_field(7, 0, "12345678901"); },
       "the key does not fit"},
      {"pack key outside its block",
       [](Copy& t) { t.set_field(first_line_of(5), 0, pack_key(6, 0)); }, "the key does not fit"},
      {"atlas cell outside the atlas", [](Copy& t) { t.set_field(1, 3, "62"); },
       "atlas cell outside"},
      {"picker group 10", [](Copy& t) { t.set_field(1, 6, "10"); }, "picker group above 9"},
      {"47 frames", [](Copy& t) { t.set_field(first_line_of(8), 5, "47"); },
       "frame count outside 1..46"},
      {"no frames", [](Copy& t) { t.set_field(first_line_of(8), 5, "0"); }, "frame count"},
      {"seven fields",
       [](Copy& t) {
         // Removes the last TAB and the field behind it, which leaves seven fields on the line.
         auto [b, e] = t.line(t.catalog, 9);
         t.catalog.erase(t.catalog.rfind('\t', e), e - t.catalog.rfind('\t', e));
       },
       "line 9: fewer than 8 fields"},
      {"set titles cut short", [](Copy& t) { t.sets.resize(t.sets.find('\n') + 1); },
       "emoji_sets.tsv"},
      {"empty catalogue", [](Copy& t) { t.catalog.clear(); }, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one damage from reaching the next.
    Copy copy;
    c.damage(copy);
    std::string error;
    EXPECT_FALSE(read_emoji_tables(copy.tables(), &error));
    // Looks for a fragment, so a case fixes the line number or table name only where its expected
    // text has one.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(EmojiCatalog, ToleratedVariationsOfTheFormat) {
  struct Case {
    const char* what;
    void (*change)(Copy&);
  };
  const Case cases[] = {
      {"CR before LF", [](Copy& t) { t.catalog.insert(t.catalog.find('\n'), "\r"); }},
      {"leading plus", [](Copy& t) { t.set_field(1, 3, "+" + t.field(1, 3)); }},
      {"text after a tenth TAB",
       [](Copy& t) {
         // e is the position of the LF, so the insertion adds fields at the end of a line that
         // already has its preview fields.
         auto [b, e] = t.line(t.catalog, first_preview_line());
         t.catalog.insert(e, "\textra\tfields");
       }},
      {"more names lines than catalogue lines", [](Copy& t) { t.names += "лишняя\tстрока\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copy copy;
    c.change(copy);
    std::string error;
    const auto built = read_emoji_tables(copy.tables(), &error);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(built->records.size(), emoji_catalog().records.size());
    EXPECT_EQ(built->records[0].a, emoji_catalog().records[0].a);
  }
}

TEST(EmojiCatalog, CategoriesWithoutRecordsGiveEmptyRangesAndLeaveNeighboursWhole) {
  // Categories 0, 1 and 3 only: 2 and 4..26 have no records.
  const std::string catalog =
      "😀\t\t0\t0\t0\t1\t0\tgrinning\n"
      "😃\t\t0\t1\t0\t1\t0\tsmiley\n" +
      pack_key(1, 0) + "\t\t1\t0\t10\t3\t0\t😀\n" + pack_key(1, 1) + "\t\t1\t10\t10\t1\t0\t😃\n" +
      pack_key(3, 0) + "\t\t3\t20\t10\t1\t0\t😀\n";
  // Five names lines for five catalogue lines, as fewer would be refused.
  const std::string names = "а\tб\nв\tг\nд\tе\nж\tз\nи\tк\n";
  std::string sets;
  for (std::size_t k = 0; k < kEmojiCategories; ++k)
    sets += "set " + std::to_string(k) + "\n";
  std::string error;
  // The last sheet starts at 20 and is 10 long, so a region of 30 bytes just holds it.
  const auto built = read_emoji_tables({catalog, names, sets, 30}, &error);
  ASSERT_TRUE(built) << error;
  // Entries after the fourth are zero, so categories 4 to 26 are expected to be empty.
  const std::size_t expected[kEmojiCategories] = {2, 2, 0, 1};
  for (std::size_t k = 0; k < kEmojiCategories; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(category_records(*built, k).size(), expected[k]);
    // An empty category still needs a start within the records and not above the next one, or the
    // ranges of its neighbours would be cut or overlap.
    EXPECT_LE(built->category_start[k], built->records.size());
    if (k + 1 < kEmojiCategories) {
      EXPECT_LE(built->category_start[k], built->category_start[k + 1]);
    }
  }
  EXPECT_EQ(category_records(*built, 3).front().key, pack_key(3, 0));
  // 27 is one past the last category and must give an empty range instead of an access outside the
  // table of starts.
  EXPECT_TRUE(category_records(*built, 27).empty());
}

}  // namespace
}  // namespace lumeko
