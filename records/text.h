// Small text helpers shared by several parts of the program. Texts are UTF-8;
// every count and cut is in Unicode scalar values (characters), never bytes
// or UTF-16 units. None of them fails: a byte that is not valid UTF-8 counts as
// one character of its own and is kept as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeko {

// One character of a UTF-8 text: its scalar value (U+FFFD for a byte that
// does not start a valid sequence) and how many bytes it takes.
struct Utf8Char {
  char32_t value;
  std::size_t bytes;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t offset);

std::size_t count_chars(std::string_view text);
void append_utf8(std::string& out, char32_t value);

// The first n characters, or the whole text when it has fewer.
std::string first_chars(std::string_view text, std::size_t n);
// The characters before the first line feed, at most n of them; a carriage
// return is an ordinary character.
std::string first_line(std::string_view text, std::size_t n);
// UTF-16 units to text; a lone surrogate becomes U+FFFD, a zero unit is kept.
std::string string_from_wide(std::u16string_view units);
// Drops control characters and / \ : * ? " < > |; nothing else is changed.
std::string sanitize_file_name(std::string_view name);

// Unicode white space (the White_Space property: tab to carriage return,
// space, U+0085, the no-break and typographic spaces, the line and paragraph
// separators, the ideographic space). Zero-width characters are not.
bool is_unicode_white_space(char32_t c);
// The text without white space at either end, as a view into it: the one
// trim of what people type (the draft, the edited text, the searches).
std::string_view strip_white_space(std::string_view text);

}  // namespace lumeko
