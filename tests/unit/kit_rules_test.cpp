// Rules of the kit that need no window: name colours, initial letters, game
// and presence colours, and the brand fox's picture and tint.
#include <gtest/gtest.h>

#include <set>

#include "kit/avatar.h"
#include "kit/fox.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Only these two colours differ from the defaults; the tests use a plain Theme{} as the dark
// counterpart.
Theme light_theme() {
  Theme t;
  t.bg = {0xF4, 0xF6, 0xFA};
  t.sidebar = {255, 255, 255};
  return t;
}

class KitRules : public ::testing::Test {
 protected:
  // The UI colours are global, so they are reset after each test, even a failed one; otherwise a
  // theme set here would leak into the next test.
  void TearDown() override { set_ui_colors(nullptr); }
};

// Bytes are taken as unsigned: a signed-char hash would give "иван" index 1.
TEST_F(KitRules, PaletteIndexFromUnsignedBytes) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"a", 1}, {"anna", 0}, {"ivan", 4}, {"", 0}, {"иван", 5}, {"Анна", 0}, {"😀", 1},
  };
  for (auto [name, index] : cases)
    EXPECT_EQ(name_palette_index(name), index) << name;
  // Ties an index to a real colour, so reordering the palette is noticed even though the indices
  // stay the same.
  EXPECT_EQ(avatar_palette[name_palette_index("ivan")], rgb(0xEB, 0x98, 0x5B));
  // A long name wraps the 64-bit hash without trouble.
  EXPECT_LT(name_palette_index(std::string(5000, '\xff')), 6u);
}

TEST_F(KitRules, InitialLetters) {
  // Upper-casing may lengthen the letter ("ß" gives "SS"), and a character without case, such as a
  // digit or an emoji, is kept whole. An empty name and a byte that is not valid UTF-8 both fall
  // back to "?".
  const std::pair<const char*, const char*> cases[] = {
      {"anna", "A"}, {"ßtrasse", "SS"}, {"ёжик", "Ё"},  {"", "?"},
      {"1abc", "1"}, {"😀x", "😀"},       {"ǆemal", "Ǆ"}, {"\xff", "?"},
  };
  for (auto [name, letter] : cases)
    EXPECT_EQ(initial_letter(name), letter) << name;
}

TEST_F(KitRules, GameAndPresenceColours) {
  // Titles match case-sensitively: "fortnite" gets the same default colour as an empty title.
  const std::pair<const char*, Color> games[] = {
      {"Dota 2", rgb(0xB5, 0x36, 0x43)},           {"VALORANT", rgb(0xB5, 0x36, 0x43)},
      {"Counter-Strike 2", rgb(0xC6, 0x75, 0x19)}, {"Fortnite", rgb(0x46, 0x63, 0xE0)},
      {"fortnite", rgb(0x35, 0x5C, 0x98)},         {"", rgb(0x35, 0x5C, 0x98)},
  };
  for (auto [title, c] : games)
    EXPECT_EQ(game_color(title), c) << title;
  // The expected danger and success colours are read after each theme is set, while the yellow
  // must be the same under both. An empty status counts as online.
  for (const Theme& t : {Theme{}, light_theme()}) {
    set_ui_colors(t);
    EXPECT_EQ(presence_color("Отошёл"), rgb(0xFF, 0xD7, 0x00));
    EXPECT_EQ(presence_color("Не беспокоить"), danger_color());
    EXPECT_EQ(presence_color(""), success_color());
    EXPECT_EQ(presence_color("В сети"), success_color());
  }
}

TEST_F(KitRules, UserColourByTheme) {
  struct Case {
    bool light;
    Rgb card;
    Color shown;
  };
  // Only a white card on the light theme is replaced, by a grey that stays visible there; other
  // colours pass through unchanged.
  const Case cases[] = {
      {true, {255, 255, 255}, rgb(0xA5, 0xA9, 0xB1)},
      {false, {255, 255, 255}, rgb(255, 255, 255)},
      {true, {20, 40, 90}, rgb(20, 40, 90)},
      {false, {20, 40, 90}, rgb(20, 40, 90)},
  };
  for (const auto& c : cases) {
    set_ui_colors(c.light ? light_theme() : Theme{});
    Card card;
    card.color = c.card;
    EXPECT_EQ(user_color(card), c.shown) << c.light;
  }
  std::map<std::string, Card> cards{{"анна", Card{}}};
  set_ui_colors(nullptr);
  EXPECT_EQ(user_color_by_name(cards, "анна", kBlack), rgb(99, 163, 255));
  // Names are looked up case-sensitively, and a miss returns the caller's fallback colour.
  EXPECT_EQ(user_color_by_name(cards, "Анна", kBlack), kBlack);
  EXPECT_EQ(user_color_by_name(std::map<std::string, Card>{}, "x", kWhite), kWhite);
}

TEST_F(KitRules, FoxMaskHasShapeAndTheWholeShadingRamp) {
  const Image mask = brand_fox_mask();
  ASSERT_EQ(mask.width, 128);
  ASSERT_EQ(mask.height, 128);
  ASSERT_EQ(mask.rgba.size(), 65536u);
  int opaque = 0, clear = 0, dark = 0, middle = 0, light = 0;
  for (std::size_t i = 0; i < mask.rgba.size(); i += 4) {
    const int g = mask.rgba[i + 1], a = mask.rgba[i + 3];
    if (a == 0) ++clear;
    // Half-transparent edge pixels count as neither opaque nor clear, so the shades below come
    // from solid pixels only.
    if (a != 255) continue;
    ++opaque;
    EXPECT_EQ(mask.rgba[i], g);  // a grey ramp
    // The limits 25 and 215 are the ends of the ramp that the tint test below relies on.
    dark += g <= 25;
    middle += g > 100 && g < 180;
    light += g >= 215;
  }
  EXPECT_GT(opaque, 4000);
  EXPECT_GT(clear, 4000);
  EXPECT_GT(dark, 100);
  EXPECT_GT(middle, 1000);
  EXPECT_GT(light, 500);
}

TEST_F(KitRules, FoxTintFollowsTheGreenChannel) {
  const Color accent = rgb(0x74, 0xAD, 0xFF), dark_bg = rgb(0x11, 0x17, 0x24),
              light_bg = rgb(0xF4, 0xF6, 0xFA);
  for (Color bg : {dark_bg, light_bg}) {
    // The ramp has three stops: shadow up to green 25, the plain accent at 141 and highlight from
    // 215 on.
    const Color shadow = mix(accent, bg, 0.44f);
    const Color highlight = mix(accent, luminance(bg) > 0.5f ? kBlack : kWhite, 0.38f);
    const Image mask = brand_fox_mask();
    const Image tinted = tint_brand_fox(accent, bg);
    std::set<int> seen;
    for (std::size_t i = 0; i < mask.rgba.size(); i += 4) {
      const int g = mask.rgba[i + 1];
      const Color got{tinted.rgba[i], tinted.rgba[i + 1], tinted.rgba[i + 2], 255};
      EXPECT_EQ(tinted.rgba[i + 3], mask.rgba[i + 3]);
      Color want;
      if (g <= 25) {
        want = shadow;
      } else if (g == 140) {
        // One step short of the accent: 25 to 141 spans 116 steps, and 140 is step 115.
        want = mix(shadow, accent, 115 / 116.0f);
      } else if (g == 141) {
        want = accent;
      } else if (g >= 215) {
        want = highlight;
      } else {
        // Other greens are compared by alpha alone, which was checked above.
        continue;
      }
      // Each end of the ramp is recorded under one value, so the check after the loop can tell
      // that both were really met in the picture.
      seen.insert(g <= 25 ? 0 : g >= 215 ? 215 : g);
      ASSERT_EQ(got, want) << "green " << g;
    }
    EXPECT_TRUE(seen.count(0) && seen.count(215)) << "the picture has both ends of the ramp";
    // Light backgrounds send highlights toward black, dark ones toward white.
    const int hl = highlight.r + highlight.g + highlight.b, ac = accent.r + accent.g + accent.b;
    EXPECT_EQ(hl < ac, bg == light_bg);
  }
}

}  // namespace
}  // namespace lumeko
