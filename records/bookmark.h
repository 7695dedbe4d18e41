// A message saved to the favourites kept on this computer.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/post.h"
#include "records/result.h"

namespace lumeko {

struct Bookmark {
  std::string room;              // required
  std::uint64_t channel = 0;     // required
  std::string mid;               // required
  std::string author;            // required
  std::string text;              // required
  std::optional<FileInfo> file;  // optional; the array form still needs its place
  bool operator==(const Bookmark&) const = default;
};

Result<Bookmark> read_bookmark(std::string_view text);
void write_bookmark(std::string& out, const Bookmark& bookmark);

void read_json(const json::Node& v, Bookmark& out);
void read_json(const nlohmann::json& v, Bookmark& out);
inline void append_json(std::string& out, const Bookmark& b) {
  write_bookmark(out, b);
}

}  // namespace lumeko
