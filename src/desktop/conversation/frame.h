// The conversation view: the pane of the open chat, group or channel, drawn
// once per frame from the room the server keeps for it. Its sections, top to
// bottom: the header, the channel tabs, the in-page search, the paging row,
// the call strip, the screen-share strip, the message area and the lower
// sections (composer band and its strips).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr float kHeaderHeight = 76;
// Content edges inside the pane.
inline constexpr float kContentInset = 24;
// Members a group holds.
inline constexpr std::size_t kGroupMemberLimit = 8, kCommunityMemberLimit = 32;

void conversation_view(DesktopState& desktop, GuiContext& ctx, Rect main, ChatTarget chat);

// The header's status line.
struct HeaderStatus {
  enum class Tone : std::uint8_t { muted, success };
  std::string text;
  Tone tone = Tone::muted;
  bool game = false;  // the text is a game activity, drawn after its icon
};
HeaderStatus header_status(const SessionState& session, const ChatTarget& chat);

// Hours, minutes and seconds, each at least two digits: "01:00:01", "100:00:00".
std::string played_time_text(std::uint64_t seconds);

// The right edge of the header's title and status texts.
float header_text_right(const SessionState& session, const ChatTarget& chat, Rect pane);

// The three labels of the popup over an author's avatar in the message list.
void author_hover_card(GuiContext& ctx, const Card& card, const Post& post);

}  // namespace lumeko
