/*
 * Pins the JSON forms of the activity, options, games, bookmark and release records. Tables pair a
 * text with a fragment of the expected error, where an empty fragment means the text must read.
 * Records may come as an object or as an array in key order, and the writers produce the object
 * form. The records differ in strictness: activity and release refuse unlisted keys, while options
 * and bookmarks skip them.
 */
#include <gtest/gtest.h>

#include "records/bookmark.h"
#include "records/games.h"
#include "records/json.h"
#include "records/release.h"

namespace lumeko {
namespace {

// Looks for a fragment so that rows can leave out the position at the end of a message. An empty
// fragment would match any text, which is why the loops handle the empty case on its own.
bool has(const std::string& error, std::string_view part) {
  return error.find(part) != std::string::npos;
}

TEST(ActivityRecord, FormsKeysAndErrors) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
  };
  // The array form may stop early where the remaining keys have defaults: one element is enough
  // because icon defaults to empty, but an empty array lacks the title. A null does not count as
  // absent, so it fails even for icon.
  const Case cases[] = {
      {R"(["Fortnite"])", ""},
      {R"({"title":"Fortnite"})", ""},
      {R"([])", "invalid length 0, expected struct Activity with 2 elements at line 1 column 2"},
      {R"({"title":"x","extra":1})", "unknown field `extra`, expected `title` or `icon`"},
      {R"({"icon":""})", "missing field `title`"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"title":"x","icon":null})", "expected a string"},
      {R"({"title":"x","title":"y"})", "duplicate field `title`"},
      {R"(["a","b","c"])", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto a = read_activity(c.text);
    if (*c.error == 0) {
      ASSERT_TRUE(a) << c.text << ": " << a.error();
      EXPECT_EQ(*a, (Activity{"Fortnite", ""}));
    } else {
      EXPECT_TRUE(has(a.error(), c.error)) << c.text << ": " << a.error();
    }
  }
  // From a parsed value the extra element is "too long", not trailing text.
  auto v = json::parse(R"(["a","b","c"])");
  EXPECT_TRUE(has(activity_from_value(*v).error(), "invalid length 3"));
  // A bare number is neither of the two forms, so the error names the record itself.
  EXPECT_TRUE(has(activity_from_value(nlohmann::json(5)).error(), "expected struct Activity"));
}

TEST(ActivityRecord, RequestValueHasIconBeforeTitle) {
  // The value is an nlohmann object, which keeps its keys sorted, so icon precedes title. The
  // direct writer below uses the record's own order instead, so the two texts differ for the same
  // activity.
  const nlohmann::json request = {{"t", "activity"},
                                  {"game", activity_record_value({"Dota 2", "img"})}};
  EXPECT_EQ(json::write(request), R"({"game":{"icon":"img","title":"Dota 2"},"t":"activity"})");
  std::string out;
  write_activity(out, {"Dota 2", "img"});
  EXPECT_EQ(out, R"({"title":"Dota 2","icon":"img"})");
}

TEST(OptionsRecord, WidthsAreTheOnlyRange) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Only the integer width limits a value: x accepts 5000 and 65535 but not 70000, which needs
  // more than 16 bits. A number written with a fraction is refused even when it is whole, as 50.0
  // is.
  const Case cases[] = {
      {R"({"x":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"opacity":50.0})", "invalid type: floating point `50.0`, expected u8"},
      {R"({"opacity":null})", "invalid type: null, expected u8"},
      {R"({"opacity":true})", "expected u8"},
      {R"({"scale":256})", "expected u8"},
      {R"({"x":5000})", ""},
      {R"({"x":65535,"y":0})", ""},
      {R"({"extra":[1,2]})", ""},
  };
  for (const auto& c : cases) {
    auto o = read_options(c.text);
    if (*c.error == 0)
      EXPECT_TRUE(o) << c.text << ": " << o.error();
    else
      EXPECT_TRUE(has(o.error(), c.error)) << c.text << ": " << o.error();
  }
  // Only x is given, so the written text also pins the defaults of the other six keys and their
  // order.
  auto o = read_options(R"({"x":5000})");
  std::string out;
  write_options(out, *o);
  EXPECT_EQ(out, R"({"opacity":88,"scale":95,"x":5000,"y":55,"speakers":false,"icons":false,)"
                 R"("follow":true})");
  // A single element fills opacity, the first key, and the rest keep their defaults.
  auto short_form = read_options("[40]");
  ASSERT_TRUE(short_form);
  Options expected;
  expected.opacity = 40;
  EXPECT_EQ(*short_form, expected);
  EXPECT_EQ(*read_options("{}"), Options{});
}

TEST(GamesRecord, DefaultsAndRules) {
  // Rules missing from the text mean the built-in list of nine, whose order is pinned at the
  // front, at index 6 and at the back.
  auto g = read_games("{}");
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(g->enabled);
  EXPECT_FALSE(g->streamer);
  EXPECT_FALSE(g->overlay);
  EXPECT_EQ(g->hud, Options{});
  ASSERT_EQ(g->rules.size(), 9u);
  EXPECT_EQ(g->rules.front(), (Rule{{"Fortnite", ""}, "FortniteClient-Win64-Shipping.exe"}));
  EXPECT_EQ(g->rules[6], (Rule{{"League of Legends", ""}, "League of Legends.exe"}));
  EXPECT_EQ(g->rules.back(), (Rule{{"Minecraft", ""}, "Minecraft.Windows.exe"}));

  // An explicit empty list is kept as empty and does not bring the built-in rules back, so a user
  // can remove them all.
  EXPECT_TRUE(read_games(R"({"rules":[]})")->rules.empty());
  // The array ends before the rules element, which therefore counts as absent and falls back to
  // the built-in list.
  auto three = read_games("[false,true,true]");
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->enabled);
  EXPECT_EQ(three->rules, builtin_rules());
  // The activity's refusal of unlisted keys also holds when it is nested, and one bad rule fails
  // the whole games record.
  EXPECT_FALSE(read_games(R"({"rules":[{"game":{"title":"x","extra":1},"exe":"x.exe"}]})"));
  auto rule = read_rule("{}");
  EXPECT_TRUE(has(rule.error(), "missing field `game`")) << rule.error();
  EXPECT_TRUE(has(read_rule(R"({"game":["x"]})").error(), "missing field `exe`"));
  EXPECT_TRUE(has(read_rule(R"([["x"]])").error(), "expected struct Rule with 2 elements"));
  // An empty exe reads without error, so code that uses rules cannot rely on the name being
  // filled. The game inside may use the array form too.
  auto own = read_rule(R"([["Игра","ic"],""])");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->game.title, "Игра");
}

TEST(BookmarkRecord, RequiredKeysAndTheOptionalFile) {
  auto plain = read_bookmark(R"({"room":"g:1","channel":0,"mid":"m","author":"a","text":"t"})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->file);
  // A null file and an absent one give equal bookmarks, and the writer puts out null for both.
  auto with_null =
      read_bookmark(R"({"room":"g:1","channel":0,"mid":"m","author":"a","text":"t","file":null})");
  ASSERT_TRUE(with_null);
  EXPECT_EQ(*with_null, *plain);
  std::string out;
  write_bookmark(out, *plain);
  EXPECT_EQ(out, R"({"room":"g:1","channel":0,"mid":"m","author":"a","text":"t","file":null})");

  struct Case {
    const char* text;
    const char* error;
  };
  // The array form has no way to leave out the file, so five elements fail and a sixth, even null,
  // is needed. With both room and mid missing, the error names room, the earlier key.
  const Case cases[] = {
      {R"({"channel":0,"author":"a","text":"t"})", "missing field `room`"},
      {R"(["g:1",0,"m","a","t"])", "invalid length 5, expected struct Bookmark with 6 elements"},
      {R"(["g:1",0,"m","a","t",null])", ""},
      {R"(["g:1",0,"m","a","t",["f","n.txt",5]])", ""},
      {R"({"room":"g:1","channel":-1,"mid":"m","author":"a","text":"t"})", "expected u64"},
      {R"({"room":"g:1","channel":1.0,"mid":"m","author":"a","text":"t"})", "floating point"},
      {R"({"room":null,"channel":1,"mid":"m","author":"a","text":"t"})", "null, expected a string"},
      {R"({"room":"r","channel":1,"mid":"m","author":"a","text":"t","x":{"y":[]}})", ""},
      {R"({"room":"r","channel":1,"mid":"m","author":"a","text":"t","file":{"id":"f"}})",
       "missing field `name`"},
  };
  for (const auto& c : cases) {
    auto b = read_bookmark(c.text);
    if (*c.error == 0)
      EXPECT_TRUE(b) << c.text << ": " << b.error();
    else
      EXPECT_TRUE(has(b.error(), c.error)) << c.text << ": " << b.error();
  }
  // The largest 64-bit value must survive reading and writing digit for digit; a detour through
  // double would round it to 18446744073709551616.
  auto max = read_bookmark(
      R"({"room":"r","channel":18446744073709551615,"mid":"m","author":"a","text":"t"})");
  ASSERT_TRUE(max);
  std::string max_text;
  write_bookmark(max_text, *max);
  EXPECT_TRUE(has(max_text, R"("channel":18446744073709551615,)"));
}

TEST(ReleaseRecord, TheStrictestRecord) {
  const Release expected{"1.0.5", 123, "ab", "cd"};
  struct Case {
    const char* text;
    const char* error;
  };
  // Key order and a trailing newline do not matter, but size must be a plain integer: "123" in
  // quotes and 1e3 are both refused, as is 18446744073709551616, one above the 64-bit maximum.
  const Case cases[] = {
      {R"({"signature":"cd","sha256":"ab","size":123,"version":"1.0.5"})", ""},
      {R"(["1.0.5",123,"ab","cd"])", ""},
      {"{\"version\":\"1.0.5\",\"size\":123,\"sha256\":\"ab\",\"signature\":\"cd\"}\n", ""},
      {R"({"version":"1.0.5","size":123,"sha256":"ab","signature":"cd","x":0})",
       "unknown field `x`, expected one of `version`, `size`, `sha256`, `signature`"},
      {R"({"version":"1.0.5","size":"123","sha256":"ab","signature":"cd"})",
       "invalid type: string \"123\", expected u64"},
      {R"({"version":"1.0.5","size":-1,"sha256":"ab","signature":"cd"})", "expected u64"},
      {R"({"version":"1.0.5","size":1e3,"sha256":"ab","signature":"cd"})", "expected u64"},
      {R"({"version":"1.0.5","size":18446744073709551616,"sha256":"ab","signature":"cd"})",
       "expected u64"},
      {R"({"version":1,"size":1,"sha256":"ab","signature":"cd"})", "expected a string"},
      {R"({"version":"1.0.5","sha256":"ab"})", "missing field `size`"},
      {R"(["1.0.5",123,"ab"])", "invalid length 3, expected struct Release with 4 elements"},
      {R"({"version":"1.0.5","size":123,"sha256":"ab","signature":"cd"} {})",
       "trailing characters"},
      {"none", "syntax error"},
  };
  for (const auto& c : cases) {
    auto r = read_release(c.text);
    if (*c.error == 0) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, expected);
    } else {
      EXPECT_TRUE(has(r.error(), c.error)) << c.text << ": " << r.error();
    }
  }
  // The reader checks types, not content: a zero size and empty hash and signature still read, so
  // such checks belong to the caller.
  EXPECT_EQ(read_release(R"(["1",0,"",""])")->size, 0u);
}

}  // namespace
}  // namespace lumeko
