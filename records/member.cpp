/*
 * Reads members and privacy flags from parsed JSON, writes the flags back, and answers yes-or-no
 * questions about a member list. Each record has a key table, and its reader's callback gets a
 * key's position in that table with the value found there, so the two orders must agree. The value
 * functions start a read through json::read_value and hand back a Result.
 */
#include "records/member.h"

#include "records/json_record.h"
#include "records/user_name.h"

namespace lumeko {
namespace {

using json::Presence;
constexpr Presence R = Presence::required;
constexpr Presence D = Presence::defaulted;
// The position here is the case number in the Member reader: voice is 5, muted is 6. A key
// inserted in the middle shifts every later case, and a mix-up between the bool fields still
// compiles.
constexpr json::Key kMemberKeys[] = {{"bundle", D}, {"id", R},    {"name", R}, {"online", R},
                                     {"host", R},   {"voice", R}, {"muted", R}};
constexpr json::Shape kMember{"struct Member", kMemberKeys};
constexpr json::Key kPrivacyKeys[] = {{"no_requests", D},
                                      {"no_calls", D},
                                      {"hide_profile", D},
                                      {"hide_activity", D},
                                      {"hide_reads", D}};
constexpr json::Shape kPrivacy{"struct Privacy", kPrivacyKeys};

}  // namespace

template <class V>
void read_json(const V& v, Member& m) {
  using json::read_json;
  json::read_record(v, kMember, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, m.bundle);
        break;
      case 1:
        read_json(x, m.id);
        break;
      case 2:
        read_json(x, m.name);
        break;
      case 3:
        read_json(x, m.online);
        break;
      case 4:
        read_json(x, m.host);
        break;
      case 5:
        read_json(x, m.voice);
        break;
      case 6:
        read_json(x, m.muted);
        break;
    }
  });
}

template <class V>
void read_json(const V& v, Privacy& p) {
  // Same order as kPrivacyKeys: position 3 is hide_activity in both. The index is used unchecked,
  // so a new key needs its pointer here too.
  bool* flags[] = {&p.no_requests, &p.no_calls, &p.hide_profile, &p.hide_activity, &p.hide_reads};
  json::read_record(v, kPrivacy, [&](std::size_t i, const V& x) { json::read_json(x, *flags[i]); });
}

Result<Member> member_from_value(const nlohmann::json& value) {
  return json::read_value<Member>(value);
}

Result<std::vector<Member>> member_list_from_value(const nlohmann::json& value) {
  return json::read_value<std::vector<Member>>(value);
}

Result<Privacy> privacy_from_value(const nlohmann::json& value) {
  return json::read_value<Privacy>(value);
}

nlohmann::json privacy_to_value(const Privacy& p) {
  return nlohmann::json::object({{"no_requests", p.no_requests},
                                 {"no_calls", p.no_calls},
                                 {"hide_profile", p.hide_profile},
                                 {"hide_activity", p.hide_activity},
                                 {"hide_reads", p.hide_reads}});
}

bool has_noncanonical_member_name(const std::vector<Member>& members) {
  for (const Member& m : members) {
    auto canonical = validate_user_name(m.name);
    // The refusal test must come first, as only an accepted name has a canonical form to compare.
    if (!canonical || *canonical != m.name) return true;
  }
  return false;
}

bool has_member_named(const std::vector<Member>& members, std::string_view name) {
  for (const Member& m : members)
    if (m.name == name) return true;
  return false;
}

// With A in voice and B not, asking for A gives false and asking for B gives true.
bool other_member_in_voice(const std::vector<Member>& members, std::string_view name) {
  for (const Member& m : members)
    if (m.voice && m.name != name) return true;
  return false;
}

bool member_in_voice(const std::vector<Member>& members, std::string_view name) {
  for (const Member& m : members)
    if (m.voice && m.name == name) return true;
  return false;
}

}  // namespace lumeko
