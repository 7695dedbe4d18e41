/*
 * Checks the settings document as a whole: the exact text of the defaults, which inputs are
 * refused, and that what write_settings produces can be read by read_settings with the same
 * values. Nested records such as the theme, games, card and audio are reached only through the
 * document here. Refusal covers the entire document, so a single bad nested value makes
 * read_settings fail.
 */
#include <gtest/gtest.h>
#include <lumeko_source_paths.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "records/json.h"
#include "records/settings.h"

namespace lumeko {
namespace {

// Binary mode keeps line endings as stored, which a byte comparison needs. A file that cannot be
// opened yields an empty string, so the caller must check for that.
std::string golden(const char* name) {
  std::ifstream in(std::string(LUMEKO_SOURCE_DIR) + "/tests/unit/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsDocument, DefaultIsWrittenByteForByte) {
  const std::string expected = golden("default_settings.json");
  ASSERT_FALSE(expected.empty());
  // Any change to a default, the key order or the spacing shows up here and needs the data file
  // changed with it.
  EXPECT_EQ(write_settings(default_settings()), expected);
  auto back = read_settings(expected);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, default_settings());
}

TEST(SettingsDocument, ReadingRules) {
  struct Case {
    std::string text;
    bool reads;
  };
  std::string fourteen = "[";
  for (int i = 0; i < 14; ++i)
    fourteen += i ? ",null" : "null";
  fourteen += "]";
  // sidebar_width may be null, last_version may not. Numbers must fit a float: -5e30 does, 1e39 is
  // above its maximum of about 3.4e38. White space may follow the document, but a second value,
  // stray text or a leading byte order mark is refused. A fault deep inside games or theme counts
  // like one at the top.
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {R"({"last_version":null})", false},
      {R"({"theme":5})", false},
      {R"({"bookmarks":[],"bookmarks":[]})", false},
      {fourteen, false},
      {R"({} {})", false},
      {R"({} x)", false},
      {"{}\r\n\t ", true},
      {R"({"sidebar_width":null})", true},
      {R"({"sidebar_width":-5e30})", true},
      {R"({"sidebar_width":1e39})", false},
      {R"({"levels":{"ann":"loud"}})", false},
      {R"({"folders":{"g:1":5}})", false},
      {R"({"games":{"rules":[{"game":{"title":"x","extra":1},"exe":""}]}})", false},
      {R"({"bookmarks":[{"room":"r"}]})", false},
      {R"({"theme":{"font":1e39}})", false},
      {"\xEF\xBB\xBF{}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_settings(c.text).ok(), c.reads) << c.text;

  // An unknown key is accepted and then forgotten: it does not survive the next write.
  auto extra = read_settings(R"({"tour_seen":true,"future":{"a":[1,{"b":2}]}})");
  ASSERT_TRUE(extra);
  Settings expected;
  expected.tour_seen = true;
  EXPECT_EQ(*extra, expected);
  EXPECT_EQ(write_settings(*extra).find("future"), std::string::npos);

  // marked acts as a set: the repeated "g:2" collapses and the output is sorted. Levels are
  // floats, so 150 comes back as 150.0.
  auto marked = read_settings(R"({"marked":["g:2","g:1","g:2"],"levels":{"ann":150}})");
  ASSERT_TRUE(marked);
  const std::string text = write_settings(*marked);
  EXPECT_NE(text.find(R"("marked":["g:1","g:2"])"), std::string::npos);
  EXPECT_NE(text.find(R"("levels":{"ann":150.0})"), std::string::npos);

  // A partial nested record takes its own defaults for the rest, so one theme key leaves accent
  // and games untouched.
  auto font = read_settings(R"({"theme":{"font":14}})");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->theme.font, 14.0f);
  EXPECT_EQ(font->theme.accent, Theme{}.accent);
  EXPECT_EQ(font->games, default_games());

  // The array form goes by position and may be short: the second element is hidden_posts, and the
  // card after it keeps its default.
  auto three = read_settings(R"([[],["m1"],["g:1"]])");
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->hidden_posts, (std::set<std::string>{"m1"}));
  EXPECT_EQ(three->card, default_card());
}

// A document the program wrote must always read back: otherwise the next start
// would replace bookmarks, folders and theme by the defaults.
TEST(SettingsDocument, EveryRecordRoundTripsAndNonFiniteValuesNeverStopIt) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each value tests an exact round trip: the largest 64-bit unsigned number, quotes, a line feed,
  // a control character, room names with colons, and 0.1f, whose written digits must lead back to
  // the same float.
  Settings s;
  s.bookmarks.push_back({"g:1", 18446744073709551615u, "m1", "ann", "текст \"с\" \\ \n", {}});
  s.bookmarks.push_back({"d:a:b", 0, "m2", "bob", "😀", FileInfo{"f", "файл.txt", 42}});
  s.hidden_posts = {"m3", "m1"};
  s.marked = {"g:1"};
  s.last_version = "1.0.4";
  s.tour_seen = true;
  s.sidebar_width = 312.5f;
  s.silent = {"d:a:b", "g:9"};
  s.folders = {{"g:1", "Игры"}, {"d:a:b", "Работа"}};
  s.games.enabled = false;
  s.games.hud.x = 65535;
  s.games.rules = {{{"Своя игра", "aWNvbg=="}, ""}};
  s.card.display = "Аня";
  s.card.color = {0, 255, 1};
  s.theme.room_walls["g:1"] = wallpaper_from_string("scene:tide");
  s.theme.wall_color = Rgb{1, 2, 3};
  s.theme.palettes[2] = Palette{Rgb{1, 1, 1}, Rgb{2, 2, 2}, Rgb{3, 3, 3}};
  s.theme.fox_offset = {-12.25f, 0.1f};
  s.audio.input = "USB \x01 Mic";
  s.audio.gate = -120;
  s.levels = {{"ann", 150}, {"bob", 0.1f}};

  auto same = read_settings(write_settings(s));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, s);

  // Values no JSON number can hold: each falls back to what its absence means.
  Settings odd = s;
  odd.sidebar_width = nan;
  // An entry with no writable value is dropped, so the levels read back equal those of s, without
  // carl.
  odd.levels["carl"] = inf;
  odd.theme.font = inf;
  odd.theme.particle_alpha = nan;
  odd.theme.fox_offset = {nan, -inf};
  odd.audio.mic = -inf;
  // Neither byte is valid UTF-8. Each becomes U+FFFD, three bytes long, so the nine bytes read
  // back as thirteen.
  odd.card.bio = std::string("\xFF\xFE broken", 9);
  const std::string text = write_settings(odd);
  auto back = read_settings(text);
  ASSERT_TRUE(back) << back.error() << "\n" << text;
  EXPECT_FALSE(back->sidebar_width);
  EXPECT_EQ(back->levels, s.levels);
  EXPECT_EQ(back->theme.font, Theme{}.font);
  EXPECT_EQ(back->theme.particle_alpha, Theme{}.particle_alpha);
  // Falls back to zero, the default, and not to the -12.25 and 0.1 that s held before.
  EXPECT_EQ(back->theme.fox_offset, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(back->audio.mic, Sound{}.mic);
  EXPECT_EQ(back->bookmarks, s.bookmarks);
  EXPECT_EQ(back->folders, s.folders);
  EXPECT_EQ(back->card.bio, "\xEF\xBF\xBD\xEF\xBF\xBD broken");
  // Written twice, the text is stable.
  EXPECT_EQ(write_settings(*back), write_settings(*read_settings(write_settings(*back))));
}

}  // namespace
}  // namespace lumeko
