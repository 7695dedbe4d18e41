// Account security and group moderation on the test server: the "account"
// requests of the settings window (password, automatic sign-in, second factor,
// recovery mail), the "moderate" requests of a group's owner and moderators,
// and the operator's lines on standard input.
//
// Operator lines (one per line on stdin, each answered on stdout):
//   factor USER HEXSECRET [CODE,CODE...]  the second factor on, with recovery codes
//   factor-off USER                       the second factor off
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

// Handlers by "t" that the dispatch adds (and that replace the chat file's).
const std::map<std::string, Handler>& account_handlers();
// After sign-in: the account's flags go to the book and the privacy message to
// the user.
void account_signed_in(Server& server, const SignedIn& signed_in);
// Reads operator lines from stdin on a thread of its own until stdin ends.
void start_operator_lines(Server& server);

// With the book's lock held: the group's moderation keys of a "members"
// message for one reader.
void add_group_rules(const ChatRoom& room, const std::string& reader, nlohmann::json& message);
bool is_banned(const ChatRoom& room, const std::string& user);
// Whether the user may post into the channel (muted members and, in an
// announcement channel, everyone but the owner and moderators may not).
bool may_post(const ChatRoom& room, const std::string& user, std::uint64_t ch);

}  // namespace lumeko::test_server
