#include <gtest/gtest.h>

#include "kit/emoji_picker.h"

namespace lumeko {
namespace {

TEST(EmojiPicker, TabsByViewAndAdultSwitch) {
  EXPECT_EQ(picker_tabs(true, false).size(), 12u);
  EXPECT_EQ(picker_tabs(true, true).size(), 13u);
  EXPECT_EQ(picker_tabs(false, false).size(), 14u);
  EXPECT_EQ(picker_tabs(false, true), picker_tabs(false, false));
  const auto stickers = picker_tabs(true, false);
  EXPECT_EQ(stickers.front(), 11u);
  EXPECT_EQ(stickers.back(), 23u);
  EXPECT_EQ(std::count(stickers.begin(), stickers.end(), 19u), 0);
  const auto emoji = picker_tabs(false, false);
  EXPECT_EQ(emoji[10], 10u);
  EXPECT_EQ(emoji[11], 24u);

  PickerState s;
  s.current_set = 19;
  s.last_sticker_pack = 19;
  s.search = "кот";
  picker_apply_limits(s, false);
  EXPECT_EQ(s.current_set, 11u);
  EXPECT_EQ(s.last_sticker_pack, 11u);
  EXPECT_TRUE(s.search.empty());
  s.current_set = 19;
  picker_apply_limits(s, true);
  EXPECT_EQ(s.current_set, 19u);
}

TEST(EmojiPicker, ViewSwitchesRememberTheLastSets) {
  PickerState s;
  picker_switch_view(s, true);
  EXPECT_EQ(s.current_set, 11u);  // the first visit
  picker_choose_set(s, 15);
  picker_switch_view(s, false);
  EXPECT_EQ(s.current_set, 0u);
  picker_choose_set(s, 3);
  s.search = "x";
  picker_switch_view(s, true);
  EXPECT_EQ(s.current_set, 15u);
  EXPECT_TRUE(s.search.empty());
  picker_switch_view(s, false);
  EXPECT_EQ(s.current_set, 3u);
  // Emoji only: a current sticker pack gives way to the last emoji set.
  for (const bool status : {true, false}) {
    PickerState m = s;
    picker_choose_set(m, 15);
    m.status_mode = status;
    if (!status) m.reaction_target = std::pair<std::string, std::string>{"room", "m1"};
    picker_apply_limits(m, true);
    EXPECT_EQ(m.current_set, 3u);
  }
}

TEST(EmojiPicker, SearchAndGroupFilters) {
  const EmojiCatalog& catalog = emoji_catalog();
  PickerState s;
  s.current_group = 2;
  s.search = "  \t ";
  picker_refresh_results(s, catalog);
  ASSERT_FALSE(s.results.empty());
  for (const EmojiRecord* r : s.results) {
    EXPECT_EQ(r->category, 0u);
    EXPECT_EQ(r->group, 2u);
  }
  EXPECT_EQ(s.results_search, std::optional<std::string>(""));
  // A Russian word of some emoji's name, typed in capitals.
  const EmojiRecord& sample = category_records(catalog, 0)[40];
  std::string word(sample.name.substr(0, sample.name.find(' ')));
  const std::string q = normalise_search(word);
  s.search = " " + word + " ";
  picker_refresh_results(s, catalog);
  ASSERT_FALSE(s.results.empty());
  for (const EmojiRecord* r : s.results)
    EXPECT_EQ(r->category, 0u);
  std::size_t expected = 0;
  for (const EmojiRecord& r : category_records(catalog, 0)) {
    const std::string name = normalise_search(r.name);
    if (r.key.find(q) != std::string_view::npos || r.label.find(q) != std::string_view::npos ||
        name.find(q) != std::string::npos || r.keywords.find(q) != std::string_view::npos)
      ++expected;
  }
  EXPECT_EQ(s.results.size(), expected);
  // A pack without that word: nothing, search never leaves the set.
  picker_choose_set(s, 11);
  s.search = "zzzqqq";
  picker_refresh_results(s, catalog);
  EXPECT_TRUE(s.results.empty());
  s.search.clear();
  picker_refresh_results(s, catalog);
  EXPECT_EQ(s.results.size(), category_records(catalog, 11).size());
  const auto* first = s.results.data();
  picker_refresh_results(s, catalog);  // unchanged filter: kept
  EXPECT_EQ(s.results.data(), first);
}

TEST(EmojiPicker, GridArithmetic) {
  struct Case {
    float width, height;
    bool stickers;
    int columns;
    int rows;
    float row_height;
  };
  const Case cases[] = {
      {300, 400, false, 6, 8, 404.0f / 8 - 4},
      {300, 400, true, 3, 4, 97},
      {1000, 200, false, 10, 4, 47},
      {1000, 200, true, 10, 2, 98},
      {100, 10, false, 3, 1, 32},
      {476, 300, true, 5, 3, 304.0f / 3 - 4},
  };
  for (const auto& c : cases) {
    const PickerGrid g = picker_grid(c.width, c.height, c.stickers);
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_FLOAT_EQ(g.column_width, (c.width - 16) / static_cast<float>(c.columns));
    EXPECT_EQ(g.rows_fit, c.rows) << c.width << " " << c.height;
    EXPECT_FLOAT_EQ(g.row_height, c.row_height) << c.width << " " << c.height;
  }
}

TEST(EmojiPicker, TwoThousandCharacterRule) {
  std::string text;
  for (int i = 0; i < 1999; ++i)
    text += "ж";
  const std::string one = "😀";                         // one character
  const std::string two = "\xE2\x9D\xA4\xEF\xB8\x8F";  // ❤️: two characters
  EXPECT_TRUE(insert_key(text, 1999, 1999, one));
  EXPECT_FALSE(insert_key(text, 1999, 1999, two));
  const auto replaced = insert_key(text, 10, 11, two);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->substr(20, two.size()), two);
  EXPECT_EQ(*insert_key("аб", 1, 1, one), "а😀б");
  EXPECT_EQ(*insert_key("аб", 7, 9, one), "аб😀");  // clamped to the end
}

}  // namespace
}  // namespace lumeko
