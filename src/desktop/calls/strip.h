// The call strip of the conversation view: who is in the open chat's call,
// who speaks and who is muted, the call quality for a participant, and one
// tile per participant that opens their volume dialog or profile. The
// speaking ring around each avatar is the sidebar's (desktop/sidebar/sidebar.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr float kCallStripHeight = 88;
inline constexpr float kCallTileMaxWidth = 106;
// Participants a call holds: two in a person's chat, eight in a group.
inline constexpr std::size_t kDirectCallLimit = 2, kGroupCallLimit = 8;

// One participant's tile as the strip shows it.
struct CallTile {
  std::string user;
  bool own = false;
  bool muted = false;
  bool speaking = false;
  std::string status;  // "Микрофон выключен", "Говорит" or "В звонке"
  std::string tooltip;  // "@user · status" and the volume hint
  Rect rect;
};

// What the strip shows for the open chat's call; empty tiles: nobody is in it.
struct CallStripModel {
  std::string heading;   // "Вызов" or "В звонке"
  bool calling = false;  // the heading in the secondary colour
  std::string second_line;
  bool taking_part = false;
  float tile_width = 0, avatar_radius = 0;
  std::vector<CallTile> tiles;
};
CallStripModel call_strip_model(const SessionState& session, const ChatTarget& chat, Rect pane,
                                float y);

// The strip at the running top y; the height it took (88 or 0).
float call_strip(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y);

}  // namespace lumeko
