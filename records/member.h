// A room member as the server lists it, and the account's privacy flags.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace lumeko {

struct Member {
  std::string bundle;    // published key bundle; empty: none
  std::uint64_t id = 0;  // required: slot in the room's voice call
  std::string name;      // required
  bool online = false;   // required
  bool host = false;     // required: the group's creator
  bool voice = false;    // required: in the room's voice call
  bool muted = false;    // required
  bool operator==(const Member&) const = default;
};

struct Privacy {
  bool no_requests = false;
  bool no_calls = false;
  bool hide_profile = false;
  bool hide_activity = false;
  bool hide_reads = false;
  bool operator==(const Privacy&) const = default;
};

Result<Member> member_from_value(const nlohmann::json& value);
// A JSON array of members; one faulty member fails the whole list.
Result<std::vector<Member>> member_list_from_value(const nlohmann::json& value);
Result<Privacy> privacy_from_value(const nlohmann::json& value);
nlohmann::json privacy_to_value(const Privacy& privacy);

// True when some member's name is not already the canonical user name (the
// name check refuses it or would change it).
bool has_noncanonical_member_name(const std::vector<Member>& members);
bool has_member_named(const std::vector<Member>& members, std::string_view name);
// Someone other than `name` is in the voice call.
bool other_member_in_voice(const std::vector<Member>& members, std::string_view name);
bool member_in_voice(const std::vector<Member>& members, std::string_view name);

}  // namespace lumeko
