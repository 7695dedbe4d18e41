// Kind 13: which monitor to show and the highest quality, before the own
// screen is presented to the voice room of the open chat.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "desktop/calls/presentation.h"
#include "desktop/dialogs/bodies.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Draws the choice of a monitor and a quality for a screen share and starts the share once the
// chosen monitor is confirmed. The choices live in DesktopState, so they carry over from frame to
// frame: the body preselects a monitor, the combo and the quality buttons overwrite the choices,
// and the start button reads the monitor list afresh before checking the choice against it. Labels
// number monitors from 1 by their place in the list, so a number can move to another monitor after
// a refresh.
std::string label_of(std::size_t n, const MonitorRect& m) {
  return "Экран " + std::to_string(n) + "   ·   " + std::to_string(m.width) + " × " +
         std::to_string(m.height);
}

}  // namespace

// Finds the choice by comparing whole rectangles. A choice that is no longer in the list gets the
// same text as no choice at all.
std::string monitor_label(const std::vector<MonitorRect>& monitors,
                          const std::optional<MonitorRect>& choice) {
  if (choice)
    for (std::size_t i = 0; i < monitors.size(); ++i)
      if (monitors[i] == *choice) return label_of(i + 1, monitors[i]);
  return std::string(kNoScreenText);
}

// Fills only an empty choice, so calling it every frame never overrides the user's pick, even one
// whose monitor has left the list.
void preselect_monitor(DesktopState& desktop, const std::vector<MonitorRect>& monitors) {
  if (!desktop.share_screen_choice && !monitors.empty())
    desktop.share_screen_choice = monitors.front();
}

bool start_chosen_share(DesktopState& desktop, const std::vector<MonitorRect>& monitors,
                        GuiContext& ctx) {
  if (!desktop.current_chat || !desktop.share_screen_choice) return false;
  // Returning false keeps the dialog open, so the user can pick another monitor from the refreshed
  // list.
  if (std::find(monitors.begin(), monitors.end(), *desktop.share_screen_choice) == monitors.end())
    return false;
  start_room_share(desktop, *desktop.current_chat, true, ctx);
  return true;
}

bool screen_picker_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  if (!desktop.current_chat || !in_voice_room(desktop.session_state, *desktop.current_chat))
    return true;
  preselect_monitor(desktop, desktop.share_monitors);
  // A reference, not a copy: after a refresh inside the combo, the loop below already walks the
  // new list in the same frame.
  const std::vector<MonitorRect>& monitors = desktop.share_monitors;
  const float x0 = content.left, y0 = content.top, x1 = content.right, w = content.width();
  const Painter p = window_painter(ctx);

  ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 54));
  ImGui::BeginChild("screen-list", ImVec2(w, 42), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::SetNextItemWidth(w);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 12));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, toolkit_color(panel_color()));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(panel_color()));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(text_color()));
  const std::string closed = monitor_label(monitors, desktop.share_screen_choice);
  note_toolkit_text(closed);
  if (ImGui::BeginCombo("##screen-picker", closed.c_str())) {
    // Unfolding the list reads the monitors again.
    if (ImGui::IsWindowAppearing()) refresh_share_monitors(desktop);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const bool selected = desktop.share_screen_choice == monitors[i];
      ImGui::PushID(int(i));
      const std::string label = label_of(i + 1, monitors[i]);
      note_toolkit_text(label);
      if (ImGui::Selectable(label.c_str(), selected)) desktop.share_screen_choice = monitors[i];
      ImGui::PopID();
    }
    // Escape folds the list only; the dialog stays.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
    ImGui::EndCombo();
  }
  // Three colours and two style variables were pushed above; the counts must follow any change
  // there.
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);
  ImGui::EndChild();

  paint_label(p, {x0, y0 + 121 - 11, x1, y0 + 121 + 11}, "Максимальное качество", 14,
              secondary_text_color(), false);
  // Three buttons with two gaps of 8 fill the width: for w = 400, q is 128 and the buttons start
  // at 0, 136 and 272.
  const float q = (w - 16) / 3;
  const char* qualities[] = {"480p30", "720p30", "720p60"};
  // With no choice made, 720p60 is highlighted, but the stored choice stays empty until a button
  // is clicked.
  const std::uint8_t chosen = desktop.share_quality_choice.value_or(2);
  for (std::uint8_t i = 0; i < 3; ++i) {
    const float bx = x0 + float(i) * (q + 8);
    if (button(ctx, {bx, y0 + 142, bx + q, y0 + 177}, qualities[i], qualities[i], "", chosen == i))
      desktop.share_quality_choice = i;
  }
  paint_label(p, {x0, y0 + 194, x1, y0 + 220}, "Скройте личные окна. Звук системы не передаётся.",
              14, secondary_text_color(), false);
  if (button(ctx, {x0, y0 + 237, x0 + 128, y0 + 281}, "no", "Отмена", "", false)) return true;
  if (button(ctx, {x0 + 140, y0 + 237, x1, y0 + 281}, "start", "Начать показ", "screen", true)) {
    // The chosen monitor must still be there when the share starts.
    refresh_share_monitors(desktop);
    return start_chosen_share(desktop, desktop.share_monitors, ctx);
  }
  return false;
}

}  // namespace lumeko
