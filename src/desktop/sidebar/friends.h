// The friends page in the main area: the own handle to copy, the add-friend
// card, a pending friend request, the all/online filter and the friend rows
// with their write and call buttons.
#pragma once

#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// One friend as the page lists them; built every frame.
struct FriendEntry {
  ChatTarget chat;  // the direct chat; its name is the friend's user name
  bool online = false;
};

// Every direct chat whose contact is not restricted, online first, then by
// user name in byte order.
std::vector<FriendEntry> friend_entries(const SessionState& session);

// What "Добавить" did with the typed name.
enum class AddFriend : std::uint8_t {
  invalid,      // the validator's text as the toast
  own_name,     // "Это ваше имя"
  opened_chat,  // an existing friend: their chat opened
  accepted,     // the pending requester: the request accepted
  sent,         // {"t":"find"} queued, sound 6
  not_sent,     // the queue refused: "Не удалось отправить запрос"
};
// Runs the add-friend decisions on `friend_name`; the field is emptied except
// after a failure.
AddFriend add_friend(DesktopState& desktop);

// "@name  ·  S": S is "Не в сети", the card's mood, or "В сети".
std::string friend_presence_text(std::string_view user_name, const Card* card, bool online);

void friends_page(DesktopState& desktop, GuiContext& ctx, Rect main);
// Rows of `friends` one under the other; a click is carried out and the rest
// of the rows are not drawn this frame. True when a row was clicked.
bool friend_rows(DesktopState& desktop, GuiContext& ctx, std::vector<FriendEntry> friends);

}  // namespace lumeko
