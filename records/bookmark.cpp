/*
 * Converts bookmarks between JSON and the Bookmark struct. A key table and a switch over key
 * positions drive reading, and one template serves both JSON node types, so they accept the same
 * records. Writing lists the fields by hand in the same order as the table.
 */
#include "records/bookmark.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

using json::Presence;
constexpr Presence R = Presence::required;
// The position here is the index the switch in read_bookmark_at receives. Reordering or inserting
// a key means renumbering the cases, and it also shifts the array form.
constexpr json::Key kBookmarkKeys[] = {{"room", R},   {"channel", R}, {"mid", R},
                                       {"author", R}, {"text", R},    {"file", Presence::optional}};
constexpr json::Shape kBookmark{"struct Bookmark", kBookmarkKeys};

template <class V>
void read_bookmark_at(const V& v, Bookmark& b) {
  using json::read_json;
  json::read_record(v, kBookmark, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, b.room);
        break;
      case 1:
        read_json(x, b.channel);
        break;
      case 2:
        read_json(x, b.mid);
        break;
      case 3:
        read_json(x, b.author);
        break;
      case 4:
        read_json(x, b.text);
        break;
      case 5:
        read_json(x, b.file);
        break;
    }
  });
}

}  // namespace

void read_json(const json::Node& v, Bookmark& out) {
  read_bookmark_at(v, out);
}
void read_json(const nlohmann::json& v, Bookmark& out) {
  read_bookmark_at(v, out);
}

Result<Bookmark> read_bookmark(std::string_view text) {
  return json::read_text<Bookmark>(text);
}

void write_bookmark(std::string& out, const Bookmark& b) {
  json::ObjectWriter w(out);
  w.field("room", b.room);
  w.field("channel", b.channel);
  w.field("mid", b.mid);
  w.field("author", b.author);
  w.field("text", b.text);
  w.field("file", b.file);
}

}  // namespace lumeko
