// Text entry: the kit's own single- and multi-line editor on the caller's
// string (limits in scalar values, emoji kept whole, password fields that
// keep no copy of the secret), and the framed `text_field` built on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/geometry.h"
#include "kit/edit.h"

namespace lumeko {

// What a text entry did this frame.
struct FieldResponse {
  WidgetId id = 0;
  bool changed = false;    // the text was edited
  bool has_focus = false;  // keyboard focus is on the entry
  bool gained_focus = false;
  bool lost_focus = false;
  bool submitted = false;  // Enter in a single-line entry (which then loses focus)
  bool hovered = false;
};

struct TextEntryOptions {
  FontChoice font{16};
  FontChoice hint_font{15};
  Color text_color;
  Color hint_color;
  std::size_t max_chars = 220;
  bool multiline = false;
  int rows = 1;           // visible rows of a multi-line entry
  bool password = false;  // characters shown as dots, no copy, no history
  // Catalogue emoji as inline pictures: the text is laid out with transparent
  // placeholders and the pictures are painted over them.
  bool catalogue_emoji = false;
  Rect emoji_clip{-1e9f, -1e9f, 1e9f, 1e9f};  // further clip of the emoji images
};

// The entry, frameless, in the rectangle: single-line text is vertically
// centred, multi-line text starts at the top.
FieldResponse text_entry(GuiContext& ctx, const Rect& r, WidgetId id, std::string& text,
                         std::string_view hint, const TextEntryOptions& options);

// Where the entry's caret and selection are (for tests and for callers that
// place the caret themselves).
TextEditState* text_entry_state(GuiContext& ctx, WidgetId id);
// Gives the entry the keyboard focus from the next frame on.
void focus_text_entry(GuiContext& ctx, WidgetId id);

// The framed text field: a leading icon, the hint, a frame that follows focus
// and hover ("draft" paints no frame, takes 2000 characters and shows catalogue
// emoji as inline pictures).
FieldResponse text_field(GuiContext& ctx, const Rect& rect, std::string_view id_text,
                         std::string& text, std::string_view hint, std::string_view icon,
                         bool password);

}  // namespace lumeko
