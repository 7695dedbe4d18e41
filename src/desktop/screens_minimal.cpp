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
#include "desktop/messages.h"
#include "desktop/names.h"
#include "desktop/presentation.h"
#include "desktop/screens.h"
#include "desktop/workers.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] main area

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

std::optional<ReplyReceiver<ClipResult>> start_attachment_fetch(DesktopState&, const std::string&,
                                                                const FileInfo&,
                                                                std::optional<std::uint64_t>) {
  return std::nullopt;
}

void save_attachment(DesktopState&, const FileInfo&) {}

void paint_particles(const Painter&, const Rect&, const Theme&) {}

// [SECTION] voice messages: nothing plays or records without the engine's part

std::optional<std::string> start_voice_playback(AudioEngine&,
                                                std::shared_ptr<const std::vector<std::uint8_t>>) {
  return std::nullopt;
}
void stop_voice_playback(AudioEngine&) {}
void cycle_voice_playback_speed(AudioEngine&) {}
std::uint8_t voice_playback_speed(const AudioEngine&) {
  return 0;
}
std::optional<float> voice_playback_progress(const AudioEngine&) {
  return std::nullopt;
}
void set_push_to_talk_held(AudioEngine&, bool) {}
bool recover_audio_devices(AudioEngine&) {
  return false;
}

}  // namespace lumeko
