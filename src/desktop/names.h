// How people and groups are named and coloured in the desktop's lists and
// headers: a person by the display name of their card when it holds more than
// white space, otherwise "@" and the user name; a group by "@" and its name.
#pragma once

#include <string>
#include <string_view>

#include "gui/geometry.h"
#include "session/state.h"

namespace lumeko {

// The card of a direct chat's person in the chat's room, or none (groups,
// missing rooms, people without a card).
const Card* chat_card(const SessionState& session, const ChatTarget& chat);
// The display name as stored when it is not blank (Unicode white space only),
// else "@" and the user name: `display_name_or_handle`, also for no card.
std::string person_title(const Card* card, std::string_view user_name);
// The title of a chat in lists: the person's title, or "@" and the group's name.
std::string chat_title(const SessionState& session, const ChatTarget& chat);
// The readable name colour of the chat's person when their card gives one,
// else the fallback.
Color member_colour(const SessionState& session, const ChatTarget& chat, Color fallback);
// The person of a direct chat is listed online in the chat's room.
bool chat_person_online(const SessionState& session, const ChatTarget& chat);

}  // namespace lumeko
