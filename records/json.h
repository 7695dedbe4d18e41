// The JSON layer: strict reading of text into values, the compact writer, and
// the checks every server message and stored file passes through.
//
// Reading refuses invalid UTF-8, nesting deeper than `max_depth` levels,
// numbers no 64-bit float can hold and (unless asked otherwise) a leading
// byte-order mark. Values are nlohmann::json objects whose keys are kept in
// ascending byte order; a repeated key keeps the last value.
//
// Never call get<T>() on a value read from outside: it converts silently
// (70000 into a u16, 50.0 into an integer, true into 1). Read records with the
// readers of records/json_read.h, or look at kinds with `kind_of`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/result.h"

namespace lumeko::json {

// Every array or object counts one level; the 128th level is refused.
inline constexpr std::size_t max_depth = 127;

enum class Bom { refuse, skip };

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_int,  // a non-negative integer that fits 64 bits
  signed_int,    // a negative integer that fits 64 bits
  floating,      // a fraction, an exponent, or an integer beyond 64 bits
  string,
  array,
  object,
};

Kind kind_of(const nlohmann::json& value);

// One whole JSON value; only space, tab, line feed and carriage return may
// stand around it. Errors end with " at line L column C".
Result<nlohmann::json> parse(std::string_view text, Bom bom = Bom::refuse);

// Levels of arrays and objects: 0 for a scalar, 1 for [] or {}, 2 for [[]].
std::size_t nesting_depth(const nlohmann::json& value);
inline bool within_depth_limit(const nlohmann::json& value) {
  return nesting_depth(value) <= max_depth;
}

// Compact text of a value (keys in the value's ascending order, no spaces).
// Never throws: invalid UTF-8 inside texts becomes U+FFFD, a non-finite number
// is written as null.
std::string write(const nlohmann::json& value);
void append(std::string& out, const nlohmann::json& value);

// ---- writer pieces shared by the record writers ----

// A JSON string: \" \\ \b \t \n \f \r, other controls below U+0020 as \u00xx,
// everything else (the slash, U+007F, non-ASCII) as UTF-8 bytes. Invalid UTF-8
// is replaced by U+FFFD so that the text always reads back.
void append_string(std::string& out, std::string_view text);
// The shortest decimal that reads back to the same 32-bit value; whole values,
// however large, are written in full and end in ".0" (16.0, 100000.0,
// 100000000000000000000.0), tiny ones use an exponent (1.5e-7). The value must
// be finite: callers choose what stands for NaN and the infinities, because a
// null would not read back.
void append_f32(std::string& out, float value);
// A 64-bit float the same way (for values built in requests).
void append_f64(std::string& out, double value);
void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);
inline void append_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace lumeko::json
