/*
 * Pins the JSON layer beneath the records: typed reads, object and array forms, error texts,
 * nesting and UTF-8 limits, and the writer. Two small records drive the reading tests: Probe has
 * required, defaulted and optional keys and skips unlisted ones, and Strict refuses them. Many
 * rows are read twice, straight from text and from a parsed value, because the two paths can
 * differ on duplicate keys and on arrays that are too long. The writer tests feed their output
 * back to the reader where a round trip matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "records/json.h"
#include "records/json_record.h"

namespace lumeko {
namespace {

// A record that exercises every kind of key.
struct Probe {
  std::string name;                 // required
  std::uint8_t small = 7;           // defaulted
  std::uint16_t mid = 8;            // defaulted
  std::uint64_t big = 9;            // defaulted
  std::int64_t signed_value = -1;   // defaulted
  float ratio = 0.5f;               // defaulted
  std::optional<std::string> note;  // optional
  bool flag = false;                // defaulted
};

// The position of a key here is the index passed to the callback in read_json and also its place
// in the array form. Adding or moving a key means renumbering the switch there.
constexpr json::Key kProbeKeys[] = {
    {"name", json::Presence::required},    {"small", json::Presence::defaulted},
    {"mid", json::Presence::defaulted},    {"big", json::Presence::defaulted},
    {"signed", json::Presence::defaulted}, {"ratio", json::Presence::defaulted},
    {"note", json::Presence::optional},    {"flag", json::Presence::defaulted},
};
// No policy for unlisted keys is given, so the default applies, which skips them.
constexpr json::Shape kProbe{"struct Probe", kProbeKeys};
constexpr json::Key kStrictKeys[] = {{"title", json::Presence::required},
                                     {"icon", json::Presence::defaulted}};
constexpr json::Shape kStrict{"struct Strict", kStrictKeys, json::Unlisted::refuse};

struct Strict {
  std::string title, icon;
};

// One template serves both reading from text and reading from a parsed value, so the mapping from
// keys to fields exists once. The using-declaration lets the unqualified calls reach the json
// overloads for plain types.
template <class V>
void read_json(const V& v, Probe& p) {
  using json::read_json;
  // A key absent from the input leaves its field alone, so the member initializers in Probe act as
  // the defaults.
  json::read_record(v, kProbe, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, p.name);
        break;
      case 1:
        read_json(x, p.small);
        break;
      case 2:
        read_json(x, p.mid);
        break;
      case 3:
        read_json(x, p.big);
        break;
      case 4:
        read_json(x, p.signed_value);
        break;
      case 5:
        read_json(x, p.ratio);
        break;
      case 6:
        read_json(x, p.note);
        break;
      case 7:
        read_json(x, p.flag);
        break;
    }
  });
}

template <class V>
void read_json(const V& v, Strict& s) {
  // The record has just two keys, so any index other than 0 is icon.
  json::read_record(v, kStrict, [&](std::size_t i, const V& x) {
    json::read_json(x, i == 0 ? s.title : s.icon);
  });
}

// Reads from text and, when the text parses, from the parsed value too.
struct Both {
  Result<Probe> text;
  // Empty when the text is not valid JSON, which the tests tell apart from a value that parsed but
  // did not fit the record.
  std::optional<Result<Probe>> value;
};
Both read_both(std::string_view text) {
  Both b{json::read_text<Probe>(text), std::nullopt};
  if (auto v = json::parse(text)) b.value = json::read_value<Probe>(*v);
  return b;
}

TEST(JsonTypedReads, RefuseWhatAConvertingReadWouldAccept) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
  };
  // The edges sit one step past each type: 256 for u8, 2^63 for i64, 2^64 for u64. The literal -0
  // is an integer and reads as u64, but -0.0 is a float and does not. 1e39 fits a double but not a
  // float, while 1e400 overflows even the double and fails as a number, before any check against
  // f32.
  const Case cases[] = {
      {R"({"name":"a","mid":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"name":"a","mid":65535})", ""},
      {R"({"name":"a","small":50.0})", "invalid type: floating point `50.0`, expected u8"},
      {R"({"name":"a","small":5e1})", "expected u8"},
      {R"({"name":"a","small":256})", "expected u8"},
      {R"({"name":"a","small":null})", "invalid type: null, expected u8"},
      {R"({"name":"a","small":true})", "invalid type: boolean `true`, expected u8"},
      {R"({"name":"a","small":"5"})", "expected u8"},
      {R"({"name":"a","big":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","big":-0})", ""},
      {R"({"name":"a","small":-0.0})", "floating point"},
      {R"({"name":"a","big":18446744073709551615})", ""},
      {R"({"name":"a","big":18446744073709551616})", "expected u64"},
      {R"({"name":"a","signed":9223372036854775808})", "expected i64"},
      {R"({"name":"a","signed":-9223372036854775808})", ""},
      {R"({"name":"a","ratio":1e39})", "expected a finite f32"},
      {R"({"name":"a","ratio":-3.5e38})", "expected a finite f32"},
      {R"({"name":"a","ratio":1e400})", "number overflow"},
      {R"({"name":"a","ratio":3.4028235e38})", ""},
      {R"({"name":"a","ratio":150})", ""},
      {R"({"name":"a","ratio":null})", "expected f32"},
      {R"({"name":"a","flag":1})", "expected a boolean"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":5})", "expected a string"},
      {R"({"name":"a","note":null})", ""},
      {R"({"name":"a","note":1})", "expected a string"},
  };
  for (const auto& c : cases) {
    const Both b = read_both(c.text);
    if (*c.error == 0) {
      EXPECT_TRUE(b.text.ok()) << c.text << ": " << b.text.error();
      // Both paths must accept the row: a text that reads into the record but does not parse as a
      // value also fails here.
      ASSERT_TRUE(b.value && b.value->ok()) << c.text;
    } else {
      EXPECT_NE(b.text.error().find(c.error), std::string::npos)
          << c.text << ": " << b.text.error();
      // When the text does not parse there is no second result to compare, and the text error
      // alone decides.
      if (b.value) {
        EXPECT_NE(b.value->error().find(c.error), std::string::npos)
            << c.text << ": " << b.value->error();
      }
    }
  }
  // Reading alone does not show that the number arrived intact, so the largest u64 is compared
  // exactly. The integer literal 150 is accepted for a float field, though 50.0 is refused for an
  // integer one.
  auto big = json::read_text<Probe>(R"({"name":"a","big":18446744073709551615,"ratio":150})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->big, 18446744073709551615u);
  EXPECT_EQ(big->ratio, 150.0f);
}

TEST(JsonRecords, ObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* text_error;   // empty: reads
    const char* value_error;  // from the parsed value; empty: reads
  };
  // A null value_error marks text that must not parse at all. In array form, seven elements are
  // enough because only flag, which has a default, is left out; six also omit note, which has
  // none. Columns count from 1: {"name":"a"} takes 12, the space is 13, so the stray x is reported
  // at 14.
  const Case cases[] = {
      {R"({"name":"a"})", "", ""},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`", ""},  // the value keeps "b"
      {R"({"name":"a","x":1,"x":{"y":[1,2]}})", "", ""},             // unlisted twice: skipped
      {R"(["a"])", "invalid length 1, expected struct Probe with 8 elements",
       "invalid length 1"},  // `note` has no default, so the array needs it
      {R"(["a",1,2,3,4,5,null])", "", ""},
      {R"([])", "invalid length 0, expected struct Probe with 8 elements",
       "invalid length 0, expected struct Probe with 8 elements"},
      {R"(["a",1,2,3,4,5])", "invalid length 6, expected struct Probe with 8 elements",
       "expected struct Probe with 8 elements"},
      {R"(["a",1,2,3,4,5,null,true])", "", ""},
      {R"(["a",1,2,3,4,5,null,true,9])", "trailing characters",
       "invalid length 9, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Probe",
       "invalid type: string \"a\", expected struct Probe"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14", nullptr},
      {R"({"name":"a"} {})", "trailing characters", nullptr},
      {"  {\"name\":\"a\"}\r\n\t ", "", ""},
      {"", "EOF while parsing a value", nullptr},
      {"   ", "EOF while parsing a value", nullptr},
      {R"({"name":"a")", "EOF while parsing a value", nullptr},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", "byte-order mark", nullptr},
  };
  for (const auto& c : cases) {
    const Both b = read_both(c.text);
    if (*c.text_error == 0)
      EXPECT_TRUE(b.text.ok()) << c.text << ": " << b.text.error();
    else
      EXPECT_NE(b.text.error().find(c.text_error), std::string::npos)
          << c.text << ": " << b.text.error();
    // The null check has to come first, since the branch below dereferences the pointer.
    if (c.value_error == nullptr) {
      EXPECT_FALSE(b.value) << c.text << " should not parse";
    } else {
      ASSERT_TRUE(b.value) << c.text;
      if (*c.value_error == 0)
        EXPECT_TRUE(b.value->ok()) << c.text << ": " << b.value->error();
      else
        EXPECT_NE(b.value->error().find(c.value_error), std::string::npos)
            << c.text << ": " << b.value->error();
    }
  }
  // The parsed object holds one entry per key and the last one wins, so the duplicate that the
  // text reader reports cannot be seen here.
  auto v = json::parse(R"({"name":"a","name":"b"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::read_value<Probe>(*v)->name, "b");
}

TEST(JsonRecords, ErrorsNameTheLineAndColumnWhereReadingStopped) {
  // The value 300 does not fit u8 and sits on the third line. The column is left open, so only the
  // line is pinned.
  auto r = json::read_text<Probe>("{\n  \"name\": \"\xD0\xB0\xD0\xB1\",\n  \"small\": 300\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("at line 3 column"), std::string::npos) << r.error();
  // The opening brace, the key, its colon, the quoted name and the comma take 13 columns, "flag"
  // and its colon 7 more, so the 1 is at 21. Counting bytes would give 23.
  auto cyr = json::read_text<Probe>("{\"name\":\"\xD0\xB6\xD0\xB6\",\"flag\":1}");
  ASSERT_FALSE(cyr);
  // Two Cyrillic letters count two columns, not four.
  EXPECT_NE(cyr.error().find("at line 1 column 21"), std::string::npos) << cyr.error();
}

TEST(JsonRecords, UnlistedKeysRefusedOnlyWhereTheRecordSaysSo) {
  // The message lists the accepted keys as well as the offending one.
  auto strict = json::read_text<Strict>(R"({"title":"t","extra":1})");
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().find("unknown field `extra`, expected `title` or `icon`"),
            std::string::npos)
      << strict.error();
  // Skipping an unlisted key must pass over its whole value, however it is nested.
  EXPECT_TRUE(json::read_text<Probe>(R"({"name":"a","extra":[{"x":null}]})"));
  auto one = json::read_text<Strict>(R"(["Fortnite"])");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "Fortnite");
  EXPECT_EQ(one->icon, "");
  auto none = json::read_text<Strict>("[]");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("invalid length 0, expected struct Strict with 2 elements at line 1"),
            std::string::npos)
      << none.error();
}

// Builds arrays inside one another: nested(2, "1") is [[1]].
std::string nested(std::size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonLimits, NestingOf127LevelsReadsAnd128Fails) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Objects and arrays share one count, and scalars add nothing. An object around 126 arrays makes
  // 127 levels and reads; around 127 arrays it makes 128 and fails.
  const Case cases[] = {
      {nested(127), true},
      {nested(128), false},
      {nested(127, "1"), true},
      {"{\"a\":" + nested(126) + "}", true},
      {"{\"a\":" + nested(127) + "}", false},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text.size() << ": " << v.error();
    if (!c.ok) {
      EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
    } else if (v) {
      // The parser and the separate depth check must agree on the limit, so whatever parses also
      // passes the check.
      EXPECT_TRUE(json::within_depth_limit(*v));
    }
  }
  // The record's own level counts: 126 levels inside an unlisted key read.
  EXPECT_TRUE(json::read_text<Probe>("{\"name\":\"a\",\"x\":" + nested(126) + "}"));
  EXPECT_FALSE(json::read_text<Probe>("{\"name\":\"a\",\"x\":" + nested(127) + "}"));

  // A value built in memory never meets the parser's limit, so its depth has to be measured. The
  // starting empty array is level 1 and the loop adds 200, giving 201. Calling array() makes it
  // explicit that each step wraps the value, where bare braces could be taken as a copy.
  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 200; ++i)
    deep = nlohmann::json::array({deep});
  EXPECT_EQ(json::nesting_depth(deep), 201u);
  EXPECT_FALSE(json::within_depth_limit(deep));
  // A scalar has no depth, while an empty container already counts as one level.
  EXPECT_EQ(json::nesting_depth(nlohmann::json(5)), 0u);
  EXPECT_EQ(json::nesting_depth(nlohmann::json::object()), 1u);
}

TEST(JsonLimits, RefusesInvalidUtf8AndByteOrderMark) {
  const std::string bad[] = {
      "\"\xFF\"",              // not UTF-8 at all
      "\"\xC0\xAF\"",          // overlong slash
      "\"\xED\xA0\x80\"",      // UTF-16 surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xD0\"",              // cut sequence
      "{\"\xFF\":1}",          // in a key
      "\xEF\xBB\xBF{}",        // byte-order mark
  };
  for (const auto& text : bad)
    EXPECT_FALSE(json::parse(text)) << text;
  // The mark is accepted only when the caller asks for it; the default refuses the same bytes.
  EXPECT_TRUE(json::parse("\xEF\xBB\xBF{}", json::Bom::skip));
  auto four = json::parse("\"\xF0\x9F\x98\x80\xD0\xB6\"");
  ASSERT_TRUE(four);
  EXPECT_EQ(json::kind_of(*four), json::Kind::string);
}

TEST(JsonWriter, ShortestFloatText) {
  // Expects the fewest digits that still identify the float: 0.1f gives "0.1", not the longer
  // digits of its double value. Whole numbers keep ".0", large values are written out in full, and
  // very small ones use an exponent.
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.1"},
      {16.0f, "16.0"},
      {-58.0f, "-58.0"},
      {100000.0f, "100000.0"},
      {150.0f, "150.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.5e-7f, "1.5e-7"},
      {0.001234f, "0.001234"},
      {1e20f, "100000000000000000000.0"},
      {1234567.0f, "1234567.0"},
      {3.4028235e38f, "340282350000000000000000000000000000000.0"},
      {-1.5e20f, "-150000000000000000000.0"},
      {96.5f, "96.5"},
      {1e13f, "10000000000000.0"},
      {1e-45f, "1e-45"},
  };
  for (auto [value, text] : cases) {
    std::string out;
    json::append_f32(out, value);
    EXPECT_EQ(out, text);
  }
}

TEST(JsonWriter, EveryFiniteFloatReadsBackExactly) {
  // The fixed seed gives the same bit patterns on each run, so a failure can be repeated. Drawing
  // raw bits reaches tiny, huge and subnormal values that a range of decimal numbers would rarely
  // hit.
  std::mt19937 rng(20261227);
  for (int i = 0; i < 30000; ++i) {
    const std::uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // JSON has no number for infinity or NaN, so those patterns are left out.
    if (!std::isfinite(f)) continue;
    std::string text = "{\"name\":\"a\",\"ratio\":";
    json::append_f32(text, f);
    text += '}';
    auto back = json::read_text<Probe>(text);
    ASSERT_TRUE(back) << text << back.error();
    // Bits are compared instead of floats because 0.0 == -0.0 would hide a lost sign.
    std::uint32_t got;
    std::memcpy(&got, &back->ratio, sizeof got);
    ASSERT_EQ(got, bits) << text;
  }
}

TEST(JsonWriter, EscapesExactlyTheControlCharacters) {
  // The strings with control bytes are given a length because a NUL would otherwise end the
  // literal early and leave it empty. "a\xFF" and "b" are separate literals because b is a hex
  // digit and would join the escape. DEL is written unchanged, though a card status refuses it.
  const std::pair<std::string, const char*> cases[] = {
      {"a\nb", R"("a\nb")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\b\t\f\r", R"("\b\t\f\r")"},
      {"\"\\", R"("\"\\")"},
      {"\xC3\xA9/", "\"\xC3\xA9/\""},  // é and the slash unchanged
      {"\x7f", "\"\x7f\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},  // invalid UTF-8 becomes U+FFFD
      {"\xD0", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    json::append_string(out, text);
    EXPECT_EQ(out, written);
    // Whatever bytes went in, the output must be valid JSON, including the rows with broken UTF-8.
    EXPECT_TRUE(json::parse(out)) << out;
  }
}

TEST(JsonWriter, ValuesComeOutCompactWithSortedKeysAndNeverThrow) {
  // Sorting applies inside nested objects too, so avatar comes before mood. NaN is written as null
  // and the invalid byte as U+FFFD; nlohmann's dump would by default throw on that byte.
  nlohmann::json request = {{"t", "card"}, {"card", {{"mood", "x"}, {"avatar", ""}}}};
  request["n"] = 1.5;
  request["z"] = std::numeric_limits<double>::quiet_NaN();
  request["bad"] = std::string("\xFF");
  EXPECT_EQ(json::write(request),
            "{\"bad\":\"\xEF\xBF\xBD\",\"card\":{\"avatar\":\"\",\"mood\":\"x\"},"
            "\"n\":1.5,\"t\":\"card\",\"z\":null}");
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

// A failed read of one key names that key: an absent one as a missing field, a misfit with the key
// put before the type error. An array in place of the message object gives an error as well.
TEST(JsonKeys, ServerMessageKeysAreReadStrictly) {
  auto msg =
      json::parse(R"({"t":"chat","room":"g:1","ch":3,"slot":70000,"ratio":0.5,"note":null})");
  ASSERT_TRUE(msg);
  EXPECT_EQ(*json::read_key<std::string>(*msg, "room"), "g:1");
  EXPECT_EQ(*json::read_key<std::uint64_t>(*msg, "ch"), 3u);
  EXPECT_EQ(json::read_key<std::string>(*msg, "missing").error(), "missing field `missing`");
  EXPECT_EQ(json::read_key<std::uint16_t>(*msg, "slot").error(),
            "field `slot`: invalid value: integer `70000`, expected u16");
  EXPECT_FALSE(json::read_key<std::uint64_t>(*msg, "ratio"));
  EXPECT_FALSE(json::read_key<std::string>(nlohmann::json::array(), "room"));
  // Null and absent both count as a successful read that holds nothing, so the arrow reaches
  // through the result to the optional inside.
  EXPECT_FALSE(json::read_optional_key<std::string>(*msg, "note")->has_value());
  EXPECT_FALSE(json::read_optional_key<std::string>(*msg, "absent")->has_value());
  // Here the result itself must fail: a key that is present with the wrong type is an error and is
  // not treated as absent.
  EXPECT_FALSE(json::read_optional_key<std::string>(*msg, "ch"));
}

}  // namespace
}  // namespace lumeko
