// Minimal steps of the screens and engine parts that have no file of their own
// yet (see desktop/screens.h). Each keeps the desktop usable end to end (chats
// listed and opened, the settings window's log-out) and is replaced whole by
// its screen.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "desktop/composer.h"
#include "desktop/dialogs.h"
#include "desktop/favourites.h"
#include "desktop/names.h"
#include "desktop/screens.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] main area

void conversation_view(DesktopState& desktop, GuiContext& ctx, Rect main, ChatTarget chat) {
  SessionState& s = desktop.session_state;
  const Painter p = with_clip(window_painter(ctx), main);
  fill_rect(p, main, 0, background_color());
  const Rect header{main.left, main.top, main.right, main.top + 64};
  fill_rect(p, header, 0, panel_color());
  paint_label(p, {header.left + 24, header.top, header.right - 24, header.bottom},
              chat_title(s, chat), 17, text_color(), true);
  if (!find_room(s, chat)) return;
  const float bottom = conversation_lower_sections(desktop, ctx, main, chat);
  conversation_message_area(desktop, ctx, main, chat, header.bottom, bottom);
}

void conversation_message_area(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom) {
  const Room* room = find_room(desktop.session_state, chat);
  if (!room) return;
  const Painter p = with_clip(window_painter(ctx), {pane.left, top, pane.right, bottom});
  float y = bottom - 24;
  for (auto it = room->page.rbegin(); it != room->page.rend() && y > top + 28; ++it) {
    paint_label(p, {pane.left + 24, y - 24, pane.right - 24, y}, "@" + it->name + ": " + it->text,
                14, secondary_text_color(), false);
    y -= 28;
  }
}

void incoming_call(DesktopState& desktop, GuiContext& ctx, Rect r) {
  SessionState& s = desktop.session_state;
  if (!s.call_offer) return;
  const Rect card = Rect::from_center({r.center().x, r.top + 90}, {360, 140});
  const Painter p = foreground_painter(ctx);
  fill_rect(p, card, 20, panel_color());
  paint_card_caption(card, 30, "Входящий звонок", "phone", accent_color(), true);
  paint_text_centered(p, {card.left, card.top + 44, card.right, card.top + 72},
                      "@" + s.call_offer->name, 16, text_color(), true);
  if (button(ctx, {card.left + 20, card.bottom - 56, card.center().x - 6, card.bottom - 16},
             "ring-decline", "Отклонить", "", false))
    (void)decline_call(s);
  if (button(ctx, {card.center().x + 6, card.bottom - 56, card.right - 20, card.bottom - 16},
             "ring-answer", "Ответить", "phone", true))
    join_voice_room(s, *s.call_offer);
}

void screen_share_window(DesktopState&, GuiContext&) {}

bool dialog_body(DesktopState& desktop, GuiContext& ctx, DialogKind kind, Rect content) {
  if (kind == DialogKind::favourites) return favourites_dialog(desktop, ctx, content);
  return false;
}

void open_startup_dialog(DesktopState&) {}

// [SECTION] settings window: log out and close

SettingsView new_settings_view(const SessionState& session, std::uint8_t section) {
  SettingsView view;
  view.section = section;
  view.theme = session.settings.theme;
  return view;
}

int show_settings(DesktopState& desktop, GuiContext& ctx) {
  constexpr const char* kName = "##settings-window";
  const Vec2 screen = screen_size(ctx);
  const Vec2 content{401, 150};
  if (!ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(content.x + 48, content.y + 48), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 20);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(background_color()));
  const bool shown = ImGui::BeginPopupModal(
      kName, nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (!shown) return -1;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float x0 = o.x, y0 = o.y;
  const Painter p = window_painter(ctx);
  paint_label(p, {x0, y0 - 2, x0 + 360, y0 + 30}, "Настройки", 23, text_color(), true);
  paint_label(p, {x0, y0 + 44, x0 + 401, y0 + 70}, "@" + desktop.session_state.user_name, 15,
              secondary_text_color(), false);
  int action = -1;
  if (button(ctx, {x0, y0 + 104, x0 + 190, y0 + 150}, "settings-cancel", "Закрыть", "", false) ||
      ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    action = 1;
  if (button(ctx, {x0 + 204, y0 + 104, x0 + 401, y0 + 150}, "settings-logout", "Выйти", "leave",
             true))
    action = 2;
  if (action >= 0) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return action;
}

bool apply_settings(SettingsView& view, SessionState& session) {
  session.settings.theme = view.theme;
  return save_settings(session);
}

// [SECTION] painters

void paint_particles(const Painter&, const Rect&, const Theme&) {}

// [SECTION] voice messages: nothing plays or records without the engine's part

std::optional<std::string> start_voice_playback(AudioEngine&,
                                                std::shared_ptr<const std::vector<std::uint8_t>>) {
  return std::nullopt;
}
void stop_voice_playback(AudioEngine&) {}
std::optional<float> voice_playback_progress(const AudioEngine&) {
  return std::nullopt;
}
void set_push_to_talk_held(AudioEngine&, bool) {}
bool recover_audio_devices(AudioEngine&) {
  return false;
}

}  // namespace lumeko
