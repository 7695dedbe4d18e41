// Kind 4 shows a member's profile card as the room knows it; kind 5 sets how
// loud a member of the current call sounds to the user.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "desktop/dialogs/bodies.h"
#include "desktop/names.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/activity.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// The person's name in the volume dialog: the card's display name, or "@" and
// the user name (`display_name_or_handle`, also without a card).
std::string person_label(const Card* card, std::string_view user) {
  return person_title(card, user);
}

// Gives null for a user without a card. The pointer leads into the room's map and is meant for use
// within the frame.
const Card* room_card(const Room& room, const std::string& user) {
  const auto it = room.cards.find(user);
  return it == room.cards.end() ? nullptr : &it->second;
}

}  // namespace

// [SECTION] kind 4: profile

bool profile_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  if (!desktop.profile_target) return false;
  SessionState& s = desktop.session_state;
  if (!desktop.current_chat) return true;
  const Room* room = find_room(s, *desktop.current_chat);
  if (!room) return true;
  const std::string& user = *desktop.profile_target;
  const Card* card = room_card(*room, user);
  // The card is looked up in each frame, so the dialog closes if it disappears from the room while
  // it is shown.
  if (!card) return true;
  ImGui::SetCursorScreenPos(ImVec2(content.left, content.top + 48));
  ImGui::BeginChild("profile", ImVec2(content.width(), content.height() - 60), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  profile_header(ctx, *card, user);
  if (const auto it = s.member_activities.find(user); it != s.member_activities.end()) {
    ImGui::Dummy(ImVec2(0, 6));
    activity_card(ctx, it->second.activity, running_seconds(it->second, s.now()));
  }
  // A user without a role and one whose role is an empty text are treated alike: no line and no
  // check mark.
  if (const auto role = room->roles.find(user);
      role != room->roles.end() && !role->second.empty()) {
    // The check mark is the kit's icon: the text fonts have no "✓".
    const Rect r = kit::take_rect({kit::available_width(), 22});
    const Painter p = window_painter(ctx);
    paint_icon(p, r.left + 7, r.center().y, "tick", 14, accent_color());
    paint_label(p, {r.left + 20, r.top, r.right, r.bottom}, role->second, 15, accent_color(),
                false);
  }
  ImGui::Dummy(ImVec2(0, 5));
  // The text sits in a child of its own with a fixed height of 105, so a long one scrolls there
  // and does not push the header away.
  ImGui::BeginChild("bio", ImVec2(0, 105), false, ImGuiWindowFlags_NoBackground);
  LayoutJob job;
  job.append(card->bio, {text_font(15, false), secondary_text_color()});
  job.wrap.max_width = kit::available_width();
  // The height is known only after wrapping, so the text is laid out first and its space is taken
  // afterwards.
  const Galley bio = layout_text(ctx, job);
  const Rect r = kit::take_rect({job.wrap.max_width, bio.size.y});
  paint_galley(window_painter(ctx), {r.left, r.top}, bio, secondary_text_color());
  ImGui::EndChild();
  ImGui::EndChild();
  return false;
}

// [SECTION] kind 5: member volume

float member_volume(const Settings& settings, std::string_view user) {
  const auto it = settings.levels.find(std::string(user));
  // Users without a stored level sound at 100, and so do those whose stored value is infinite or
  // not a number, which the clamp below could not repair sensibly.
  if (it == settings.levels.end() || !std::isfinite(it->second)) return 100;
  return std::clamp(it->second, 0.0f, kMaxMemberVolume);
}

float volume_at_pointer(float x, float left, float right) {
  // An empty slider would otherwise divide by zero.
  if (right <= left) return 0;
  // The position is scaled linearly, limited and rounded to a whole percent: a pointer in the
  // middle gives half of kMaxMemberVolume, one left of the slider gives 0.
  return std::round(
      std::clamp((x - left) * kMaxMemberVolume / (right - left), 0.0f, kMaxMemberVolume));
}

bool set_member_volume(DesktopState& desktop, std::string_view user, float v) {
  SessionState& s = desktop.session_state;
  const std::string name(user);
  const auto it = s.settings.levels.find(name);
  const bool stored = it != s.settings.levels.end();
  // The default of 100 is kept as the absence of an entry, so going from 150 back to 100 erases
  // the entry, and setting 100 for a user without one changes nothing.
  if (v == 100) {
    if (!stored) return false;
    s.settings.levels.erase(it);
  } else {
    // False tells the caller that there is nothing to save; the gains are left alone as well.
    if (stored && it->second == v) return false;
    s.settings.levels[name] = v;
  }
  update_peer_gains(s);
  return true;
}

MemberStatus member_status(bool speaking, bool muted) {
  if (speaking) return {muted ? "Микрофон выключен" : "Говорит", true};
  return {muted ? "Микрофон выключен" : "В звонке", false};
}

bool member_volume_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  SessionState& s = desktop.session_state;
  if (!desktop.profile_target || !desktop.current_chat) return true;
  // Leaving the call closes the dialog, and the checks below do the same when the room or the
  // member is gone.
  if (!in_voice_room(s, *desktop.current_chat)) return true;
  const Room* room = find_room(s, *desktop.current_chat);
  if (!room) return true;
  const std::string user = *desktop.profile_target;
  const auto member = std::find_if(room->members.begin(), room->members.end(),
                                   [&](const Member& m) { return m.name == user; });
  if (member == room->members.end()) return true;
  const Card* card = room_card(*room, user);
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Painter p = window_painter(ctx);

  fill_rect(p, {x0, y0 + 43, x1, y0 + 117}, 16, panel_color());
  if (card) {
    paint_avatar(*card, p, x0 + 29, y0 + 79, user, false, 21);
  } else {
    paint_initial_avatar(p, x0 + 29, y0 + 79, user, false, 21);
  }
  Rect name{x0 + 64, y0 + 53, x1 - 18, y0 + 78};
  paint_name_with_badge(card, p, name, person_label(card, user), 17,
                        card ? user_color(*card) : text_color(), true);
  // The id is checked before the cast because std::uint8_t would wrap: 256 would become 0 and show
  // the state of someone else.
  const bool speaking =
      s.audio && member->id <= 255 && s.audio->speaking.contains(std::uint8_t(member->id));
  const MemberStatus status = member_status(speaking, member->muted);
  paint_label(p, {x0 + 64, y0 + 94 - 10, x1 - 18, y0 + 94 + 10}, status.text, 13,
              status.speaking ? success_color() : muted_text_color(), false);

  // A stored value outside the slider's range is shown clamped and written back so.
  float v = member_volume(s.settings, user);
  bool changed = false;
  // A stored value that is not a number differs from everything, so it gets here too: v is then
  // 100 and the entry is erased. The assignment must come before the erase, which invalidates the
  // iterator.
  if (const auto it = s.settings.levels.find(user);
      it != s.settings.levels.end() && it->second != v) {
    it->second = v;
    if (v == 100) s.settings.levels.erase(it);
    update_peer_gains(s);
    changed = true;
  }
  // Taken after the correction above, so the comparison further down sees just what the user did
  // in this frame.
  const float before = v;

  const Rect slider{x0 + 12, y0 + 165, x1 - 12, y0 + 197};
  const float left = slider.left, right = slider.right;
  const WidgetId id = kit::widget_id("member-volume");
  const kit::Sensed sensed =
      kit::sense_click(ctx, slider, id, CursorShape::PointingHand, kit::Focusable::yes);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID held_key = ImGuiID(kit::derived_id(id, "held"));
  // The previous frame's state is read before the new one overwrites it; the pair is what reveals
  // the end of a drag.
  const bool was_held = storage->GetBool(held_key, false);
  storage->SetBool(held_key, sensed.held);
  if (sensed.held) v = volume_at_pointer(ImGui::GetIO().MousePos.x, left, right);
  if (sensed.focused) {
    // The arrow keys move by one percent and stop at the ends of the range.
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow)) v = std::max(0.0f, v - 1);
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow)) v = std::min(kMaxMemberVolume, v + 1);
  }

  paint_label(p, {x0 + 1, y0 + 144 - 12, x1 - 90, y0 + 144 + 12}, "Громкость для вас", 15,
              text_color(), true);
  const Rect box{x1 - 76, y0 + 128, x1, y0 + 159};
  fill_rect(p, box, 11, accent_tint_color());
  const float cy = y0 + 181;
  fill_rect(p, {left, cy - 3.5f, right, cy + 3.5f}, 4, mix(panel_color(), text_color(), 0.12f));

  const float presets[] = {0, 50, 100, 150, 200};
  const char* labels[] = {"0 %", "50 %", "100 %", "150 %", "200 %"};
  for (int i = 0; i < 5; ++i) {
    // The step of 82 is the button's width of 73 plus a gap of 9, so the second button starts at
    // x0 + 82.
    const float bx = x0 + 82 * float(i);
    // Exact comparison of the floats works for the highlight because the pointer and the presets
    // give whole numbers.
    if (button(ctx, {bx, y0 + 209, bx + 73, y0 + 244}, labels[i], labels[i], "", presets[i] == v))
      v = presets[i];
  }
  // The value as it stands after this frame's input.
  paint_text_centered(p, box, std::to_string(int(std::lround(v))) + " %", 14, accent_color(), true);
  // The inverse of volume_at_pointer over the same left and right, so the knob sits under the
  // pointer up to rounding.
  const float knob_x = left + (right - left) * v / kMaxMemberVolume;
  fill_rect(p, {left, cy - 3.5f, knob_x, cy + 3.5f}, 4, accent_color());
  const float a = hover_amount(ctx, id, sensed.hovered || sensed.held);
  fill_circle(p, {knob_x, cy}, 13 + 2 * a, kit::fade(accent_color(), 0.18f + 0.12f * a));
  fill_circle(p, {knob_x, cy}, 8 + a, text_color());
  fill_circle(p, {knob_x, cy}, 5 + a, accent_color());
  if (sensed.ring) kit::paint_focus_ring(p, slider, 16);

  // The |= keeps a change already noted by the correction above even if the setter reports none.
  if (v != before) changed |= set_member_volume(desktop, user, v);
  // A drag changes the sound live and saves once when it ends.
  const bool drag_ended = was_held && !sensed.held;
  // While the slider is held, changes reach the sound but are not saved. The release saves even if
  // the value did not move in that last frame, and a key press or a preset saves at once.
  if (drag_ended || (!sensed.held && changed)) (void)save_settings(s);
  return false;
}

}  // namespace lumeko
