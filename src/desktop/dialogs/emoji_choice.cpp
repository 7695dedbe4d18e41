// Kind 11: the emoji and sticker picker in a dialog, and what a chosen item
// does: a reaction to the message it was opened for, a sticker sent at once
// as a message of its own, or an emoji put into the draft in place of its
// selection.
#include <string>
#include <utility>

#include "desktop/dialogs/bodies.h"
#include "e2e/e2e.h"
#include "emoji/emoji.h"
#include "kit/emoji_picker.h"
#include "net/wire.h"
#include "session/session.h"

namespace lumeko {

// [SECTION] what a choice does

bool is_sticker_key(std::string_view key) {
  if (key.size() != 4) return false;
  const EmojiRecord* record = catalog_lookup(key);
  return record && record->category >= 11 && record->category <= 23;
}

namespace {

// Sealed for the room's members in its current channel and sent as the reply
// to the quoted message, if any; true when the dialog closes.
bool send_sticker(DesktopState& desktop, std::string_view key) {
  SessionState& s = desktop.session_state;
  Room* room = find_room(s, *desktop.current_chat);
  if (!room) return true;
  const Result<std::string> sealed = e2e::seal_text(
      s.identity, room->members, desktop.current_chat->room, room->channel, std::nullopt, key);
  if (!sealed) {
    show_status_toast(desktop, sealed.error());
    return false;
  }
  nlohmann::json reply = nullptr;
  if (room->reply_to)
    reply = {{"mid", room->reply_to->mid},
             {"name", room->reply_to->name},
             {"text", room->reply_to->text}};
  if (!send_command(s.connection.outgoing, {{"t", "chat"},
                                            {"room", desktop.current_chat->room},
                                            {"ch", room->channel},
                                            {"text", *sealed},
                                            {"reply", std::move(reply)}})) {
    show_status_toast(desktop, kStickerFailedText);
    return false;
  }
  room->reply_to.reset();
  desktop.focus_request = true;
  return true;
}

}  // namespace

bool apply_emoji_choice(DesktopState& desktop, GuiContext& ctx, std::string_view key) {
  if (!desktop.current_chat) return true;
  const auto reaction = std::exchange(desktop.picker.reaction_target, std::nullopt);
  if (reaction) {
    send_reaction(desktop, *desktop.current_chat, reaction->second, key);
    return true;
  }
  if (is_sticker_key(key)) return send_sticker(desktop, key);
  Room* room = find_room(desktop.session_state, *desktop.current_chat);
  if (!room) return true;
  // Without a field to go into, the emoji is added at the end of the draft.
  const WidgetId field = desktop.picker.insert_field.value_or(WidgetId{});
  if (insert_emoji_at_cursor(field, ctx, room->draft, key)) {
    desktop.focus_request = true;
  } else {
    show_status_toast(desktop, kDraftFullText);
  }
  return true;
}

bool emoji_choice_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  const std::optional<std::string_view> key = emoji_picker_panel(desktop.picker, ctx, content);
  if (!key) return false;
  return apply_emoji_choice(desktop, ctx, *key);
}

}  // namespace lumeko
