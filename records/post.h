// A chat message as the server sends it (`Post`), the message it replies to
// (`Quote`) and an attachment's descriptor (`FileInfo`).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace lumeko {

namespace json {
struct Node;
}

struct FileInfo {
  std::string id;          // the attachment's id on the server
  std::string name;        // file name
  std::uint64_t size = 0;  // bytes
  bool operator==(const FileInfo&) const = default;
};

struct Quote {
  std::string mid;
  std::string name;
  std::string text;
  bool operator==(const Quote&) const = default;
};

// Emoji -> user names of the people who chose it, ordered by the emoji text.
using Reactions = std::map<std::string, std::vector<std::string>>;

// What the conversation view measured a row for, and the height it found.
struct RowCache {
  float width = 0;
  float font = 0;
  float scale = 0;
  float height = 0;
  // Measured while the font atlas lacked some of the glyphs met (stand-ins
  // of other widths took their place): good only until the atlas version
  // changes.
  bool provisional = false;
  std::uint64_t atlas = 0;
  bool operator==(const RowCache&) const = default;
};

struct Post {
  bool sealed = false;  // set by the dispatch: the text was opened from a sealed envelope
  std::int64_t seq = 0;
  std::optional<Quote> reply;
  std::optional<std::string> forward;  // user name of the first author
  std::optional<std::uint64_t> voice_ms;
  std::uint64_t revision = 0;  // 0: never edited
  std::string preview;         // preview picture of an image attachment
  std::string mid;
  Reactions reactions;
  std::optional<FileInfo> file;
  std::string name;       // required: the sender
  std::uint64_t ch = 0;   // required: index in the room's channel list
  std::string text;       // required
  std::int64_t time = 0;  // required: milliseconds since 1970-01-01 00:00 UTC

  // Never in JSON; the readers leave them empty.
  std::optional<std::chrono::steady_clock::time_point> arrived_at;
  std::optional<std::chrono::steady_clock::time_point> reactions_changed_at;
  std::optional<RowCache> row_cache;

  bool operator==(const Post&) const = default;
};

Result<Post> post_from_value(const nlohmann::json& value);
Result<Reactions> reactions_from_value(const nlohmann::json& value);
Result<Quote> quote_from_value(const nlohmann::json& value);
Result<FileInfo> file_info_from_value(const nlohmann::json& value);
Result<FileInfo> read_file_info(std::string_view text);
void write_file_info(std::string& out, const FileInfo& file);

void read_json(const json::Node& v, FileInfo& out);
void read_json(const nlohmann::json& v, FileInfo& out);
inline void append_json(std::string& out, const FileInfo& f) {
  write_file_info(out, f);
}

}  // namespace lumeko
