// How a record is read from JSON and written back: the shared rules behind
// every reader of the records (object and array forms, required, optional and
// defaulted keys, unlisted and repeated keys, strict typed values) and the
// pieces of the compact writer.
//
// A record type defines, in its own .cpp file and in namespace lumeko:
//
//   constexpr json::Key kActivityKeys[] = {{"title", json::Presence::required},
//                                          {"icon", json::Presence::defaulted}};
//   constexpr json::Shape kActivity{"struct Activity", kActivityKeys,
//                                   json::Unlisted::refuse};
//   template <class V> void read_json(const V& v, Activity& a) {
//     json::read_record(v, kActivity, [&](std::size_t i, const V& x) {
//       if (i == 0) json::read_json(x, a.title); else json::read_json(x, a.icon);
//     });
//   }
//
// and then `json::read_text<Activity>(text)` / `json::read_value<Activity>(v)`.
// Keys left absent keep the value the record was built with, so a record's
// member initialisers are its defaults.
//
// Include this header only in .cpp files that define records: it is heavy.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.h"
#include "records/rgb.h"

namespace lumeko::json {

// ---- the parsed form of a record text ----

// Unlike a nlohmann value a node keeps an object's keys in text order with
// their repetitions (a repeated listed key is refused) and where each value
// ends (for the line and column of an error).
struct Node {
  Kind kind = Kind::null;
  bool flag = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string text;               // a string's value
  std::vector<std::string> keys;  // an object's keys in text order, repeats kept
  std::vector<Node> items;        // array elements, or object values beside `keys`
  std::size_t end = 0;            // byte offset just past the value
};

Result<Node> parse_tree(std::string_view text, Bom bom = Bom::refuse);
// " at line L column C" for the byte offset just past the last byte read
// (columns count characters, both from 1).
std::string position_suffix(std::string_view text, std::size_t offset);

// A failed read, thrown inside the readers and turned into an error text at
// the top. `at` is the node where reading stopped (text reads only).
struct Failure {
  std::string text;
  std::size_t at = 0;
  bool has_position = false;
};

// ---- one access surface over both sources ----

inline Kind kind_of(const Node& n) {
  return n.kind;
}
inline bool flag_of(const Node& n) {
  return n.flag;
}
inline std::uint64_t unsigned_of(const Node& n) {
  return n.u;
}
inline std::int64_t signed_of(const Node& n) {
  return n.i;
}
inline double float_of(const Node& n) {
  return n.d;
}
inline const std::string& text_of(const Node& n) {
  return n.text;
}
inline std::size_t size_of(const Node& n) {
  return n.items.size();
}
inline const Node& element(const Node& n, std::size_t i) {
  return n.items[i];
}
template <class F>
void for_each_entry(const Node& n, F&& f) {
  for (std::size_t i = 0; i < n.keys.size(); ++i)
    f(std::string_view(n.keys[i]), n.items[i]);
}
[[noreturn]] inline void fail(const Node& at, std::string text) {
  throw Failure{std::move(text), at.end, true};
}
inline constexpr bool from_text(const Node&) {
  return true;
}

inline bool flag_of(const nlohmann::json& v) {
  return *v.get_ptr<const bool*>();
}
inline std::uint64_t unsigned_of(const nlohmann::json& v) {
  return *v.get_ptr<const std::uint64_t*>();
}
inline std::int64_t signed_of(const nlohmann::json& v) {
  return *v.get_ptr<const std::int64_t*>();
}
inline double float_of(const nlohmann::json& v) {
  return *v.get_ptr<const double*>();
}
inline const std::string& text_of(const nlohmann::json& v) {
  return *v.get_ptr<const std::string*>();
}
inline std::size_t size_of(const nlohmann::json& v) {
  return v.size();
}
inline const nlohmann::json& element(const nlohmann::json& v, std::size_t i) {
  return (*v.get_ptr<const nlohmann::json::array_t*>())[i];
}
template <class F>
void for_each_entry(const nlohmann::json& v, F&& f) {
  for (const auto& [key, value] : *v.get_ptr<const nlohmann::json::object_t*>())
    f(std::string_view(key), value);
}
[[noreturn]] inline void fail(const nlohmann::json&, std::string text) {
  throw Failure{std::move(text), 0, false};
}
inline constexpr bool from_text(const nlohmann::json&) {
  return false;
}

// ---- error texts ----

// "null", "integer `5`", "string \"abc\"", "sequence", ...
template <class V>
std::string found(const V& v) {
  switch (kind_of(v)) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return flag_of(v) ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_int:
      return "integer `" + std::to_string(unsigned_of(v)) + "`";
    case Kind::signed_int:
      return "integer `" + std::to_string(signed_of(v)) + "`";
    case Kind::floating: {
      std::string s = "floating point `";
      append_f64(s, float_of(v));
      return s + "`";
    }
    case Kind::string:
      return "string \"" + text_of(v).substr(0, 64) + "\"";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

template <class V>
[[noreturn]] void fail_kind(const V& v, std::string_view expected) {
  fail(v, "invalid type: " + found(v) + ", expected " + std::string(expected));
}

// ---- records ----

enum class Presence : std::uint8_t { required, optional, defaulted };
enum class Unlisted : std::uint8_t { skip, refuse };

struct Key {
  std::string_view name;
  Presence presence;
};

struct Shape {
  std::string_view name;  // "struct Theme"
  std::span<const Key> keys;
  Unlisted unlisted = Unlisted::skip;

  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].name == key) return i;
    return keys.size();
  }
  // The array form needs every element up to the last key without a default.
  std::size_t min_elements() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].presence != Presence::defaulted) n = i + 1;
    return n;
  }
};

std::string unknown_key_text(std::string_view key, const Shape& shape);

// Reads the object or array form; `field(i, value)` reads the value of the
// i-th declared key into the record. Absent defaulted and optional keys keep
// what the record already holds.
template <class V, class F>
void read_record(const V& v, const Shape& shape, F&& field) {
  const std::size_t count = shape.keys.size();
  if (kind_of(v) == Kind::object) {
    std::uint64_t seen = 0;
    for_each_entry(v, [&](std::string_view key, const V& value) {
      const std::size_t i = shape.index_of(key);
      if (i == count) {
        if (shape.unlisted == Unlisted::refuse) fail(value, unknown_key_text(key, shape));
        return;
      }
      if (seen & (std::uint64_t{1} << i)) fail(value, "duplicate field `" + std::string(key) + "`");
      seen |= std::uint64_t{1} << i;
      field(i, value);
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (shape.keys[i].presence == Presence::required && !(seen & (std::uint64_t{1} << i)))
        fail(v, "missing field `" + std::string(shape.keys[i].name) + "`");
    }
    return;
  }
  if (kind_of(v) == Kind::array) {
    const std::size_t n = size_of(v);
    for (std::size_t i = 0; i < n && i < count; ++i)
      field(i, element(v, i));
    if (n > count) {
      if (from_text(v)) fail(element(v, count - 1), "trailing characters");
      fail(v, "invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    if (n < shape.min_elements()) {
      fail(v, "invalid length " + std::to_string(n) + ", expected " + std::string(shape.name) +
                  " with " + std::to_string(count) + " elements");
    }
    return;
  }
  fail_kind(v, shape.name);
}

// ---- typed values ----

template <class V>
void read_json(const V& v, std::string& out) {
  if (kind_of(v) != Kind::string) fail_kind(v, "a string");
  out = text_of(v);
}

template <class V>
void read_json(const V& v, bool& out) {
  if (kind_of(v) != Kind::boolean) fail_kind(v, "a boolean");
  out = flag_of(v);
}

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

// Integers: only an integer literal inside T's range. 50.0 and 5e1 are
// refused, so is a value that would wrap.
template <class V, std::integral T>
requires(!std::same_as<T, bool>) void read_json(const V& v, T& out) {
  using L = std::numeric_limits<T>;
  if (kind_of(v) == Kind::unsigned_int) {
    const std::uint64_t x = unsigned_of(v);
    if (x > static_cast<std::uint64_t>(L::max()))
      fail(v, "invalid value: integer `" + std::to_string(x) + "`, expected " +
                  std::string(integer_name<T>()));
    out = static_cast<T>(x);
    return;
  }
  if (kind_of(v) == Kind::signed_int) {
    const std::int64_t x = signed_of(v);  // negative, or a zero written "-0"
    const bool fits = std::is_signed_v<T> ? x >= static_cast<std::int64_t>(L::min())
                                          : x >= 0 && static_cast<std::uint64_t>(x) <=
                                                          static_cast<std::uint64_t>(L::max());
    if (!fits)
      fail(v, "invalid value: integer `" + std::to_string(x) + "`, expected " +
                  std::string(integer_name<T>()));
    out = static_cast<T>(x);
    return;
  }
  fail_kind(v, integer_name<T>());
}

// 32-bit floats: any number; one that has no finite 32-bit value (1e39) is
// out of range, so no infinity or NaN ever enters a record.
template <class V>
void read_json(const V& v, float& out) {
  double x = 0;
  switch (kind_of(v)) {
    case Kind::unsigned_int:
      x = static_cast<double>(unsigned_of(v));
      break;
    case Kind::signed_int:
      x = static_cast<double>(signed_of(v));
      break;
    case Kind::floating:
      x = float_of(v);
      break;
    default:
      fail_kind(v, "f32");
  }
  const float f = static_cast<float>(x);
  if (!(f - f == 0.0f)) fail(v, "invalid value: " + found(v) + ", expected a finite f32");
  out = f;
}

template <class V>
void read_json(const V& v, Rgb& out);
template <class V, class T>
void read_json(const V& v, std::optional<T>& out);
template <class V, class T>
void read_json(const V& v, std::vector<T>& out);
template <class V>
void read_json(const V& v, std::set<std::string>& out);
template <class V, class T>
void read_json(const V& v, std::map<std::string, T>& out);
template <class V, class T, std::size_t N>
void read_json(const V& v, std::array<T, N>& out);

template <class V, class T, std::size_t N>
void read_json(const V& v, std::array<T, N>& out) {
  if (kind_of(v) != Kind::array) fail_kind(v, "an array of length " + std::to_string(N));
  const std::size_t n = size_of(v);
  std::array<T, N> got = out;
  for (std::size_t i = 0; i < n && i < N; ++i)
    read_json(element(v, i), got[i]);
  if (n < N)
    fail(v, "invalid length " + std::to_string(n) + ", expected an array of length " +
                std::to_string(N));
  if (n > N) {
    if (from_text(v)) fail(element(v, N - 1), "trailing characters");
    fail(v, "invalid length " + std::to_string(n) + ", expected an array of length " +
                std::to_string(N));
  }
  out = got;
}

template <class V>
void read_json(const V& v, Rgb& out) {
  std::array<std::uint8_t, 3> c{};
  read_json(v, c);
  out = {c[0], c[1], c[2]};
}

template <class V, class T>
void read_json(const V& v, std::optional<T>& out) {
  if (kind_of(v) == Kind::null) {
    out.reset();
    return;
  }
  T value{};
  read_json(v, value);
  out = std::move(value);
}

template <class V, class T>
void read_json(const V& v, std::vector<T>& out) {
  if (kind_of(v) != Kind::array) fail_kind(v, "a sequence");
  std::vector<T> got(size_of(v));
  for (std::size_t i = 0; i < got.size(); ++i)
    read_json(element(v, i), got[i]);
  out = std::move(got);
}

template <class V>
void read_json(const V& v, std::set<std::string>& out) {
  if (kind_of(v) != Kind::array) fail_kind(v, "a sequence");
  std::set<std::string> got;
  for (std::size_t i = 0; i < size_of(v); ++i) {
    std::string s;
    read_json(element(v, i), s);
    got.insert(std::move(s));
  }
  out = std::move(got);
}

template <class V, class T>
void read_json(const V& v, std::map<std::string, T>& out) {
  if (kind_of(v) != Kind::object) fail_kind(v, "a map");
  std::map<std::string, T> got;
  for_each_entry(v, [&](std::string_view key, const V& value) {
    T x{};
    read_json(value, x);
    got.insert_or_assign(std::string(key), std::move(x));  // a repeated key: the later wins
  });
  out = std::move(got);
}

// ---- top level ----

template <class R>
Result<R> read_text(std::string_view text, R start = R{}) {
  auto tree = parse_tree(text);
  if (!tree) return Result<R>::failure(tree.error());
  try {
    read_json(*tree, start);
  } catch (const Failure& f) {
    return Result<R>::failure(f.text + position_suffix(text, f.at));
  }
  return start;
}

template <class R>
Result<R> read_value(const nlohmann::json& value, R start = R{}) {
  try {
    read_json(value, start);
  } catch (const Failure& f) {
    return Result<R>::failure(f.text);
  }
  return start;
}

// One key of a parsed object (a server message's "room", "ch", ...), read
// strictly by T's rules. Fails with "missing field `room`" when the key is
// absent (or the value is no object), else with the typed error of the value.
template <class T>
Result<T> read_key(const nlohmann::json& object, std::string_view key) {
  const auto* map = object.get_ptr<const nlohmann::json::object_t*>();
  const auto it = map ? map->find(std::string(key)) : decltype(map->end()){};
  if (!map || it == map->end())
    return Result<T>::failure("missing field `" + std::string(key) + "`");
  auto r = read_value<T>(it->second);
  if (!r) return Result<T>::failure("field `" + std::string(key) + "`: " + r.error());
  return r;
}

// The same for a key that may be absent or null (none).
template <class T>
Result<std::optional<T>> read_optional_key(const nlohmann::json& object, std::string_view key) {
  const auto* map = object.get_ptr<const nlohmann::json::object_t*>();
  if (!map) return Result<std::optional<T>>::failure("invalid type: expected a map");
  const auto it = map->find(std::string(key));
  if (it == map->end()) return std::optional<T>{};
  return read_value<std::optional<T>>(it->second);
}

// ---- writing ----

inline void append_json(std::string& out, const std::string& v) {
  append_string(out, v);
}
inline void append_json(std::string& out, bool v) {
  append_bool(out, v);
}
template <std::integral T>
requires(!std::same_as<T, bool>) void append_json(std::string& out, T v) {
  if constexpr (std::is_signed_v<T>)
    append_i64(out, v);
  else
    append_u64(out, v);
}
inline void append_json(std::string& out, const Rgb& c) {
  out += '[';
  append_u64(out, c.r);
  out += ',';
  append_u64(out, c.g);
  out += ',';
  append_u64(out, c.b);
  out += ']';
}
template <class T>
void append_json(std::string& out, const std::optional<T>& v);
template <class T>
void append_json(std::string& out, const std::vector<T>& v);
void append_json(std::string& out, const std::set<std::string>& v);
template <class T>
void append_json(std::string& out, const std::map<std::string, T>& v);

template <class T>
void append_json(std::string& out, const std::optional<T>& v) {
  if (v)
    append_json(out, *v);
  else
    out += "null";
}
template <class T>
void append_json(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    append_json(out, v[i]);
  }
  out += ']';
}
template <class T>
void append_json(std::string& out, const std::map<std::string, T>& v) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ',';
    first = false;
    append_string(out, key);
    out += ':';
    append_json(out, value);
  }
  out += '}';
}

// A non-finite float has no JSON form that reads back; `fallback` (finite)
// is written in its place.
inline void append_f32_or(std::string& out, float v, float fallback) {
  append_f32(out, v - v == 0.0f ? v : fallback);
}

// Writes "{", then `"key":value` pairs in the order they are added, then "}".
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a pair; the caller appends the value to the returned text.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;  // declared keys are plain ASCII
    out_ += "\":";
    return out_;
  }
  template <class T>
  void field(std::string_view name, const T& value) {
    append_json(key(name), value);
  }
  void f32(std::string_view name, float value, float fallback) {
    append_f32_or(key(name), value, fallback);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace lumeko::json
