/*
 * Reads the update manifest from JSON text into a Release through a key table and a callback that
 * share one order.
 */
#include "records/release.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

constexpr json::Presence R = json::Presence::required;
constexpr json::Key kReleaseKeys[] = {{"version", R}, {"size", R}, {"sha256", R}, {"signature", R}};
// Unlike the other records' tables, this one passes Unlisted::refuse, so a new manifest key must
// be listed here before any manifest carries it, or the read fails.
constexpr json::Shape kRelease{"struct Release", kReleaseKeys, json::Unlisted::refuse};

}  // namespace

template <class V>
void read_json(const V& v, Release& r) {
  using json::read_json;
  json::read_record(v, kRelease, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, r.version);
        break;
      case 1:
        read_json(x, r.size);
        break;
      case 2:
        read_json(x, r.sha256);
        break;
      case 3:
        read_json(x, r.signature);
        break;
    }
  });
}

Result<Release> read_release(std::string_view text) {
  return json::read_text<Release>(text);
}

}  // namespace lumeko
