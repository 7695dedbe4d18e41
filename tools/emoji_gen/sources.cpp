/*
 * Parses the text sources behind the emoji picker: the ordered emoji list, the names and keywords,
 * and the short names. Each reader loads its file whole, goes through it line by line and skips
 * lines that do not have the expected form; a file that cannot be opened throws. The results are
 * joined by the emoji's text, and the keys differ: short names are stored without U+FE0F, while
 * annotations keep the sequence as written in their cp attribute.
 */
#include "tools/emoji_gen/sources.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace lumeko::emoji_gen {

namespace {

// Binary mode leaves carriage returns in place; trim removes them from line ends.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Expects well-formed UTF-8: the lead byte alone decides the length and continuation bytes are not
// checked. D0 9F gives 0x10 << 6 | 0x1F = 0x41F.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    // The second condition stops a sequence cut off at the end of the text from reading past it.
    for (int k = 1; k < len && i + k < s.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

// These numbers index the pools used for pack labels and the rank table in read_emoji_test, so a
// new group has to be added there too. An unknown name throws instead of dropping its emoji
// unnoticed.
int group_number(const std::string& name) {
  static const std::map<std::string, int> groups = {
      {"Smileys & Emotion", 0}, {"People & Body", 1},
      {"Component", 9},         {"Animals & Nature", 2},
      {"Food & Drink", 3},      {"Travel & Places", 5},
      {"Activities", 4},        {"Objects", 6},
      {"Symbols", 7},           {"Flags", 8}};
  const auto it = groups.find(name);
  if (it == groups.end()) throw std::runtime_error("unknown emoji group: " + name);
  return it->second;
}

// Replaces the five predefined entities in a single pass, so "&amp;lt;" becomes "&lt;" and is not
// decoded again. Any other reference, numeric ones included, is copied unchanged.
std::string xml_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [entity, c] : entities) {
      if (s.substr(i, entity.size()) == entity) {
        out += c;
        // One less than the entity's length, because the loop adds the last step.
        i += entity.size() - 1;
        done = true;
        break;
      }
    }
    if (!done) out += '&';
  }
  // The tables are tab- and line-separated.
  std::replace(out.begin(), out.end(), '\t', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// Returns an empty string for a missing attribute as well as an empty one. Values must be in
// double quotes.
std::string attribute(std::string_view tag, std::string_view name) {
  // The leading space stops a name from matching the tail of a longer one, as "type" would in
  // "subtype".
  const std::string key = " " + std::string(name) + "=\"";
  const auto at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const auto begin = at + key.size();
  const auto end = tag.find('"', begin);
  if (end == std::string_view::npos) return {};
  return xml_text(tag.substr(begin, end - begin));
}

// Splits at bars and then at whitespace, keeping each lower-cased word at its first place: "Red
// heart | heart | Love" becomes "red heart love".
std::string keyword_words(const std::string& list) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::istringstream parts(list);
  std::string part;
  while (std::getline(parts, part, '|')) {
    std::istringstream pieces(lower_case(trim(part)));
    std::string word;
    while (pieces >> word) {
      if (seen.insert(word).second) words.push_back(word);
    }
  }
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

// Picks the shortest form for the value: 0x1F600 needs four bytes, F0 9F 98 80. Surrogates and
// values above 0x10FFFF are not rejected.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  for (char32_t c : code_points)
    append_utf8(out, c);
  return out;
}

// Drops the emoji variation selector, so that U+2764 U+FE0F and plain U+2764 give the same key.
std::string without_fe0f(const std::string& text) {
  std::vector<char32_t> cps = decode_utf8(text);
  std::erase(cps, U'\uFE0F');
  return utf8(cps);
}

std::string lower_case(const std::string& text) {
  std::vector<char32_t> cps = decode_utf8(text);
  for (char32_t& c : cps) {
    // Covers ASCII and Cyrillic regardless of locale; other letters stay as they are. The last
    // range has a different offset: 0x401 becomes 0x451.
    if (c >= U'A' && c <= U'Z')
      c += 0x20;
    else if (c >= 0x410 && c <= 0x42F)
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
      c += 0x50;
  }
  return utf8(cps);
}

std::vector<EmojiEntry> read_emoji_test(const std::string& path) {
  std::istringstream in(read_file(path));
  std::vector<EmojiEntry> listed;
  std::string line;
  // Stays -1 until the first group heading; entries before it are skipped.
  int group = -1;
  while (std::getline(in, line)) {
    // Must come before the general comment test, since headings start with # as well. The 9 is the
    // length of the prefix.
    if (line.rfind("# group: ", 0) == 0) {
      group = group_number(trim(std::string_view(line).substr(9)));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const auto semi = line.find(';');
    // Looked for after the semicolon, so the status can be cut out between the two.
    const auto hash = line.find('#', semi == std::string::npos ? 0 : semi);
    if (semi == std::string::npos || hash == std::string::npos || group < 0) continue;
    const std::string status = trim(std::string_view(line).substr(semi + 1, hash - semi - 1));
    // Leaves out the other spellings of the same emoji, so each appears once.
    if (status != "fully-qualified" && status != "component") continue;
    EmojiEntry e;
    std::istringstream hex(line.substr(0, semi));
    std::string cp;
    while (hex >> cp)
      e.code_points.push_back(static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
    e.text = utf8(e.code_points);
    // "# 😀 E1.0 grinning face": the name follows the version.
    std::string comment = line.substr(hash + 1);
    // The first " E" follows the emoji itself; the name begins after the next space. Without a
    // version the English name stays empty.
    const auto version = comment.find(" E");
    if (version != std::string::npos) {
      const auto space = comment.find(' ', version + 2);
      if (space != std::string::npos)
        e.english_name = trim(std::string_view(comment).substr(space + 1));
    }
    e.group = group;
    // Hair components are drawn with people; only the skin tones form group 9.
    if (group == 9 && !(e.code_points.size() == 1 && e.code_points[0] >= 0x1F3FB &&
                        e.code_points[0] <= 0x1F3FF)) {
      e.group = 1;
    }
    listed.push_back(std::move(e));
  }
  // Stable order by the picker's group sequence keeps the list order inside each group.
  static const int rank[10] = {0, 1, 3, 4, 6, 5, 7, 8, 9, 2};  // rank[group]
  // Puts the skin tones right after the people and travel before activities. The table needs an
  // entry for each number that group_number can return.
  std::stable_sort(listed.begin(), listed.end(), [](const EmojiEntry& a, const EmojiEntry& b) {
    return rank[a.group] < rank[b.group];
  });
  return listed;
}

// Earlier paths take precedence, separately for name and keywords: a later file fills in only what
// the earlier ones lacked. Each annotation must start and end on one line.
std::map<std::string, Annotation> read_annotations(const std::vector<std::string>& paths) {
  std::map<std::string, Annotation> out;
  // Record what has been set, so even an empty text from an earlier file blocks later ones.
  std::set<std::string> named, keyed;
  for (const std::string& path : paths) {
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
      const auto open = line.find("<annotation ");
      if (open == std::string::npos) continue;
      const auto close = line.find('>', open);
      const auto end = line.find("</annotation>", close);
      if (close == std::string::npos || end == std::string::npos) continue;
      const std::string_view tag = std::string_view(line).substr(open, close - open);
      const std::string cp = attribute(tag, "cp");
      const std::string text = xml_text(std::string_view(line).substr(close + 1, end - close - 1));
      if (cp.empty()) continue;
      // An emoji can have two entries: the one marked tts carries its name, the other its
      // keywords.
      const bool tts = attribute(tag, "type") == "tts";
      if (tts) {
        if (named.insert(cp).second) out[cp].name = trim(text);
      } else if (keyed.insert(cp).second) {
        out[cp].keywords = keyword_words(text);
      }
    }
  }
  return out;
}

// Takes the decimal code points between the braces and the first quoted string after them. The
// list 10084,65039 is U+2764 U+FE0F and is stored under U+2764 alone.
std::map<std::string, std::string> read_short_names(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    const auto list = line.find("[]int32{");
    if (line.find("NewEmoji(") == std::string::npos || list == std::string::npos) continue;
    const auto list_end = line.find('}', list);
    if (list_end == std::string::npos) continue;
    std::vector<char32_t> code_points;
    // 8 is the length of the "[]int32{" marker.
    std::istringstream numbers(line.substr(list + 8, list_end - list - 8));
    std::string number;
    while (std::getline(numbers, number, ',')) {
      // stoul throws on an element that does not start with a number, which ends the whole read.
      code_points.push_back(static_cast<char32_t>(std::stoul(number)));
    }
    const auto open = line.find('"', list_end);
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos || code_points.empty()) continue;
    // emplace keeps the first name if the same key turns up again.
    out.emplace(without_fe0f(utf8(code_points)), line.substr(open + 1, close - open - 1));
  }
  // A source whose layout no longer matches would otherwise pass as an empty table.
  if (out.empty()) throw std::runtime_error("no short emoji names in " + path);
  return out;
}

}  // namespace lumeko::emoji_gen
