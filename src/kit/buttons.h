// Buttons placed by their callers: the rounded `button` with a label and an
// optional icon, the square `icon_button` with a tooltip, and the
// `call_button` of a conversation header. Each animates on hover and press and
// reports a click of this frame.
#pragma once

#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

bool button(GuiContext& ctx, const Rect& rect, std::string_view id_text, std::string_view label,
            std::string_view icon, bool primary);
bool icon_button(GuiContext& ctx, const Rect& rect, std::string_view id_text, std::string_view icon,
                 std::string_view tooltip, Color color);
bool call_button(GuiContext& ctx, const Rect& rect, bool in_call, bool voice_room);

// #0D1729 on a bright fill, #F8FBFF on a dark one.
Color content_color_on(Color fill);

}  // namespace lumeko
