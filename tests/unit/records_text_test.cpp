/*
 * Checks the text helpers: cutting by characters, decoding UTF-16, cleaning file names and
 * trimming white space. Strings are UTF-8 and may hold invalid bytes, which the cutting and
 * trimming helpers must pass through unchanged, while unpaired UTF-16 units are replaced. Each
 * test is a table of inputs and exact results.
 */
#include <gtest/gtest.h>

#include "records/text.h"

namespace lumeko {
namespace {

TEST(TextHelpers, FirstCharsCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  // The limit counts code points: three letters of "привет" take six bytes, and a flag is cut in
  // half at 1. A limit past the end returns the whole text.
  const Case cases[] = {
      {"привет", 3, "при"},
      {"привет", 10, "привет"},
      {"привет", 0, ""},
      {"a😀b", 2, "a😀"},
      {"🇷🇺", 1, "🇷"},  // a flag is two regional indicators
      {"🇷🇺", 2, "🇷🇺"},
      {"", 5, ""},
      {"ab\xFF"
       "cd",
       3, "ab\xFF"},  // a stray byte is one character, never split
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_chars(c.text, c.n), c.expected) << c.text;
  EXPECT_EQ(first_chars("привет", 3).size(), 6u);
  EXPECT_EQ(count_chars("ё😀a"), 3u);
}

TEST(TextHelpers, FirstLineStopsAtLineFeedOnly) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  // A carriage return stays in the result. The limit counts characters, so two of "жжж" are four
  // bytes.
  const Case cases[] = {
      {"ab\r\ncd", 64, "ab\r"}, {"abc", 2, "ab"}, {"\nabc", 64, ""},
      {"ёж\nx", 64, "ёж"},      {"abc", 0, ""},   {"жжж", 2, "жж"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_line(c.text, c.n), c.expected) << c.text;
}

TEST(TextHelpers, StringFromWide) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  // A valid pair joins into one character: D83D DE00 gives U+1F600. An unpaired half becomes
  // U+FFFD without swallowing what follows: in D83D D83D DE00 only the first unit is replaced. A
  // zero unit does not end the string.
  const Case cases[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D, 0x0041},
       "\xEF\xBF\xBD"
       "A"},
      {std::u16string{0xDE00}, "\xEF\xBF\xBD"},
      {std::u16string{0xD83D}, "\xEF\xBF\xBD"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string{0x0041, 0x0000, 0x0042}, std::string("A\0B", 3)},
      {u"игра.exe", "игра.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(string_from_wide(c.units), c.expected);
}

TEST(TextHelpers, SanitizeFileName) {
  // Characters are removed, not replaced. Trailing dots and spaces and names such as CON are kept,
  // and a name made only of removed characters comes out empty, which callers must expect.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c?.txt", "abc.txt"},
      {"name. ", "name. "},
      {"CON", "CON"},
      {":::", ""},
      {"a\tb", "ab"},
      {"a\xC2\x85"
       "b",
       "ab"},  // U+0085
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},  // U+00A0 stays
      {"\\*\"<>|", ""},
      {"отчёт.pdf", "отчёт.pdf"},
      {"x\x7f"
       "y",
       "xy"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(sanitize_file_name(name), expected) << name;
}

TEST(TextHelpers, TrimWhiteSpaceTakesEveryUnicodeSpaceAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  слово\t\r\n", "слово"},
      {"\u00A0\u3000слово\u2003", "слово"},                // no-break, ideographic, em
      {"\u0085\u1680a b\u2028\u2029\u202F\u205F", "a b"},  // the inner space stays
      {"\u2000\u200A\v\f", ""},
      {"", ""},
      {"\u200Bслово\u200B", "\u200Bслово\u200B"},  // zero width is no white space
      {"\uFEFFa", "\uFEFFa"},
      {" \xFF ", "\xFF"},  // a stray byte is kept
      {"\xC2 ", "\xC2"},   // so is a cut sequence
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(strip_white_space(text), expected) << text;
  // U+0009 and U+000D are the ends of one range; the next loop tests U+0008 and U+000E, just
  // outside it.
  for (char32_t c : {U'\u0009', U'\u000D', U'\u0020', U'\u0085', U'\u00A0', U'\u2007', U'\u3000'})
    EXPECT_TRUE(is_unicode_white_space(c)) << std::uint32_t(c);
  for (char32_t c : {U'\u0008', U'\u000E', U'\u180E', U'\u200B', U'\u2060', U'\uFEFF', U'a'})
    EXPECT_FALSE(is_unicode_white_space(c)) << std::uint32_t(c);
}

}  // namespace
}  // namespace lumeko
