// The call strip below the paging row and the speaking ring around avatars.
#include "desktop/calls/strip.h"

#include <imgui.h>

#include <algorithm>

#include "audio/engine.h"
#include "desktop/names.h"
#include "desktop/sidebar/sidebar.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr const char* kRttTooltip =
    "Пинг до сервера и доля контрольных пакетов без ответа за 3 с (до 30 замеров)";

// A member's id names its voice slot; one the engine cannot have never speaks.
bool slot_speaking(const AudioEngine* engine, std::uint64_t slot) {
  // The bound is tested before the narrowing cast; without it an id of 259 would wrap to slot 3
  // and light another member's ring.
  if (!engine || slot >= voice_slots) return false;
  return audio::speaking_mark(*engine, std::uint8_t(slot)).has_value();
}

}  // namespace

// Works in two passes because a tile's width depends on how many members are in voice: the first
// counts them, the second places their tiles. An unknown room or an empty call returns the default
// model, and its empty tile list makes call_strip take no height.
CallStripModel call_strip_model(const SessionState& s, const ChatTarget& chat, Rect pane, float y) {
  CallStripModel model;
  const auto found = s.rooms.find(chat);
  if (found == s.rooms.end()) return model;
  const Room& room = found->second;
  std::size_t n = 0;
  for (const Member& m : room.members)
    n += m.voice ? 1 : 0;
  if (n == 0) return model;
  model.taking_part = in_voice_room(s, chat);
  // One voice member in a person's chat means the other side has not joined yet.
  model.calling = !chat.group && n == 1;
  model.heading = model.calling ? "Вызов" : "В звонке";
  model.second_line = model.taking_part
                          ? audio::call_quality_text(s.rtt_samples)
                          : std::to_string(n) + " из " +
                                std::to_string(chat.group ? kGroupCallLimit : kDirectCallLimit);
  const float lc = pane.left + 24, rc = pane.right - 24;
  // The tiles share what is left after the 117 of the heading column and 6 at the right. With lc
  // 24 and rc 576, three members would get 429 / 3 = 143 and are capped at 106, while eight get
  // about 53.6 each.
  const float w = std::min((rc - (lc + 117) - 6) / float(n), kCallTileMaxWidth);
  model.tile_width = w;
  model.avatar_radius = std::min(std::max(0.36f * w, 12.0f), 17.0f);
  const bool own_call = s.voice_room && *s.voice_room == chat;
  std::size_t i = 0;
  for (const Member& m : room.members) {
    if (!m.voice) continue;
    CallTile tile;
    tile.user = m.name;
    tile.own = m.name == s.user_name;
    const float x0 = lc + 117 + float(i) * w;
    tile.rect = {x0, y + 11, x0 + w, y + 83};
    // In the user's own call the tile reads the capture switch of the engine directly; in other
    // cases the mute flag comes from the member list.
    tile.muted = tile.own && own_call && s.audio ? s.audio->capture->muted.load() : m.muted;
    // The user's own voice is looked up in slot 0, the others' under their member id.
    tile.speaking = model.taking_part && slot_speaking(s.audio.get(), tile.own ? 0 : m.id);
    tile.status = tile.muted ? "Микрофон выключен" : tile.speaking ? "Говорит" : "В звонке";
    tile.tooltip = "@" + m.name + " · " + tile.status +
                   (model.taking_part && !tile.own ? " · Настроить громкость" : "");
    model.tiles.push_back(std::move(tile));
    // Counts placed tiles, not members, so those skipped above leave no gap in the row.
    ++i;
  }
  return model;
}

float call_strip(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y) {
  SessionState& s = desktop.session_state;
  const CallStripModel model = call_strip_model(s, chat, pane, y);
  if (model.tiles.empty()) return 0;
  const Room* room = find_room(s, chat);
  const float lc = pane.left + 24, rc = pane.right - 24;
  const Painter p = window_painter(ctx);
  fill_rect(p, {lc, y + 8, rc, y + 86}, 17, panel_color());
  const Color heading = model.calling ? secondary_text_color() : success_color();
  paint_icon(p, lc + 24, y + 36, "voice", 17, heading);
  paint_text_at(p, {lc + 40, y + 36}, model.heading, 14, heading, true);
  paint_text_at(p, {lc + 16, y + 59}, model.second_line, 13, muted_text_color(), false);
  if (model.taking_part) {
    const kit::Sensed rtt =
        kit::sense_click(ctx, Rect::from_size({lc, y + 47}, {110, 23}), kit::widget_id("rtt"),
                         CursorShape::Default, kit::Focusable::no);
    if (rtt.hovered) kit::tooltip(kRttTooltip);
  }
  fill_rect(p, Rect::from_size({lc + 110, y + 26}, {1, 42}), 1, divider_color());

  const float w = model.tile_width, r = model.avatar_radius;
  // A click is only noted inside the loop and acted on once the tiles are painted.
  std::optional<std::string> clicked;
  for (const CallTile& tile : model.tiles) {
    const float cx = tile.rect.left + w / 2;
    const Vec2 centre{cx, y + 36};
    // The id joins room, chat name and user, so the same person's tile in another chat is a
    // different widget.
    const kit::Sensed sensed = kit::sense_click(
        ctx, tile.rect,
        kit::widget_id("voice-member" + chat.room + "\n" + chat.name + "\n" + tile.user));
    if (sensed.hovered && !tile.tooltip.empty()) kit::tooltip(tile.tooltip);
    if (sensed.hovered)
      fill_rect(p, {tile.rect.left + 1, y + 12, tile.rect.right - 1, y + 82}, 12,
                kit::fade(text_color(), 14.0f / 255));
    if (sensed.ring) kit::paint_focus_ring(p, tile.rect, 12);
    // Stays null for a member whose card the room does not hold; the tile then falls back to an
    // initial avatar and the bare user name.
    const Card* card = nullptr;
    if (tile.own) {
      card = &s.settings.card;
    } else if (room) {
      const auto found = room->cards.find(tile.user);
      if (found != room->cards.end()) card = &found->second;
    }
    if (card)
      paint_avatar(*card, p, centre.x, centre.y, tile.user, false, r);
    else
      paint_initial_avatar(p, centre.x, centre.y, tile.user, false, r);
    paint_voice_ring(ctx, centre, r, tile.muted, tile.speaking,
                     kit::derived_id(sensed.id, "speech"));
    std::string name;
    Color colour = secondary_text_color();
    if (tile.own) {
      name = "Вы";
      colour = user_color(*card);
    } else if (card) {
      name = person_title(card, tile.user);
      colour = user_color(*card);
    } else {
      name = tile.user;
    }
    // The box is as wide as the laid out name, plus 23 when an emoji status follows it, and is
    // capped at w - 6 so that neighbouring names keep apart.
    float box_w = layout_line(ctx, name, text_font(13, true)).size.x +
                  (card && !card->emoji_status.empty() ? 23 : 0);
    box_w = std::min(box_w, w - 6);
    Rect box{cx - box_w / 2, y + 57, cx + box_w / 2, y + 78};
    paint_name_with_badge(card, p, box, name, 13, colour, true);
    if (sensed.clicked) clicked = tile.user;
  }
  if (clicked) {
    if (*clicked == s.user_name) {
      open_dialog(desktop, DialogKind::settings);
    } else {
      // The target is set before the dialog opens, since both dialogs concern that member.
      desktop.profile_target = *clicked;
      open_dialog(desktop, model.taking_part ? DialogKind::member_volume : DialogKind::profile);
    }
  }
  // Speech starts and stops without any input event, so a participant's strip has to ask for its
  // own next frame.
  if (model.taking_part) request_repaint_after(ctx, kCallRedraw);
  return kCallStripHeight;
}

// [SECTION] call audio engine

void set_push_to_talk_held(AudioEngine& engine, bool held) {
  // Relaxed order is enough because the flag stands alone and publishes no other data.
  engine.capture->ptt_held.store(held, std::memory_order_relaxed);
}

bool recover_audio_devices(AudioEngine& engine) {
  // An engine that is not a DeviceEngine casts to null and the result is false.
  auto* device = dynamic_cast<audio::DeviceEngine*>(&engine);
  return device && device->recover_audio_devices();
}

}  // namespace lumeko
