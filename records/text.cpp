/*
 * Decodes, encodes, counts, cuts and cleans UTF-8 text. The walks over UTF-8 share one decoder,
 * utf8_char_at: a loop starts at offset 0 and adds the byte count it returns, and since a
 * malformed byte counts as 1 the walk moves on and ends. append_utf8 goes the other way, and
 * string_from_wide feeds it the values it joins from UTF-16 units. The functions keep no state.
 * strip_white_space returns a view, so the text passed to it must outlive the result.
 */
#include "records/text.h"

#include <algorithm>

namespace lumeko {

// The offset must be below the size of the text, as the first byte is read without a check. A
// malformed sequence gives U+FFFD with length 1, whatever its lead byte promised, so the caller
// resumes at the very next byte: E2 82 at the end of a text comes out as two such characters.
Utf8Char utf8_char_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  constexpr Utf8Char bad{0xFFFD, 1};
  // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2. Example: D1 91
  // gives (0x11 << 6) | 0x11 = 0x451.
  if (c >= 0xC2 && c <= 0xDF) {
    // The length test has to come first, because `cont` reads its byte without a bounds check.
    if (left < 2 || !cont(i + 1)) return bad;
    return {static_cast<char32_t>(((c & 0x1F) << 6) | (b(i + 1) & 0x3F)), 2};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(i + 1) || !cont(i + 2)) return bad;
    if (c == 0xE0 && b(i + 1) < 0xA0) return bad;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return bad;  // surrogate
    return {
        static_cast<char32_t>(((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F)),
        3};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return bad;
    if (c == 0xF0 && b(i + 1) < 0x90) return bad;   // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return bad;  // beyond U+10FFFF
    return {static_cast<char32_t>(((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) |
                                  ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F)),
            4};
  }
  // Reached by a stray continuation byte (80 to BF) and by the leads C0, C1 and F5 to FF.
  return bad;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += utf8_char_at(text, i).bytes)
    ++n;
  return n;
}

// Takes the shortest form that holds the value, so the order of the tests matters: 0x20AC passes
// the first two and becomes E2 82 AC. The value itself is not checked; callers pass a scalar
// value.
void append_utf8(std::string& out, char32_t v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // `i` moves by whole characters, so the cut cannot fall inside a valid sequence.
  for (std::size_t taken = 0; taken < n && i < text.size(); ++taken)
    i += utf8_char_at(text, i).bytes;
  return std::string(text.substr(0, i));
}

std::string first_line(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < n && i < text.size() && text[i] != '\n'; ++taken)
    i += utf8_char_at(text, i).bytes;
  return std::string(text.substr(0, i));
}

std::string string_from_wide(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(out, u);
    } else if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      // Each half of the pair carries ten bits. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((char32_t{u} & 0x3FF) << 10) + (char32_t{units[i + 1]} & 0x3FF));
      ++i;
    } else {
      append_utf8(out, 0xFFFD);  // the next unit, if any, is decoded on its own
    }
  }
  return out;
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char c = utf8_char_at(name, i);
    const char32_t v = c.value;
    const bool control = v <= 0x1F || (v >= 0x7F && v <= 0x9F);
    const bool reserved = v == '/' || v == '\\' || v == ':' || v == '*' || v == '?' || v == '"' ||
                          v == '<' || v == '>' || v == '|';
    // Copies the source bytes rather than encoding the decoded value, so a malformed byte stays
    // itself instead of turning into U+FFFD. A name made up of dropped characters alone comes out
    // empty.
    if (!control && !reserved) out.append(name.substr(i, c.bytes));
    i += c.bytes;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view strip_white_space(std::string_view text) {
  // Starts as an impossible range, which a blank or empty text leaves untouched; the last line
  // then returns an empty view.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    const std::size_t next = i + std::max<std::size_t>(c.bytes, 1);
    // The first visible character fixes `begin` and each later one moves `end`, so inner spaces
    // stay: "  a b " ends with begin 2 and end 5.
    if (!is_unicode_white_space(c.value)) {
      begin = std::min(begin, i);
      end = next;
    }
    i = next;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace lumeko
