#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// The filters against the catalogue as shipped: a blank search shows the
// group (152 items of "Природа", monkey face first, mushroom last); a search
// is trimmed and lower-cased and matches keys, English labels, Russian names
// and keywords of the current set only, across its groups.
TEST(EmojiPicker, SearchAndGroupFilters) {
  const EmojiCatalog& catalog = emoji_catalog();
  PickerState s;
  s.current_group = 2;
  s.search = "  \t ";
  picker_refresh_results(s, catalog);
  ASSERT_EQ(s.results.size(), 152u);
  EXPECT_EQ(s.results.front()->key, "🐵");
  EXPECT_EQ(s.results.back()->key, "🍄");
  EXPECT_EQ(s.results_search, std::optional<std::string>(""));

  struct Case {
    std::uint64_t set;
    std::string search;
    std::size_t count;
    std::vector<std::string_view> first_labels;  // in catalogue order
  };
  const Case cases[] = {
      {0, " ПАНДА\t", 1, {"panda_face"}},  // the Russian name, typed in capitals
      {0, "Panda", 1, {"panda_face"}},     // the English label
      {0, "🐼", 1, {"panda_face"}},         // the key itself
      {3, "панд", 1, {"🐼"}},               // a pack item by its name
      {3, "panda", 0, {}},                 // pack items carry no English label
      {0, "кот", 20, {"smiley_cat", "smile_cat", "joy_cat"}},  // also "Кот-д’Ивуар"
      {11, "zzzqqq", 0, {}},
  };
  for (const Case& c : cases) {
    PickerState q;
    picker_choose_set(q, c.set);
    q.current_group = 5;  // search ignores the group
    q.search = c.search;
    picker_refresh_results(q, catalog);
    EXPECT_EQ(q.results.size(), c.count) << c.set << " " << c.search;
    for (std::size_t i = 0; i < c.first_labels.size() && i < q.results.size(); ++i)
      EXPECT_EQ(q.results[i]->label, c.first_labels[i]) << c.search;
    for (const EmojiRecord* r : q.results)
      EXPECT_EQ(r->category, c.set) << "search never leaves the set";
  }

  // A pack with an empty search shows all of it; an unchanged filter keeps
  // the results as they are.
  picker_choose_set(s, 11);
  picker_refresh_results(s, catalog);
  EXPECT_EQ(s.results.size(), 54u);
  const auto* first = s.results.data();
  picker_refresh_results(s, catalog);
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
