// Readers of the Unicode emoji list and of the CLDR annotations.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumeko::emoji_gen {

struct EmojiEntry {
  std::vector<char32_t> code_points;
  std::string text;          // UTF-8 of the code points
  std::string english_name;  // "grinning face"
  int group = 0;             // the picker group 0..9
};

// The fully-qualified emoji and the skin-tone and hair components, in picker order:
// groups 0, 1, 9, 2, 3, 5, 4, 6, 7, 8 (the list's own order), hair components at
// the end of group 1, skin-tone modifiers forming group 9.
// Throws std::runtime_error when the file is missing or holds an unknown group.
std::vector<EmojiEntry> read_emoji_test(const std::string& path);

struct Annotation {
  std::string name;      // the spoken name
  std::string keywords;  // lower-case words separated by blanks
};

// Annotations keyed by the emoji text without U+FE0F; later files override
// nothing that an earlier one set.
std::map<std::string, Annotation> read_annotations(const std::vector<std::string>& paths);

// Short English names ("grinning", "smiley", "relaxed") keyed by the emoji
// text without U+FE0F, from a list of entries written as
//   NewEmoji("grinning face", []int32{128512}, "grinning"),
// (the first alias of an entry is its short name). Throws std::runtime_error
// when the file is missing or holds no entry.
std::map<std::string, std::string> read_short_names(const std::string& path);

std::string utf8(const std::vector<char32_t>& code_points);
void append_utf8(std::string& out, char32_t c);
std::string without_fe0f(const std::string& text);
std::string lower_case(const std::string& text);  // ASCII and Cyrillic

}  // namespace lumeko::emoji_gen
