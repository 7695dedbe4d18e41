/*
 * Reads posts, quotes, reactions and file descriptors from JSON, and writes file descriptors. The
 * readers share one scheme: a key table, and a callback that stores the value for a key's position
 * in the matching field. Post and Quote are read by private templates that their value functions
 * call directly, turning a thrown json::Failure into a failed Result. FileInfo also has public
 * read_json overloads, so it can be read as part of a larger record, as Post does with its file.
 */
#include "records/post.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

using json::Presence;
constexpr Presence R = Presence::required;
constexpr Presence D = Presence::defaulted;

constexpr json::Key kFileInfoKeys[] = {{"id", R}, {"name", R}, {"size", R}};
constexpr json::Shape kFileInfo{"struct FileInfo", kFileInfoKeys};
constexpr json::Key kQuoteKeys[] = {{"mid", R}, {"name", R}, {"text", R}};
constexpr json::Shape kQuote{"struct Quote", kQuoteKeys};
// The optional keys also have a default (none): an absent one is never an
// error, and only the four required keys at the end make the array form long.
constexpr json::Key kPostKeys[] = {
    {"sealed", D},   {"seq", D},     {"reply", D}, {"forward", D},   {"voice_ms", D},
    {"revision", D}, {"preview", D}, {"mid", D},   {"reactions", D}, {"file", D},
    {"name", R},     {"ch", R},      {"text", R},  {"time", R},
};
constexpr json::Shape kPost{"struct Post", kPostKeys};

template <class V>
void read_file_info_at(const V& v, FileInfo& f) {
  using json::read_json;
  json::read_record(v, kFileInfo, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, f.id);
        break;
      case 1:
        read_json(x, f.name);
        break;
      case 2:
        read_json(x, f.size);
        break;
    }
  });
}

template <class V>
void read_quote_at(const V& v, Quote& q) {
  json::read_record(v, kQuote, [&](std::size_t i, const V& x) {
    // Positions follow kQuoteKeys: 0 is mid, 1 is name, and whatever is left is text, so a fourth
    // key would land in text unless this line changes.
    json::read_json(x, i == 0 ? q.mid : i == 1 ? q.name : q.text);
  });
}

template <class V>
void read_optional_quote(const V& v, std::optional<Quote>& out) {
  // An explicit null means no reply, the same as an absent key; without this test null would go to
  // the quote reader, which has required keys.
  if (json::kind_of(v) == json::Kind::null) {
    out.reset();
    return;
  }
  // Filled aside and moved in only when complete, so a quote that throws halfway leaves out as it
  // was.
  Quote q;
  read_quote_at(v, q);
  out = std::move(q);
}

template <class V>
void read_post_at(const V& v, Post& p) {
  using json::read_json;
  json::read_record(v, kPost, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, p.sealed);
        break;
      case 1:
        read_json(x, p.seq);
        break;
      case 2:
        // Quote has no read_json overload here, so the reply needs its own helper for the
        // optional.
        read_optional_quote(x, p.reply);
        break;
      case 3:
        read_json(x, p.forward);
        break;
      case 4:
        read_json(x, p.voice_ms);
        break;
      case 5:
        read_json(x, p.revision);
        break;
      case 6:
        read_json(x, p.preview);
        break;
      case 7:
        read_json(x, p.mid);
        break;
      case 8:
        read_json(x, p.reactions);
        break;
      case 9:
        read_json(x, p.file);
        break;
      case 10:
        read_json(x, p.name);
        break;
      case 11:
        read_json(x, p.ch);
        break;
      case 12:
        read_json(x, p.text);
        break;
      case 13:
        read_json(x, p.time);
        break;
    }
  });
}

}  // namespace

void read_json(const json::Node& v, FileInfo& out) {
  read_file_info_at(v, out);
}
void read_json(const nlohmann::json& v, FileInfo& out) {
  read_file_info_at(v, out);
}

Result<Post> post_from_value(const nlohmann::json& value) {
  // The post is a local of this block, so a failure on a late key, such as a missing time,
  // discards the fields already read and only the failure text leaves.
  try {
    Post p;
    read_post_at(value, p);
    return p;
  } catch (const json::Failure& f) {
    return Result<Post>::failure(f.text);
  }
}

Result<Reactions> reactions_from_value(const nlohmann::json& value) {
  return json::read_value<Reactions>(value);
}

Result<Quote> quote_from_value(const nlohmann::json& value) {
  try {
    Quote q;
    read_quote_at(value, q);
    return q;
  } catch (const json::Failure& f) {
    return Result<Quote>::failure(f.text);
  }
}

Result<FileInfo> file_info_from_value(const nlohmann::json& value) {
  return json::read_value<FileInfo>(value);
}

Result<FileInfo> read_file_info(std::string_view text) {
  return json::read_text<FileInfo>(text);
}

void write_file_info(std::string& out, const FileInfo& f) {
  json::ObjectWriter w(out);
  w.field("id", f.id);
  w.field("name", f.name);
  w.field("size", f.size);
}

}  // namespace lumeko
