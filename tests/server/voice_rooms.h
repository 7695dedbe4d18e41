// Calls in the test server's rooms: the own voice state of each member ("voice"
// requests) shown in the member lists, which every member gets again whenever
// someone joins, leaves or mutes; the voice relay; direct calls that ring, with
// their time-out; declines. Rooms can also be seeded from a file (--rooms).
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "net/wire.h"

namespace lumeko::test_server {

struct Server;
struct SignedIn;

// Reads a JSON array of {"room", "members": [names], "channels"?} into the
// chat rooms. A direct chat's id must name exactly its two members in byte
// order; a group's id is "g:" and its name, with at most 32 members, the first
// being its owner.
bool load_rooms(Server& server, const std::filesystem::path& file, std::string& error);

// A voice item from a member in a room's call, not muted, goes to the other
// members in that call, each record carrying the speaker's slot. Anything else
// is dropped.
void relay_voice_item(Server& server, const SignedIn& signed_in, const BinaryItem& item);

// "voice" and "decline".
void voice_request(Server& server, const SignedIn& signed_in, const nlohmann::json& message);

// The connection ended: its account leaves every call (unless a newer sign-in
// of the account has taken over). Runs before the chat rooms hear of it.
void voice_signed_out(Server& server, const SignedIn& signed_in);

// Ends direct calls that rang past --ring-ms; run every few milliseconds.
void expire_ringing(Server& server, std::chrono::steady_clock::time_point now);

}  // namespace lumeko::test_server
