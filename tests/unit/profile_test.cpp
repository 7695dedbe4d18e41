/*
 * Checks the limits on what users may put in a profile: names, wallpaper scenes and card fields,
 * plus the text form of durations. Each test walks a table of inputs through the function it
 * covers and streams the input or a label into the failure message, so a failing row can be told
 * apart. The card rows start from a default Card and change it through a small lambda. The string
 * limits are probed on both sides, with Cyrillic letters showing whether a limit counts letters or
 * bytes.
 */
#include <gtest/gtest.h>

#include "profile/preferences.h"
#include "profile/wallpaper.h"
#include "records/user_name.h"

namespace lumeko {
namespace {

TEST(UserName, CanonicalFormOrTheRule) {
  struct Case {
    std::string typed;
    std::string canonical;  // empty: refused
  };
  // Length is counted in letters after trimming and dropping one leading @, so "abc" passes with 3
  // while "@@ivan" keeps a second @ and is refused. Cyrillic is lower-cased like Latin, but other
  // scripts' letters such as Ł are outside the accepted set.
  const Case cases[] = {
      {"  @Ivan_Petrov ", "ivan_petrov"},
      {"@@ivan", ""},
      {"Ёжик", "ёжик"},
      {"ЖУК-99", "жук-99"},
      {"Łukasz", ""},
      {"ab", ""},
      {"abc", "abc"},
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(25, 'a'), ""},
      {"жжжжжжжжжжжжжжжжжжжжжжжж", "жжжжжжжжжжжжжжжжжжжжжжжж"},  // 24 letters, 48 bytes
      {"ж😀ж", ""},
      {"@", ""},
      {"", ""},
      {"\xE2\x80\x83"
       "ann\xE3\x80\x80",
       "ann"},  // em space and ideographic space
      {"an n", ""},
      {"ann\xFF", ""},
      {"\xD0\x81\xD0\x81\xD0\x81", "ёёё"},  // Ё upper case
      {"ſss", ""},                          // long s lower-cases to itself
  };
  for (const auto& c : cases) {
    auto r = validate_user_name(c.typed);
    if (c.canonical.empty()) {
      ASSERT_FALSE(r) << c.typed;
      // Every refusal gives this one message, whichever rule the name broke.
      EXPECT_EQ(r.error(), "От 3 до 24 букв, цифр, дефисов или подчёркиваний");
    } else {
      ASSERT_TRUE(r) << c.typed;
      EXPECT_EQ(*r, c.canonical);
    }
  }
}

TEST(Duration, MinutesAndSecondsRoundedUp) {
  // Any started second counts as a whole one: 9999 ms is 10 s, and 59001 ms becomes 60 s, which
  // carries into "1:00". The largest value guards against overflow, since adding 999 before
  // dividing by 1000 would wrap around to a tiny number.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0:00"},        {1, "0:01"},
      {59001, "1:00"},    {61000, "1:01"},
      {3600000, "60:00"}, {9999, "0:10"},
      {60000, "1:00"},    {18446744073709551615u, "307445734561825:52"},
  };
  for (auto [ms, text] : cases)
    EXPECT_EQ(format_duration_ms(ms), text) << ms;
}

TEST(Scenes, IdsAndValues) {
  // An empty optional means the text is not a scene. Matching is exact: letter case, a trailing
  // space or an extra letter all refuse it.
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"scene:alpine", 0},
      {"scene:orbit", 7},
      {"scene:blossom", 4},
      {"scene:Orbit", {}},
      {"scene:orbits", {}},
      {"scene:none", {}},
      {"", {}},
      {"scene:", {}},
      {"/9j/4AAQ", {}},
      {"scene:forest", {}},
      {"Scene:snow", {}},
      {"scene:snow ", {}},
  };
  for (auto [value, index] : cases) {
    EXPECT_EQ(parse_scene_id(value), index) << value;
    // Passing through the wallpaper type must not change the outcome, neither turning other text
    // into a scene nor losing a real one.
    EXPECT_EQ(parse_scene_id(wallpaper_from_string(value)), index) << value;
  }
  for (std::size_t i = 0; i < kSceneIds.size(); ++i)
    EXPECT_EQ(parse_scene_id(scene_value(i)), i);
  // Pins positions as well as names, so reordering kSceneIds breaks this test.
  EXPECT_EQ(scene_value(3).text(), "scene:city");
}

TEST(CardLimits, EveryLimitAtItsEdge) {
  struct Case {
    const char* what;
    Card card;
    bool valid;
  };
  const auto with = [](auto change) {
    Card c;
    change(c);
    return c;
  };
  // Takes 56 bytes for 28 letters, so the display rows prove that this limit counts letters.
  const std::string zh28 = [] {
    std::string s;
    for (int i = 0; i < 28; ++i)
      s += "ж";
    return s;
  }();
  // An avatar starting with "ani:8:" gets the larger limit of 104000, and the prefix counts
  // towards it, hence the subtraction of its 6 characters. Mood is limited in bytes: 21 Cyrillic
  // letters take 42 and exceed 40.
  const Case cases[] = {
      {"default", Card{}, true},
      {"display 28 Cyrillic", with([&](Card& c) { c.display = zh28; }), true},
      {"display 29", with([&](Card& c) { c.display = zh28 + "a"; }), false},
      {"bio 200", with([](Card& c) { c.bio = std::string(200, 'b'); }), true},
      {"bio 201", with([](Card& c) { c.bio = std::string(201, 'b'); }), false},
      {"status 64", with([](Card& c) { c.status = std::string(64, 's'); }), true},
      {"status 65", with([](Card& c) { c.status = std::string(65, 's'); }), false},
      {"display tab", with([](Card& c) { c.display = "a\tb"; }), false},
      {"status U+0085", with([](Card& c) { c.status = "a\xC2\x85"; }), false},
      {"status DEL", with([](Card& c) { c.status = "a\x7f"; }), false},
      {"bio line feed", with([](Card& c) { c.bio = "a\nb"; }), true},
      {"status U+00A0", with([](Card& c) { c.status = "a\xC2\xA0"; }), true},
      {"mood 40 bytes", with([](Card& c) { c.mood = std::string(40, 'm'); }), true},
      {"mood 41 bytes", with([](Card& c) { c.mood = std::string(41, 'm'); }), false},
      {"mood 21 Cyrillic", with([](Card& c) {
         c.mood.clear();
         for (int i = 0; i < 21; ++i)
           c.mood += "ж";
       }),
       false},
      {"avatar 6400", with([](Card& c) { c.avatar = std::string(6400, 'A'); }), true},
      {"avatar 6401", with([](Card& c) { c.avatar = std::string(6401, 'A'); }), false},
      {"animated 104000", with([](Card& c) { c.avatar = "ani:8:" + std::string(104000 - 6, 'A'); }),
       true},
      {"animated 104001", with([](Card& c) { c.avatar = "ani:8:" + std::string(104001 - 6, 'A'); }),
       false},
      {"cover 7000", with([](Card& c) { c.cover = std::string(7000, 'C'); }), true},
      {"cover 7001", with([](Card& c) { c.cover = std::string(7001, 'C'); }), false},
      {"every field at its limit, escapes included", with([](Card& c) {
         // A quote or backslash doubles when escaped, so these five values come to 103006 + 7000 +
         // 1200 + 128 + 56 = 111390 bytes, which leaves room for keys and mood below 116000.
         c.avatar = "ani:8:" + std::string(103000, 'A');
         c.cover = std::string(7000, 'C');
         c.bio = std::string(200, '\x01');  // each written as \u0001: 1200 bytes
         c.status = std::string(64, '"');
         c.display = std::string(28, '\\');
       }),
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_card(c.card), c.valid) << c.what;
  // The bound on the whole text is exclusive: 116000 itself no longer fits.
  EXPECT_TRUE(card_text_fits(std::string(115999, 'x')));
  EXPECT_FALSE(card_text_fits(std::string(116000, 'x')));
}

}  // namespace
}  // namespace lumeko
