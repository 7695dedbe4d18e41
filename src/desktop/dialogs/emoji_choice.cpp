// Kind 11: the emoji and sticker picker in a dialog, and what a chosen item
// does: a reaction to the message it was opened for, a sticker sent at once
// as a message of its own, or an emoji put into the draft at the caret.
#include <imgui.h>

#include <algorithm>
#include <span>
#include <string>

#include "desktop/dialogs/bodies.h"
#include "e2e/e2e.h"
#include "emoji/emoji.h"
#include "gui/paint.h"
#include "kit/edit.h"
#include "kit/emoji_paint.h"
#include "kit/field.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "records/text.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] what a choice does

bool is_sticker_key(std::string_view key) {
  if (key.size() != 4) return false;
  const EmojiRecord* record = catalog_lookup(key);
  return record && record->category >= 11 && record->category <= 23;
}

std::optional<DraftInsert> insert_emoji_at_cursor(std::string_view draft, std::size_t cursor,
                                                  std::string_view key) {
  if (count_chars(draft) + count_chars(key) > kMaxDraftChars) return std::nullopt;
  cursor = std::min(cursor, draft.size());
  // Back to the start of the character the offset falls into.
  while (cursor > 0 && cursor < draft.size() &&
         (static_cast<unsigned char>(draft[cursor]) & 0xC0) == 0x80)
    --cursor;
  DraftInsert out;
  out.text.reserve(draft.size() + key.size());
  out.text.append(draft.substr(0, cursor));
  out.text.append(key);
  out.text.append(draft.substr(cursor));
  out.cursor = cursor + key.size();
  return out;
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

bool apply_emoji_choice(DesktopState& desktop, std::string_view key,
                        std::optional<std::size_t> cursor) {
  if (!desktop.current_chat) return true;
  std::optional<std::string> reaction = std::move(desktop.picker.reaction_target);
  desktop.picker.reaction_target.reset();
  if (reaction) {
    send_reaction(desktop, *desktop.current_chat, *reaction, key);
    return true;
  }
  if (is_sticker_key(key)) return send_sticker(desktop, key);
  Room* room = find_room(desktop.session_state, *desktop.current_chat);
  if (!room) return true;
  if (auto inserted =
          insert_emoji_at_cursor(room->draft, cursor.value_or(room->draft.size()), key)) {
    room->draft = std::move(inserted->text);
    desktop.focus_request = true;
  } else {
    show_status_toast(desktop, kDraftFullText);
  }
  return true;
}

// [SECTION] the grid

void emoji_grid_row(GuiContext& ctx, std::size_t first_row, std::size_t end_row,
                    std::span<const EmojiRecord> items, std::size_t columns, float pitch, float b,
                    bool stickers, std::optional<std::string>& chosen) {
  const Painter p = window_painter(ctx);
  for (std::size_t r = first_row; r < end_row; ++r) {
    const Rect strip = kit::take_rect({kit::available_width(), b});
    const float c = strip.left, top = strip.top;
    for (std::size_t i = 0; i < columns; ++i) {
      const std::size_t n = r * columns + i;
      if (n >= items.size()) break;
      const EmojiRecord& item = items[n];
      const Rect cell{c + float(i) * pitch, top, c + float(i) * pitch + (pitch - 4), top + b};
      const WidgetId id = kit::derived_id(kit::widget_id("choose"), std::string_view(item.key));
      const kit::Sensed sensed = kit::sense_click(ctx, cell, id);
      const float v = kit::amount(ctx, id, "hover", sensed.hovered || sensed.held);
      fill_rect(p, cell, 14,
                stickers ? mix(panel_color(), accent_tint_color(), v)
                         : kit::fade(accent_tint_color(), v));
      const float s =
          stickers ? std::min({pitch - 12, b - 10, 78.0f}) : (item.category == 0 ? 28.0f : 34.0f);
      const Vec2 centre = cell.center();
      const float side = s + 3 * v;
      const Rect picture = Rect::from_center({centre.x, centre.y - 1.5f * v}, {side, side});
      paint_sticker_preview(p, item, picture, sensed.hovered);
      if (sensed.clicked) chosen = std::string(item.key);
      if (item.category == 0 && sensed.hovered) kit::tooltip(item.name);
    }
  }
}

namespace {

// A stand-in for the picker panel with its tabs and search: the first rows of
// the standard emoji and of the first sticker pack, as grids of the real cells.
std::optional<std::string> minimal_picker_panel(GuiContext& ctx, Rect area) {
  std::optional<std::string> chosen;
  const EmojiCatalog& catalog = emoji_catalog();
  ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
  ImGui::BeginChild("emoji-choice", ImVec2(area.width(), area.height()), false,
                    ImGuiWindowFlags_NoBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 4));
  const float width = kit::available_width();
  const Painter p = window_painter(ctx);
  const auto section = [&](std::string_view title, std::span<const EmojiRecord> items, float pitch,
                           float b, std::size_t rows, bool stickers) {
    const Rect head = kit::take_rect({width, 24});
    paint_label(p, head, title, 13, muted_text_color(), true);
    const std::size_t columns = std::max<std::size_t>(1, std::size_t(width / pitch));
    const std::size_t need = (items.size() + columns - 1) / columns;
    emoji_grid_row(ctx, 0, std::min(rows, need), items, columns, pitch, b, stickers, chosen);
  };
  section("Эмодзи", category_records(catalog, 0), 44, 40, 4, false);
  section("Стикеры", category_records(catalog, 11), 96, 92, 2, true);
  ImGui::PopStyleVar();
  ImGui::EndChild();
  return chosen;
}

}  // namespace

bool emoji_choice_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  const std::optional<std::string> key = minimal_picker_panel(ctx, content);
  if (!key) return false;
  std::optional<std::size_t> cursor;
  if (desktop.picker.insert_field)
    if (const TextEditState* state = text_entry_state(ctx, *desktop.picker.insert_field))
      cursor = state->cursor;
  const std::size_t before =
      desktop.current_chat && find_room(desktop.session_state, *desktop.current_chat)
          ? find_room(desktop.session_state, *desktop.current_chat)->draft.size()
          : 0;
  const bool close = apply_emoji_choice(desktop, *key, cursor);
  // The caret moves past the inserted emoji.
  if (cursor && desktop.picker.insert_field && desktop.current_chat) {
    const Room* room = find_room(desktop.session_state, *desktop.current_chat);
    TextEditState* state = text_entry_state(ctx, *desktop.picker.insert_field);
    if (room && state && room->draft.size() > before) {
      state->cursor = state->anchor = std::min(room->draft.size(), *cursor + key->size());
    }
  }
  return close;
}

}  // namespace lumeko
