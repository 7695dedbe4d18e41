/*
 * Reads and writes profile cards as JSON text or as nlohmann values. Both input types pass through
 * one template steered by the key table, and two writers produce the text and the value form. The
 * in-memory emoji status takes no part in either direction.
 */
#include "records/card.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

constexpr json::Presence D = json::Presence::defaulted;
// Positions must match the case numbers in read_card_at: "display" is 0, "color" is 6.
constexpr json::Key kCardKeys[] = {{"display", D}, {"bio", D},   {"status", D}, {"mood", D},
                                   {"avatar", D},  {"cover", D}, {"color", D}};
constexpr json::Shape kCard{"struct Card", kCardKeys};

template <class V>
void read_card_at(const V& v, Card& c) {
  using json::read_json;
  json::read_record(v, kCard, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, c.display);
        break;
      case 1:
        read_json(x, c.bio);
        break;
      case 2:
        read_json(x, c.status);
        break;
      case 3:
        read_json(x, c.mood);
        break;
      case 4:
        read_json(x, c.avatar);
        break;
      case 5:
        read_json(x, c.cover);
        break;
      case 6:
        read_json(x, c.color);
        break;
    }
  });
  // The key table has no entry for this field, so a reused Card would otherwise keep the emoji
  // status of its previous content.
  c.emoji_status.clear();
}

}  // namespace

void read_json(const json::Node& v, Card& out) {
  read_card_at(v, out);
}
void read_json(const nlohmann::json& v, Card& out) {
  read_card_at(v, out);
}

Result<Card> read_card(std::string_view text) {
  return json::read_text<Card>(text);
}
Result<Card> card_from_value(const nlohmann::json& value) {
  return json::read_value<Card>(value);
}

void write_card(std::string& out, const Card& c) {
  json::ObjectWriter w(out);
  w.field("display", c.display);
  w.field("bio", c.bio);
  w.field("status", c.status);
  w.field("mood", c.mood);
  w.field("avatar", c.avatar);
  w.field("cover", c.cover);
  w.field("color", c.color);
}

nlohmann::json card_to_value(const Card& c) {
  // The colour goes out as an array of three numbers in the order r, g, b. A new field has to be
  // added here as well as in write_card.
  return nlohmann::json::object(
      {{"display", c.display},
       {"bio", c.bio},
       {"status", c.status},
       {"mood", c.mood},
       {"avatar", c.avatar},
       {"cover", c.cover},
       {"color", nlohmann::json::array({c.color.r, c.color.g, c.color.b})}});
}

}  // namespace lumeko
