/*
 * Brings a typed user name to its stored form or refuses it, and formats durations. In
 * validate_user_name the order of steps matters: white space goes first, then one "@", then the
 * case is lowered, and only that result is checked, so capitals are accepted.
 */
#include "records/user_name.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "records/text.h"

namespace lumeko {
namespace {

// Lists lower-case letters only, so the text must be lowered before the call. 0x0451 (ё) lies
// outside the range а-я and needs its own test.
bool allowed_in_user_name(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x0430 && c <= 0x044F) ||
         c == 0x0451 || c == '-' || c == '_';
}

}  // namespace

Result<std::string> validate_user_name(std::string_view typed) {
  const auto refuse = [] { return Result<std::string>::failure(std::string(kUserNameRule)); };
  // Trim Unicode white space from both ends, character by character.
  std::size_t begin = 0, end = typed.size();
  while (begin < end) {
    const Utf8Char c = utf8_char_at(typed, begin);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c.value))) break;
    begin += c.bytes;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(typed[start]) & 0xC0) == 0x80)
      --start;
    const Utf8Char c = utf8_char_at(typed, start);
    // A character that does not reach exactly to `end` means a malformed tail; trimming stops and
    // the check of characters below refuses the name.
    if (start + c.bytes != end || !u_isUWhiteSpace(static_cast<UChar32>(c.value))) break;
    end = start;
  }
  std::string_view name = typed.substr(begin, end - begin);
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);

  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  // The root locale keeps the result independent of the system language; Turkish rules would turn
  // "I" into a dotless letter that is not allowed.
  text.toLower(icu::Locale::getRoot());
  std::string lower;
  text.toUTF8String(lower);

  std::size_t count = 0;
  for (std::size_t i = 0; i < lower.size();) {
    const Utf8Char c = utf8_char_at(lower, i);
    if (!allowed_in_user_name(c.value)) return refuse();
    ++count;
    i += c.bytes;
  }
  if (count < 3 || count > 24) return refuse();
  return lower;
}

std::string format_duration_ms(std::uint64_t milliseconds) {
  // Tests the remainder instead of adding 999, which could overflow near the top of the range.
  // 61001 gives 62 seconds, "1:02".
  const std::uint64_t seconds = milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
  const std::uint64_t s = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

}  // namespace lumeko
