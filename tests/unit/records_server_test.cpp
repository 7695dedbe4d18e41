/*
 * Checks how card, post, file, member and privacy records are read from JSON, written back and
 * refused. Input takes one of two paths: the read_ functions take raw text, while the _from_value
 * functions take a tree that value_of has already parsed, so the same fault can be reported
 * differently on each. Tables pair an input with a fragment of its expected error, matched through
 * has; in the post and member tables an empty fragment means the input must read. The tests share
 * no state and need no order.
 */
#include <gtest/gtest.h>

#include "records/card.h"
#include "records/json.h"
#include "records/member.h"
#include "records/post.h"

namespace lumeko {
namespace {

// Matches a fragment, so the rest of a message may change freely. An empty part is found in every
// string, which is why tables that use "" for success branch before calling this.
bool has(const std::string& error, std::string_view part) {
  return error.find(part) != std::string::npos;
}

// A parse failure is recorded without ending the test, and null is returned; the caller then goes
// on with null and may report a second failure that only follows from the first.
nlohmann::json value_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << v.error();
  return v ? *v : nlohmann::json();
}

TEST(CardRecord, DefaultsFormsAndFaults) {
  // Every card field may be absent, in both the object and the array form.
  EXPECT_EQ(*read_card("{}"), default_card());
  EXPECT_EQ(*read_card("[]"), default_card());
  auto away = read_card(R"({"mood":"Отошёл"})");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->mood, "Отошёл");
  EXPECT_EQ(away->color, (Rgb{99, 163, 255}));
  // An unknown key is skipped together with its whole nested value, here an array holding an
  // object with a null.
  auto ann = read_card(R"({"display":"Ann","extra":{"a":[1,2,{"b":null}]}})");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->display, "Ann");
  // The array form fills fields by position and may stop early: the two strings become display and
  // bio, and mood keeps its default.
  auto pair = card_from_value(value_of(R"(["Ann","about"])"));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->bio, "about");
  EXPECT_EQ(pair->mood, "В сети");

  struct Case {
    const char* text;
    const char* error;
  };
  // Faults as the text path reports them. Surplus elements appear as trailing characters, whether
  // a fourth color value or an eighth card element; the value path checked after the loop names
  // the length instead.
  const Case cases[] = {
      {R"({"display":null})", "invalid type: null, expected a string"},
      {R"({"color":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"color":[1,2,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"color":[1,2,3,4]})", "trailing characters"},
      {R"({"color":[1,2,3.5]})", "floating point"},
      {R"(["","","","","","",[1,2,3],"x"])", "trailing characters"},
      {R"({"bio":"a","bio":"b"})", "duplicate field `bio`"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(has(read_card(c.text).error(), c.error)) << c.text;
  EXPECT_TRUE(has(card_from_value(value_of(R"(["","","","","","",[1,2,3],"x"])")).error(),
                  "invalid length 8, expected fewer elements in array"));
  EXPECT_TRUE(has(card_from_value(value_of(R"({"color":[1,2,3,4]})")).error(), "invalid length 4"));
  // The parsed tree holds one entry per key, so the repeated bio has already collapsed to the last
  // value, "b". Only the text path sees both and can refuse them.
  EXPECT_EQ(card_from_value(value_of(R"({"bio":"a","bio":"b"})"))->bio, "b");
  EXPECT_TRUE(has(card_from_value(nlohmann::json("x")).error(), "expected struct Card"));
}

TEST(CardRecord, EmojiStatusStaysInMemory) {
  Card c;
  // Set only in memory: neither writer below emits it, so the card read back has an empty status.
  c.emoji_status = "fox";
  std::string text;
  write_card(text, c);
  EXPECT_EQ(text, R"({"display":"","bio":"","status":"","mood":"В сети","avatar":"","cover":"",)"
                  R"("color":[99,163,255]})");
  // write_card uses its own fixed key order, but card_to_value builds an nlohmann object, which
  // sorts its keys. Both orders are pinned because the two texts are compared exactly.
  EXPECT_EQ(json::write(card_to_value(c)),
            R"({"avatar":"","bio":"","color":[99,163,255],"cover":"","display":"",)"
            R"("mood":"В сети","status":""})");
  EXPECT_TRUE(read_card(text)->emoji_status.empty());
  // Sorting applies to the outer object too, so "card" comes before "t" although it was added
  // second.
  const nlohmann::json request = {{"t", "card"}, {"card", card_to_value(c)}};
  EXPECT_TRUE(json::write(request).starts_with(R"({"card":{"avatar")"));
  EXPECT_TRUE(json::write(request).ends_with(R"(},"t":"card"})"));
}

TEST(PostRecord, ObjectForm) {
  auto p = post_from_value(value_of(R"({"name":"ann","ch":0,"text":"hi","time":17})"));
  ASSERT_TRUE(p) << p.error();
  // Fields not set here must equal Post's defaults, including ch, which the input gives as 0.
  Post expected;
  expected.name = "ann";
  expected.text = "hi";
  expected.time = 17;
  EXPECT_EQ(*p, expected);

  struct Case {
    const char* text;
    const char* error;  // empty: reads
  };
  // Absence and null differ by field: voice_ms accepts null, preview may be missing but not null.
  // seq is signed, so -5 reads, while 9223372036854775808 is one above the largest i64. The second
  // case lacks both name and text, and name is the one reported. Unknown keys such as room and
  // silent are ignored.
  const Case cases[] = {
      {R"({"name":"a","ch":0,"text":"t"})", "missing field `time`"},
      {R"({"ch":0,"time":1})", "missing field `name`"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"voice_ms":null})", ""},
      {R"({"name":"a","ch":0,"text":"t","time":1,"preview":null})",
       "invalid type: null, expected a string"},
      {R"({"name":"a","ch":-1,"text":"t","time":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"seq":-5})", ""},
      {R"({"name":"a","ch":0,"text":"t","time":1,"seq":1.5})", "floating point `1.5`"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"seq":9223372036854775808})", "expected i64"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"reactions":{"👍":["a",1]}})", "expected a string"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"reactions":[]})", "expected a map"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"sealed":1})", "expected a boolean"},
      {R"({"t":"chat","room":"g:1","silent":true,"name":"a","ch":0,"text":"t","time":1})", ""},
      {R"({"name":"a","ch":0,"text":"t","time":1,"reply":{"mid":"m","name":"b"}})",
       "missing field `text`"},
      {R"({"name":"a","ch":0,"text":"t","time":1,"file":{"id":"f","name":"n","size":25.5}})",
       "floating point `25.5`"},
  };
  for (const auto& c : cases) {
    auto r = post_from_value(value_of(c.text));
    if (*c.error == 0)
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    else
      EXPECT_TRUE(has(r.error(), c.error)) << c.text << ": " << r.error();
  }
  // Fills the optional fields. The reply comes in array form inside an object post, so the two
  // forms can be mixed between levels.
  auto full = post_from_value(value_of(
      R"({"name":"a","ch":2,"text":"t","time":-3,"seq":-5,"reply":["m","b","q"],"forward":"c",)"
      R"("voice_ms":400,"revision":2,"preview":"p","mid":"m1","reactions":{"👍":["b","a"]},)"
      R"("file":{"id":"f","name":"n","size":0}})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->seq, -5);
  EXPECT_EQ(full->reply, (Quote{"m", "b", "q"}));
  EXPECT_EQ(full->forward, "c");
  EXPECT_EQ(full->voice_ms, 400u);
  // The names keep their given order, "b" before "a"; they are not sorted. A missing key would
  // make at() throw and fail the test.
  EXPECT_EQ(full->reactions.at("👍"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(full->file, (FileInfo{"f", "n", 0}));
  // These two have no key in the input and stay unset after reading.
  EXPECT_FALSE(full->arrived_at);
  EXPECT_FALSE(full->row_cache);
}

TEST(PostRecord, ArrayFormNeedsAllFourteen) {
  // Positions are fixed: the second element is seq (3) and the twelfth is ch (1). Unlike a card, a
  // post array may not be cut short, so dropping the last element is refused with its length, 13.
  auto p =
      post_from_value(value_of(R"([false,3,null,null,null,0,"","m",{},null,"ann",1,"hi",99])"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->seq, 3);
  EXPECT_EQ(p->ch, 1u);
  auto short_one =
      post_from_value(value_of(R"([false,3,null,null,null,0,"","m",{},null,"ann",1,"hi"])"));
  EXPECT_TRUE(has(short_one.error(), "invalid length 13, expected struct Post with 14 elements"))
      << short_one.error();
  EXPECT_TRUE(has(post_from_value(nlohmann::json(1)).error(), "expected struct Post"));
  // The nested records follow the same rule in array form: two of three elements are refused, not
  // filled up with defaults.
  EXPECT_TRUE(has(quote_from_value(value_of(R"(["m","n"])")).error(),
                  "expected struct Quote with 3 elements"));
  EXPECT_TRUE(has(file_info_from_value(value_of(R"(["f","n"])")).error(),
                  "expected struct FileInfo with 3 elements"));
  // Even an empty array does not count as an empty map.
  EXPECT_TRUE(has(reactions_from_value(nlohmann::json::array()).error(), "expected a map"));
}

TEST(FileInfoRecord, WritesAndReadsBack) {
  // The first size is the largest 64-bit unsigned value, which would change if it passed through a
  // double. The names cover quotes, a line feed, a backslash and characters outside ASCII, so
  // escaping must reverse exactly.
  const FileInfo cases[] = {
      {"f1", "отчёт \"итог\"\n.pdf", 18446744073709551615u},
      {"", "", 0},
      {"x", "😀/\\", 25 * 1024 * 1024},
  };
  for (const auto& f : cases) {
    std::string text;
    write_file_info(text, f);
    auto back = read_file_info(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, f);
  }
  std::string text;
  write_file_info(text, {"a", "b", 5});
  EXPECT_EQ(text, R"({"id":"a","name":"b","size":5})");
}

TEST(MemberRecord, RequiredKeysInOrder) {
  struct Case {
    const char* text;
    const char* error;
  };
  // bundle is the one optional key: the first case omits it and reads, yet an explicit null is
  // refused. The array form has no such gap and needs all seven elements, with bundle first.
  const Case cases[] = {
      {R"({"id":1,"name":"ann","online":true,"host":false,"voice":false,"muted":false})", ""},
      {R"({"id":1,"name":"ann","online":true,"host":false,"voice":false})",
       "missing field `muted`"},
      {R"({"name":"ann","online":true,"host":false,"voice":false})", "missing field `id`"},
      {R"({"id":-1,"name":"ann","online":true,"host":false,"voice":false,"muted":false})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":1,"name":"ann","online":null,"host":false,"voice":false,"muted":false})",
       "invalid type: null, expected a boolean"},
      {R"({"id":1.5,"name":"ann","online":true,"host":false,"voice":false,"muted":false})",
       "floating point"},
      {R"(["",1,"ann",true,false,false])",
       "invalid length 6, expected struct Member with 7 elements"},
      {R"(["",1,"ann",true,false,false,false])", ""},
      {R"({"bundle":null,"id":1,"name":"ann","online":true,"host":false,"voice":false,"muted":false})",
       "expected a string"},
  };
  for (const auto& c : cases) {
    auto m = member_from_value(value_of(c.text));
    if (*c.error == 0) {
      // Must be fatal, since the lines below dereference m.
      ASSERT_TRUE(m) << c.text << ": " << m.error();
      EXPECT_EQ(m->bundle, "");
      EXPECT_EQ(m->name, "ann");
    } else {
      EXPECT_TRUE(has(m.error(), c.error)) << c.text << ": " << m.error();
    }
  }
  const char* one =
      R"({"id":1,"name":"ann","online":true,"host":false,"voice":false,"muted":false})";
  // One bad element refuses the whole list: a valid member followed by 5 gives an error, not a
  // list of one.
  EXPECT_TRUE(member_list_from_value(value_of(std::string("[") + one + ",5]")).error().size());
  EXPECT_EQ(member_list_from_value(value_of(std::string("[") + one + "]"))->size(), 1u);
  EXPECT_TRUE(member_list_from_value(nlohmann::json::array())->empty());
  EXPECT_TRUE(has(member_list_from_value(value_of(one)).error(), "expected a sequence"));
}

// Builds members with only name and voice set; the other fields keep Member's defaults.
std::vector<Member> named(std::initializer_list<std::pair<const char*, bool>> people) {
  std::vector<Member> list;
  for (auto [name, voice] : people) {
    Member m;
    m.name = name;
    m.voice = voice;
    list.push_back(m);
  }
  return list;
}

TEST(MemberRecord, Predicates) {
  struct Case {
    std::vector<Member> members;
    bool noncanonical;
  };
  // Capitals, a leading @, a leading space and a two-letter name each count as noncanonical. The
  // capital check goes beyond ASCII: "ёжик" passes and "Ёжик" does not. One such name anywhere in
  // the list is enough, and an empty list has none.
  const Case cases[] = {
      {named({{"Ann", false}}), true},
      {named({{"@ann", false}}), true},
      {named({{" ann", false}}), true},
      {named({{"an", false}}), true},
      {named({{"ann", false}}), false},
      {named({}), false},
      {named({{"ann", false}, {"ёжик", false}}), false},
      {named({{"ann", false}, {"Ёжик", false}}), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_noncanonical_member_name(c.members), c.noncanonical);

  const auto two = named({{"ann", true}, {"bob", false}});
  // Only ann is in voice, so from her side there is no other member, while bob sees one.
  EXPECT_FALSE(other_member_in_voice(two, "ann"));
  EXPECT_TRUE(other_member_in_voice(two, "bob"));
  EXPECT_TRUE(member_in_voice(two, "ann"));
  EXPECT_FALSE(member_in_voice(two, "bob"));
  EXPECT_TRUE(has_member_named(two, "bob"));
  // Names are compared exactly, including case.
  EXPECT_FALSE(has_member_named(two, "Bob"));
  EXPECT_FALSE(member_in_voice({}, "ann"));
}

TEST(PrivacyRecord, FlagsAndRequestValue) {
  for (const char* text : {"{}", "[]", R"({"other":1})"})
    EXPECT_EQ(*privacy_from_value(value_of(text)), Privacy{}) << text;
  auto reads = privacy_from_value(value_of(R"({"hide_reads":true})"));
  Privacy expected;
  expected.hide_reads = true;
  EXPECT_EQ(*reads, expected);
  EXPECT_FALSE(privacy_from_value(value_of(R"({"no_calls":1})")));
  // Six flags are one more than the record has, so the array form is refused.
  EXPECT_FALSE(privacy_from_value(value_of("[true,true,true,true,true,true]")));
  EXPECT_TRUE(has(privacy_from_value(nlohmann::json(true)).error(), "expected struct Privacy"));
  Privacy calls;
  calls.no_calls = true;
  // All five flags are written, including the false ones, so the request carries the full state
  // and not just the change.
  const nlohmann::json request = {{"t", "privacy"}, {"settings", privacy_to_value(calls)}};
  EXPECT_EQ(json::write(request),
            R"({"settings":{"hide_activity":false,"hide_profile":false,"hide_reads":false,)"
            R"("no_calls":true,"no_requests":false},"t":"privacy"})");
}

}  // namespace
}  // namespace lumeko
