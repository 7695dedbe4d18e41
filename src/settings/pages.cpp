// The page of the current section, and the minimal pages of the sections
// that have no page of their own yet.
#include "settings/pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "kit/controls.h"
#include "kit/widget.h"
#include "settings/audio_pages.h"
#include "settings/view.h"

namespace lumeko {

const TimedActivity* own_activity(const SessionState& session) {
  const auto it = session.member_activities.find(session.user_name);
  return it == session.member_activities.end() ? nullptr : &it->second;
}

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
    case kMicrophoneSection:
      microphone_page(view, ctx, session);
      break;
    case kSoundSection:
      sound_page(view, ctx, session);
      break;
    case kAccountSection:
      account_page(view.security, ctx, session, view.notice);
      break;
    case kGamesSection:
      games_page(view, ctx, session);
      break;
    default:
      break;  // every section of the list has its page
  }
  ImGui::Dummy(ImVec2(1, 12));
  ImGui::EndGroup();
}

}  // namespace lumeko
