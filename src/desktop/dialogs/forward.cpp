// The forward dialog: the destination list and what a click sends.
#include "desktop/dialogs/forward.h"

#include <imgui.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "desktop/dialogs/edit.h"
#include "e2e/e2e.h"
#include "gui/paint.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Turns the typed search text into a filtered list of channels and forwards the chosen message to
// the one clicked. In each frame forward_dialog normalises the field's text with forward_query,
// rebuilds the list with forward_destinations and passes a clicked row to forward_to, which looks
// the post up again, seals it and queues the request. The message to forward stays in the desktop
// state between frames, while the list does not. The dialog closes once a request is queued, or
// when the target or its room is gone.
std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language settings; under Turkish
  // rules "I" would become a dotless i and miss a query typed with "i".
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

constexpr float kRowHeight = 41;

}  // namespace

std::string forward_query(std::string_view input) {
  return lower_case(trim_text(input));
}

std::vector<ForwardDestination> forward_destinations(const SessionState& session,
                                                     std::string_view query) {
  std::vector<ForwardDestination> out;
  for (const ChatTarget& chat : session.room_list) {
    const auto room = session.rooms.find(chat);
    // The lookup uses find, so drawing the list never adds an empty room to the session.
    if (room == session.rooms.end()) continue;  // every listed chat should have one
    const auto& channels = room->second.channels;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      std::string label = "@" + chat.name;
      if (chat.group) label += "   /   #" + channels[i];
      // The query must already be lower-cased, as forward_query returns it, because only the label
      // is folded here. For "@Work   /   #Games" both "games" and "@wo" match, and "@wo" keeps the
      // other channels of that group too.
      if (!query.empty() && lower_case(label).find(query) == std::string::npos) continue;
      out.push_back({chat, i, std::move(label)});
    }
  }
  return out;
}

ForwardResult forward_to(DesktopState& desktop, const ForwardDestination& dest) {
  SessionState& s = desktop.session_state;
  // The target is dereferenced unchecked, so the caller must make sure that it is set, as
  // forward_dialog does at its start.
  const ForwardTarget& target = *desktop.forward_target;
  const auto source = s.rooms.find(target.chat);
  // The post is searched in the loaded page of the source room, and the pointer leads into that
  // page, so the page must not change before the text is sealed below.
  const Post* post = nullptr;
  if (source != s.rooms.end())
    for (const Post& p : source->second.page)
      if (p.mid == target.mid) post = &p;
  if (!post) {
    s.notice = std::string(kForwardSourceGoneText);
    return ForwardResult::source_gone;
  }
  const auto room = s.rooms.find(dest.chat);
  // The list is rebuilt every frame from the same rooms; a channel that is not
  // there (any more) is never forwarded to.
  if (room == s.rooms.end() || dest.channel >= room->second.channels.size())
    return ForwardResult::failed;
  // The text is sealed anew for the members of the destination, who may differ from those of the
  // source room.
  auto sealed = e2e::seal_text(s.identity, room->second.members, dest.chat.room, dest.channel,
                               std::nullopt, post->text);
  if (!sealed) {
    s.notice = sealed.error();
    return ForwardResult::failed;
  }
  // "room" and "mid" name the source message, "dest" and "ch" the place it goes to; swapping the
  // pairs would address the wrong chat.
  const bool queued = send_command(s.connection.outgoing, {{"t", "forward"},
                                                           {"room", target.chat.room},
                                                           {"mid", target.mid},
                                                           {"dest", dest.chat.room},
                                                           {"ch", dest.channel},
                                                           {"text", *sealed}});
  return queued ? ForwardResult::sent : ForwardResult::failed;
}

bool forward_dialog(DesktopState& desktop, GuiContext& ctx, Rect body) {
  SessionState& s = desktop.session_state;
  if (!desktop.forward_target) return true;
  if (!s.rooms.contains(desktop.forward_target->chat)) return true;
  const float X0 = body.left, Y0 = body.top, X1 = body.right, Y1 = body.bottom;
  // The request is cleared once it is served; left set, it would pull the focus back to the field
  // in every frame.
  if (desktop.focus_request) {
    focus_text_entry(ctx, kit::widget_id("destination"));
    desktop.focus_request = false;
  }
  (void)text_field(ctx, {X0, Y0, X1, Y0 + 40}, "destination", desktop.dialog_input,
                   "Название чата или канала", "search", false);
  // Read after the field has run, so a character typed in this frame already filters the list
  // drawn below.
  const std::string query = forward_query(desktop.dialog_input);
  const std::vector<ForwardDestination> list = forward_destinations(s, query);

  bool close = false;
  ImGui::SetCursorScreenPos(ImVec2(X0, Y0 + 49));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  if (ImGui::BeginChild("forward-list", ImVec2(X1 - X0, Y1 - (Y0 + 49)), false,
                        ImGuiWindowFlags_NoBackground)) {
    if (list.empty()) ImGui::TextUnformatted(kNoDestinationsText.data());
    const Painter p = window_painter(ctx);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The rect is taken before the visibility test, so that a row scrolled out of view goes
      // through the layout like the others and the rows after it keep their places.
      const Rect r = kit::take_rect({X1 - X0 - 14, kRowHeight});
      if (!ImGui::IsRectVisible(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom))) continue;
      // The room alone would not do as an id, since a group gives one row per channel: room "r"
      // with two channels yields "r#0" and "r#1".
      const kit::Sensed row = kit::sense_click(
          ctx, r, kit::widget_id(list[i].chat.room + "#" + std::to_string(list[i].channel)));
      fill_rect(p, r, 10, row.hovered ? accent_tint_color() : panel_color());
      if (row.ring) kit::paint_focus_ring(p, r, 10);
      paint_label(p, {r.left + 27, r.top, r.right - 27, r.bottom}, list[i].label, 14, text_color(),
                  true);
      paint_icon(p, r.right - 20, r.center().y, "send", 18, accent_color());
      if (row.clicked) {
        const ForwardResult result = forward_to(desktop, list[i]);
        if (result == ForwardResult::sent) close = true;
        if (result == ForwardResult::source_gone) break;  // the list stops for this frame
      }
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, hence its place outside the block;
  // the two pops then undo the pushes in reverse order.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return close;
}

}  // namespace lumeko
