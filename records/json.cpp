/*
 * Parsing runs one SAX handler, `Builder`, over nlohmann's parser to build either a nlohmann value
 * or a `Node` tree. `parse` and `parse_tree` both enter through `parse_into`, where a
 * `TrackedIterator` moves a shared cursor as bytes are read and `Builder` turns that cursor into
 * value ends and error positions. Writing goes the other way: `append` walks a value recursively
 * and adds compact text to the caller's string, with floats going through `shortest_digits` and
 * `append_float`. Errors found in the text come back as failed results ending in a line and
 * column.
 */
#include "records/json.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "records/json_record.h"
#include "records/text.h"

namespace lumeko::json {
namespace {

// ---- reading ----

// Feeds the parser byte by byte and remembers how far it got, so that errors
// found while building the value can say where reading stopped.
struct TrackedIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // Every copy of the iterator points at the same cursor, so the parser may copy iterators freely
  // and `Builder` still sees the latest advance.
  const char** reached = nullptr;

  reference operator*() const { return *p; }
  TrackedIterator& operator++() {
    ++p;
    *reached = p;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackedIterator& o) const { return p == o.p; }
};

// Builds either a nlohmann value or a Node tree. Parents stay in place while a
// child is built (a container only grows after its last child is finished), so
// the stack can hold plain pointers.
template <class Tree>
class Builder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  // `text` must outlive the builder, and `*reached` must point into it, because offsets are the
  // difference between the two.
  Builder(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

  bool null() {
    return put(Kind::null, [](Tree&) {});
  }
  bool boolean(bool b) {
    return put(Kind::boolean, [b](Tree& t) {
      if constexpr (is_node)
        t.flag = b;
      else
        t = b;
    });
  }
  bool number_integer(std::int64_t x) {
    return put(Kind::signed_int, [x](Tree& t) {
      if constexpr (is_node)
        t.i = x;
      else
        t = x;
    });
  }
  bool number_unsigned(std::uint64_t x) {
    return put(Kind::unsigned_int, [x](Tree& t) {
      if constexpr (is_node)
        t.u = x;
      else
        t = x;
    });
  }
  bool number_float(double x, const std::string&) {
    // A literal such as 1e999 overflows a double to infinity, which JSON cannot express; a
    // non-finite number that arrives here stops the parse.
    if (!std::isfinite(x)) return refuse("number out of range");
    return put(Kind::floating, [x](Tree& t) {
      if constexpr (is_node)
        t.d = x;
      else
        t = x;
    });
  }
  bool string(std::string& s) {
    return put(Kind::string, [&s](Tree& t) {
      // The parser passes its token buffer by non-const reference, so the characters can be taken
      // over without a copy. The lambda may hold a reference because `put` runs it before
      // returning.
      if constexpr (is_node)
        t.text = std::move(s);
      else
        t = std::move(s);
    });
  }
  bool binary(binary_t&) { return refuse("binary value"); }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    Tree* top = stack_.back();
    if constexpr (is_node) {
      // The key goes in before its value reaches `items`, so keys[i] and items[i] belong together
      // once the value is read, even for repeated keys.
      top->keys.push_back(std::move(k));
    } else {
      // The next value is written through this pointer; object entries are separate map nodes, so
      // the address holds while the value is being built.
      pending_ = &(*top)[k];
      *pending_ = nullptr;  // a repeated key: the last value wins
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The first error is kept; a later report must not replace it.
    if (!error_.empty()) return false;
    // Once the outermost value is complete, whatever the parser still objects to is extra text, as
    // the 2 in "1 2".
    if (done_) {
      error_ = "trailing characters" + position_suffix(text_, position);
      return false;
    }
    std::string what = e.what();
    // The lexer also counts its attempt to read past the last byte: for "[1," it reports position
    // 4 with a size of 3, which means the text ran out.
    if (position > text_.size() || what.find("unexpected end of input") != std::string::npos) {
      error_ = "EOF while parsing a value" + position_suffix(text_, text_.size());
      return false;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    if (const auto tag = what.find("] "); tag != std::string::npos) what = what.substr(tag + 2);
    if (what.starts_with("parse error")) {
      if (const auto colon = what.find(": "); colon != std::string::npos)
        what = what.substr(colon + 2);
    }
    error_ = what + position_suffix(text_, position);
    return false;
  }

  Tree& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr bool is_node = std::is_same_v<Tree, Node>;

  std::size_t offset() const { return static_cast<std::size_t>(*reached_ - text_.data()); }

  bool refuse(const char* why) {
    error_ = std::string(why) + position_suffix(text_, offset());
    return false;
  }

  // A number is only known to end when the next byte has been read.
  std::size_t scalar_end(Kind kind) const {
    // After the 12 in "[12,8]" the comma has been read too, so the offset is 4 and is taken back
    // to 3. In a bare "12" the last byte read is a digit and the offset 2 stands. Strings and
    // literals end on their own last byte and need no correction.
    std::size_t end = offset();
    const bool number =
        kind == Kind::unsigned_int || kind == Kind::signed_int || kind == Kind::floating;
    if (number && end > 0) {
      const char last = text_[end - 1];
      const bool part = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                        last == '+' || last == '-';
      if (!part) --end;
    }
    return end;
  }

  // The slot the next value goes into.
  Tree* slot() {
    if (stack_.empty()) return &root_;
    Tree* top = stack_.back();
    if constexpr (is_node) {
      // Growing `items` may move the finished siblings, but none of those is on the stack, so no
      // pointer held there goes stale.
      top->items.emplace_back();
      return &top->items.back();
    } else {
      // Array elements are appended; an object's value goes where `key` has just pointed.
      if (top->is_array()) {
        top->push_back(nullptr);
        return &top->back();
      }
      return pending_;
    }
  }

  template <class F>
  bool put(Kind kind, F&& set) {
    Tree* t = slot();
    if constexpr (is_node) {
      t->kind = kind;
      t->end = scalar_end(kind);
    } else {
      (void)kind;
    }
    set(*t);
    // With no container open, this scalar was the whole document; `parse_error` relies on the flag
    // to recognise trailing text.
    if (stack_.empty()) done_ = true;
    return true;
  }

  bool open(Kind kind) {
    // Checked before a slot is made: with 127 containers open, the next one is refused. The limit
    // also bounds code that later recurses over a parsed value.
    if (stack_.size() >= max_depth) return refuse("recursion limit exceeded");
    Tree* t = slot();
    if constexpr (is_node) {
      t->kind = kind;
    } else {
      *t = kind == Kind::object ? nlohmann::json::object() : nlohmann::json::array();
    }
    stack_.push_back(t);
    return true;
  }

  bool close() {
    // The closing bracket is the last byte read here, so the offset lies just past the container.
    // Until this point a container's `end` is still 0.
    if constexpr (is_node) stack_.back()->end = offset();
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  const char** reached_;
  // The stack holds pointers to this member and into it, so the builder must stay in place during
  // a parse.
  Tree root_{};
  // The containers still open, outermost first; scalars are never pushed.
  std::vector<Tree*> stack_;
  Tree* pending_ = nullptr;
  bool done_ = false;
  std::string error_;
};

bool starts_with_bom(std::string_view text) {
  return text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF';
}

template <class Tree>
Result<Tree> parse_into(std::string_view text, Bom bom) {
  if (starts_with_bom(text)) {
    if (bom == Bom::refuse)
      return Result<Tree>::failure("byte-order mark" + position_suffix(text, 0));
  }
  // The parser would skip a leading byte-order mark on its own; it only gets
  // one when the caller allowed it.
  const char* reached = text.data();
  Builder<Tree> builder(text, &reached);
  TrackedIterator first{text.data(), &reached};
  TrackedIterator last{text.data() + text.size(), &reached};
  // The parse is strict by default: the text must end after one value, and anything but whitespace
  // behind it reaches `parse_error`.
  const bool ok = nlohmann::json::sax_parse(first, last, &builder);
  if (!ok || !builder.error().empty()) {
    return Result<Tree>::failure(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  return std::move(builder.root());
}

// ---- writing ----

// Shortest digits of the value and its decimal exponent: value = digits x 10^k.
template <class F>
void shortest_digits(F value, std::string& digits, int& k) {
  // 150.0 prints as "1.5e+02", giving digits "15", exponent 2 and k = 2 - 2 + 1 = 1, that is 15 x
  // 10^1. The value must be finite, since the code depends on finding the 'e'.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const auto e = s.find('e');
  digits.clear();
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  k = exp - static_cast<int>(digits.size()) + 1;
}

// Fixed notation while the value has at most `max_int_digits` digits before the
// point and no more than five zeros after it, an exponent otherwise.
template <class F>
void append_float(std::string& out, F value, int max_int_digits) {
  // signbit also sees the sign of negative zero, which is written "-0.0".
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  std::string digits;
  int k = 0;
  shortest_digits(value, digits, k);
  const int length = static_cast<int>(digits.size());
  const int kk = length + k;  // 10^(kk-1) <= |value| < 10^kk
  if (k >= 0 && kk <= max_int_digits) {
    // 1500 has digits "15" and k = 2, so two zeros are added: "1500.0". The ".0" makes it read
    // back as a float, not an integer.
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    // 12.5 has digits "125" and k = -1, so kk = 2 and the point goes after the second digit.
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    // 0.00015 has digits "15" and kk = -3, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // 1.5e-7 has kk = -6, one too small for fixed notation, and becomes "1.5e-7". The exponent
    // gets no plus sign and no padding.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

}  // namespace

// A value built in code from a signed int, such as 5, reports `signed_int` although it is not
// negative; parsing gives `unsigned_int` for the same number.
Kind kind_of(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      return Kind::boolean;
    case T::number_unsigned:
      return Kind::unsigned_int;
    case T::number_integer:
      return Kind::signed_int;
    case T::number_float:
      return Kind::floating;
    case T::string:
      return Kind::string;
    case T::array:
      return Kind::array;
    case T::object:
      return Kind::object;
    default:
      return Kind::null;  // null, discarded, binary
  }
}

Result<nlohmann::json> parse(std::string_view text, Bom bom) {
  return parse_into<nlohmann::json>(text, bom);
}

// Same parser and limits as `parse`, but keys keep their text order and repeats, and each node
// knows where it ends.
Result<Node> parse_tree(std::string_view text, Bom bom) {
  return parse_into<Node>(text, bom);
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  // The column of the last character read, counted in characters.
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      // A line feed leaves the column at 0 until a character follows; the result is raised to 1,
      // as it is for empty text.
      column = 0;
    } else if ((c & 0xC0) != 0x80) {
      // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter takes one
      // column.
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " +
         std::to_string(std::max<std::size_t>(column, 1));
}

std::string unknown_key_text(std::string_view key, const Shape& shape) {
  std::string s = "unknown field `" + std::string(key) + "`, expected ";
  const auto& keys = shape.keys;
  // Two keys read "expected `title` or `icon`"; three or more become a list after "one of", and a
  // single key stands alone.
  if (keys.size() == 2)
    return s + "`" + std::string(keys[0].name) + "` or `" + std::string(keys[1].name) + "`";
  if (keys.size() > 2) s += "one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) s += ", ";
    s += "`" + std::string(keys[i].name) + "`";
  }
  return s;
}

std::size_t nesting_depth(const nlohmann::json& value) {
  // Iterative: a value built by code may be deeper than any parsed one.
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    // Copied, not referenced, because pop_back destroys the entry. `depth` counts the containers
    // around the value: in [[1]] the outer array gives 1, the inner 2, and the scalar is skipped.
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v)
      todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_char_at(text, i).bytes;
      // A byte of 0x80 or more cannot be a whole UTF-8 character, so a length of 1 marks it as
      // invalid. Only that byte is replaced, and reading resumes at the next.
      if (n == 1) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// The value stays a float all the way, so 0.1f gives "0.1" and not the longer digits of its
// double. The largest float, about 3.4e38, has 39 digits before the point, which is max_exponent10
// + 1.
void append_f32(std::string& out, float value) {
  // Every whole 32-bit float in fixed notation, so that it ends in ".0".
  append_float(out, value, std::numeric_limits<float>::max_exponent10 + 1);
}
void append_f64(std::string& out, double value) {
  // 1e15 has 16 digits and is written in full with ".0"; 1e16 has 17 and becomes "1e16".
  append_float(out, value, 16);
}

void append_u64(std::string& out, std::uint64_t value) {
  // 24 bytes hold any 64-bit integer: the longest has 20 characters, so the conversion cannot run
  // out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Recurses once per container level. Parsed values stay within `max_depth`; for values built in
// code, `within_depth_limit` tells whether they do.
void append(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      append_bool(out, flag_of(value));
      return;
    case T::number_unsigned:
      append_u64(out, unsigned_of(value));
      return;
    case T::number_integer:
      append_i64(out, signed_of(value));
      return;
    case T::number_float: {
      const double d = float_of(value);
      // `append_float` needs a finite value, so NaN and the infinities are turned away here.
      if (std::isfinite(d))
        append_f64(out, d);
      else
        out += "null";
      return;
    }
    case T::string:
      append_string(out, text_of(value));
      return;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : value) {
        if (!first) out += ',';
        first = false;
        append(out, e);
      }
      out += ']';
      return;
    }
    case T::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, k);
        out += ':';
        append(out, v);
      }
      out += '}';
      return;
    }
    default:
      // Null, binary and discarded values all end here, matching `kind_of`.
      out += "null";
      return;
  }
}

std::string write(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace lumeko::json

namespace lumeko::json {

// A set iterates in ascending order without duplicates, so equal sets give identical text: "b" and
// "a" become ["a","b"], and an empty set [].
void append_json(std::string& out, const std::set<std::string>& v) {
  out += '[';
  bool first = true;
  for (const auto& s : v) {
    if (!first) out += ',';
    first = false;
    append_string(out, s);
  }
  out += ']';
}

}  // namespace lumeko::json
