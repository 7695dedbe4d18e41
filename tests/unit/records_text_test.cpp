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

}  // namespace
}  // namespace lumeko
