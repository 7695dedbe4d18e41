// The page of the current section, and the minimal pages of the sections
// that have no page of their own yet (microphone, sound, account).
#include "settings/pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "kit/controls.h"
#include "kit/widget.h"
#include "settings/view.h"

namespace lumeko {

namespace {

// Until the microphone, sound and account pages exist they show what
// the section is about, and the account section its rules card.
void section_page_minimal(const SettingsView& view, GuiContext& ctx) {
  const SettingsSection& s = settings_section(view.section);
  settings_card(ctx, "minimal-section", [&] {
    section_title(ctx, s.title);
    hint_text(ctx, s.subtitle);
  });
  if (view.section == kAccountSection) rules_card(ctx);
}

}  // namespace

void show_settings_page(SettingsView& view, GuiContext& ctx, SessionState& session,
                        float page_width) {
  poll_image_pick(view, ctx);
  ImGui::BeginGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorMaxPos.x =
      std::max(window->DC.CursorMaxPos.x, ImGui::GetCursorScreenPos().x + page_width);
  switch (view.section) {
    case kProfileSection:
      profile_settings(view, ctx, session);
      break;
    case kAppearanceSection:
      appearance_settings(view, ctx);
      break;
    case kInvitationsSection:
      invitations_page(view, ctx, session);
      break;
    case kGamesSection:
      games_page(view, ctx, session);
      break;
    default:
      section_page_minimal(view, ctx);
      break;
  }
  ImGui::Dummy(ImVec2(1, 12));
  ImGui::EndGroup();
}

}  // namespace lumeko
