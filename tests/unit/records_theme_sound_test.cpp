/*
 * Checks the theme and sound records on their own: default text, accepted kinds of values, the
 * array form and values JSON cannot hold. Both records fill missing keys from their defaults and
 * refuse wrong kinds, but leave numeric ranges largely unchecked. The write tests matter most,
 * since a record whose own text cannot be read back would be lost. The default texts are compared
 * exactly, so key order and number format are part of what is tested.
 */
#include <gtest/gtest.h>

#include <limits>

#include "records/json.h"
#include "records/sound.h"
#include "records/theme.h"

namespace lumeko {
namespace {

// The exact output for Theme{}. Floats keep a decimal part even when whole, integers such as
// particle_shape do not, and unset colors and palettes are written as null.
constexpr const char* kDefaultThemeText =
    R"({"accent":[116,173,255],"bg":[17,23,36],"sidebar":[12,17,27],"wallpaper":"",)"
    R"("compact":false,"bubble_opacity":96.0,"landscape":true,"wall_color":null,)"
    R"("intensity":25.0,"font":16.0,"animation":true,"gif":true,"adult_stickers":false,)"
    R"("sharp_previews":true,"particles":false,"particle_count":32.0,"particle_speed":32.0,)"
    R"("particle_alpha":40.0,"particle_shape":0,"sound":true,"mascot":true,"fox_size":100.0,)"
    R"("fox_energy":58.0,"fox_offset":[0.0,0.0],"palettes":[null,null,null]})";

TEST(ThemeRecord, EmptyObjectIsTheDefaultWrittenWith25Keys) {
  auto t = read_theme("{}");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, Theme{});
  EXPECT_EQ(write_theme(*t), kDefaultThemeText);
  // Counted through a plain parse, apart from the text comparison. room_walls is the one key left
  // out while it is empty.
  auto v = nlohmann::json::parse(write_theme(*t));
  EXPECT_EQ(v.size(), 25u);
  EXPECT_FALSE(v.contains("room_walls"));
  // The array form with nothing in it, and a partial record, take the defaults too.
  EXPECT_EQ(*read_theme("[]"), Theme{});
  auto partial = read_theme(R"({"particles":true,"particle_shape":2})");
  ASSERT_TRUE(partial);
  Theme expected;
  expected.particles = true;
  expected.particle_shape = 2;
  EXPECT_EQ(*partial, expected);
}

TEST(ThemeRecord, BackgroundValuesDropAnimatedPictures) {
  struct Case {
    std::string given, kept;
  };
  // Only the exact lowercase prefix "gif:" at the very start empties the value. "gif" without a
  // colon, capitals or a leading space leave it as given.
  const Case cases[] = {
      {"gif:R0lGOD", ""},
      {"gif:", ""},
      {"gif", "gif"},
      {"GIF:abc", "GIF:abc"},
      {"scene:orbit", "scene:orbit"},
      {"", ""},
      {" gif:x", " gif:x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wallpaper_from_string(c.given).text(), c.kept) << c.given;
    // The same filter must apply when the value arrives inside a theme, not only in a direct call.
    nlohmann::json doc = {{"wallpaper", c.given}};
    auto t = theme_from_value(doc);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->wallpaper.text(), c.kept);
  }
  // A dropped picture leaves its room in the map with an empty wallpaper, so both entries remain
  // and the empty one is written as "".
  auto walls = read_theme(R"({"room_walls":{"d:a:b":"gif:xyz","g:1":"scene:snow"}})");
  ASSERT_TRUE(walls) << walls.error();
  ASSERT_EQ(walls->room_walls.size(), 2u);
  EXPECT_TRUE(walls->room_walls.at("d:a:b").empty());
  const std::string text = write_theme(*walls);
  EXPECT_NE(text.find(R"("wallpaper":"","room_walls":{"d:a:b":"","g:1":"scene:snow"},"compact")"),
            std::string::npos)
      << text;
  EXPECT_FALSE(read_theme(R"({"wallpaper":null})"));
  EXPECT_FALSE(read_theme(R"({"room_walls":{"g:1":1}})"));
}

TEST(ThemeRecord, KindsAndShapesOfValues) {
  struct Case {
    const char* text;
    bool reads;
  };
  // Fixed arrays need their exact length: three palettes, three colors in each, two offsets, three
  // color values from 0 to 255. An integer is accepted for a float, but 0 is not accepted for a
  // flag. particle_shape must be a non-negative integer and has no upper check at 7. Repeating a
  // known key is refused, while an unknown one is skipped.
  const Case cases[] = {
      {R"({"palettes":[null,null]})", false},
      {R"({"palettes":[null,null,null,null]})", false},
      {R"({"palettes":[null,[[1,2,3],[4,5,6],[7,8,9]],null]})", true},
      {R"({"palettes":[null,[[1,2,3],[4,5,6]],null]})", false},
      {R"({"fox_offset":[1]})", false},
      {R"({"fox_offset":[1,2.5]})", true},
      {R"({"fox_offset":[1,2,3]})", false},
      {R"({"accent":[256,0,0]})", false},
      {R"({"accent":[-1,0,0]})", false},
      {R"({"accent":[1,2]})", false},
      {R"({"accent":[1,2,3,4]})", false},
      {R"({"accent":[1.5,2,3]})", false},
      {R"({"particle_shape":-1})", false},
      {R"({"particle_shape":1.5})", false},
      {R"({"particle_shape":7})", true},
      {R"({"font":14})", true},
      {R"({"font":"14"})", false},
      {R"({"font":1e39})", false},
      {R"({"wall_color":null})", true},
      {R"({"wall_color":[1,2,3]})", true},
      {R"({"compact":0})", false},
      {R"({"font":1,"font":2})", false},
      {R"({"unknown":{"deep":[1,{"x":null}]}})", true},
  };
  for (const auto& c : cases) {
    auto t = read_theme(c.text);
    EXPECT_EQ(t.ok(), c.reads) << c.text << ": " << t.error();
  }
  auto p = read_theme(R"({"palettes":[null,[[1,2,3],[4,5,6],[7,8,9]],null],"font":14})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->palettes[0]);
  // Fatal because the next line dereferences this optional; the first palette was null and stays
  // unset.
  ASSERT_TRUE(p->palettes[1]);
  EXPECT_EQ((*p->palettes[1])[2], (Rgb{7, 8, 9}));
  const std::string text = write_theme(*p);
  EXPECT_NE(text.find(R"("palettes":[null,[[1,2,3],[4,5,6],[7,8,9]],null])"), std::string::npos);
  EXPECT_NE(text.find(R"("font":14.0)"), std::string::npos);
}

TEST(ThemeRecord, ArrayFormTakesValuesInKeyOrder) {
  // Positions follow key order and include room_walls, even though writing omits it when empty.
  // The {} is therefore needed for true to land in compact, the sixth field. Everything after it,
  // such as font, keeps its default.
  auto t = read_theme(R"([[1,2,3],[4,5,6],[7,8,9],"scene:dawn",{},true])");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->accent, (Rgb{1, 2, 3}));
  EXPECT_EQ(t->sidebar, (Rgb{7, 8, 9}));
  EXPECT_EQ(t->wallpaper.text(), "scene:dawn");
  EXPECT_TRUE(t->compact);
  EXPECT_EQ(t->font, 16.0f);
  std::string long_array = "[";
  // Twenty-seven entries are one more than the 25 default keys plus room_walls.
  for (int i = 0; i < 27; ++i)
    long_array += i ? ",null" : "null";
  EXPECT_FALSE(read_theme(long_array + "]"));
}

// No value in memory may produce a text that this program cannot read back:
// the settings document would then be replaced by the defaults as a whole.
TEST(ThemeRecord, NonFiniteValuesAreNeverWrittenAsNull) {
  Theme t;
  t.font = std::numeric_limits<float>::infinity();
  t.intensity = std::numeric_limits<float>::quiet_NaN();
  t.fox_offset = {-std::numeric_limits<float>::infinity(), 3};
  // The color and all palettes are set because null is a valid text for them when unset. With
  // these filled, any "null" found in the output would have to come from another value, such as a
  // non-finite float.
  t.wall_color = Rgb{1, 2, 3};
  t.palettes = {Palette{}, Palette{}, Palette{}};
  t.room_walls["g:1"] = wallpaper_from_string("scene:city");
  // Invalid UTF-8 and a control character must not make the text unreadable either.
  t.wallpaper = wallpaper_from_string(std::string("\xFF\x01 bad", 6));
  const std::string text = write_theme(t);
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  auto back = read_theme(text);
  ASSERT_TRUE(back) << back.error() << "\n" << text;
  EXPECT_EQ(back->font, Theme{}.font);
  EXPECT_EQ(back->intensity, Theme{}.intensity);
  // The fallback works per element: the infinite first offset becomes 0, while the finite 3 is
  // kept.
  EXPECT_EQ(back->fox_offset[0], 0.0f);
  EXPECT_EQ(back->fox_offset[1], 3.0f);
  EXPECT_EQ(back->wall_color, t.wall_color);
  EXPECT_EQ(back->room_walls, t.room_walls);
}

// The exact output for the default sound. The key "auto" is held in the member auto_gain, and
// prior_input does not appear.
constexpr const char* kDefaultSoundText =
    R"({"input":"","denoise":false,"limiter":true,"release":240.0,"feedback":true,)"
    R"("alerts":true,"calls":true,"ring_level":80.0,"ringtone":0,"output":"","mic":100.0,)"
    R"("voice":100.0,"effects":75.0,"gate":-58.0,"auto":false,"highpass":true,"ptt":false,)"
    R"("legacy_voice":false,"ptt_key":"F8"})";

TEST(SoundRecord, DefaultsAndTheNeverWrittenPriorInput) {
  auto s = read_sound("{}");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, default_sound());
  EXPECT_EQ(write_sound(*s), kDefaultSoundText);

  // prior_input is accepted on reading but never written, so its value is gone after the next
  // save.
  auto prior = read_sound(R"({"input":"Krisp Microphone","prior_input":"USB Mic"})");
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->prior_input, "USB Mic");
  EXPECT_EQ(write_sound(*prior).find("prior_input"), std::string::npos);

  // Although it is not written, prior_input still holds the second position of the array form.
  // Removing it would shift every later field.
  auto two = read_sound(R"(["a","b"])");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->input, "a");
  EXPECT_EQ(two->prior_input, "b");
  EXPECT_EQ(two->ptt_key, "F8");
  EXPECT_EQ(two->gate, -58.0f);
}

TEST(SoundRecord, KindsAreCheckedRangesAreNot) {
  struct Case {
    const char* text;
    bool reads;
  };
  // Only the kind is checked: a gate of -120, a mic level of 1000 and the key "Q" all read, so
  // code that uses them must apply its own limits. ringtone must be a non-negative integer, and
  // -1e39 fails because it does not fit a float.
  const Case cases[] = {
      {R"({"ringtone":3})", true},  {R"({"ringtone":-1})", false}, {R"({"ringtone":0.5})", false},
      {R"({"gate":-120})", true},   {R"({"mic":1000})", true},     {R"({"ptt_key":"Q"})", true},
      {R"({"auto":true})", true},   {R"({"auto":"yes"})", false},  {R"({"input":null})", false},
      {R"({"gate":-1e39})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_sound(c.text).ok(), c.reads) << c.text;
  auto s = read_sound(R"({"gate":-120,"mic":1000,"ptt_key":"Q","auto":true})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->gate, -120.0f);
  EXPECT_TRUE(s->auto_gain);
  const std::string text = write_sound(*s);
  EXPECT_NE(text.find(R"("mic":1000.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("ptt_key":"Q")"), std::string::npos);
  // Twenty-one entries exceed the 19 written keys plus prior_input.
  std::string many = "[";
  for (int i = 0; i < 21; ++i)
    many += i ? ",\"x\"" : "\"x\"";
  EXPECT_FALSE(read_sound(many + "]"));
}

TEST(SoundRecord, NonFiniteLevelsFallBackToTheirDefaults) {
  // Each bad level returns to its own default, -58 for gate and 100 for voice, and not to zero.
  Sound s;
  s.gate = -std::numeric_limits<float>::infinity();
  s.voice = std::numeric_limits<float>::quiet_NaN();
  auto back = read_sound(write_sound(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->gate, -58.0f);
  EXPECT_EQ(back->voice, 100.0f);
}

}  // namespace
}  // namespace lumeko
