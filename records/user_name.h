// Checks and formats of small texts typed or shown by several screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/result.h"

namespace lumeko {

inline constexpr std::string_view kUserNameRule =
    "От 3 до 24 букв, цифр, дефисов или подчёркиваний";

// What a person typed as a user name, in the form user names travel and are
// stored in: trimmed, one leading "@" dropped, lower case, 3 to 24 of a-z,
// 0-9, а-я, ё, "-" and "_". Fails with `kUserNameRule`.
Result<std::string> validate_user_name(std::string_view typed);

// "M:SS", seconds rounded up: 61000 -> "1:01", 3600000 -> "60:00".
std::string format_duration_ms(std::uint64_t milliseconds);

}  // namespace lumeko
