// Settings rows and controls, the colour swatch and picker, the incoming-call
// card and the profile card header: the widgets the settings window, the
// dialogs and the sign-in screen's effect settings are built from. Each call
// lays out, senses, paints and reports one widget in the current frame and
// keeps no state of its own beyond the toolkit's per-identity memory.
//
// [SECTION] Rows and controls
// [SECTION] Colour swatch and picker
// [SECTION] Incoming-call card
// [SECTION] Profile card header
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"
#include "kit/controls_math.h"
#include "records/card.h"
#include "records/rgb.h"

namespace lumeko {

struct Painter;

// [SECTION] Rows and controls

// The animated amount of a widget being hovered or pressed.
float hover_amount(GuiContext& ctx, WidgetId id, bool hovered_or_pressed);

void hint_text(GuiContext& ctx, std::string_view text);
void section_title(GuiContext& ctx, std::string_view text);
void paint_row_frame(const Painter& p, const Rect& r, float t);

bool row_button(GuiContext& ctx, std::string_view label, std::string_view icon, float width);
void input_row(GuiContext& ctx, std::string_view id_text, std::string& text, std::string_view hint,
               std::size_t max_chars, bool multiline);
void slider_row(GuiContext& ctx, std::string_view label, float& value, float minimum, float maximum,
                std::string_view suffix);
bool toggle_row(GuiContext& ctx, bool& value, std::string_view label);
std::optional<std::size_t> segmented_control(GuiContext& ctx,
                                             std::span<const std::string_view> labels,
                                             std::size_t selected);
void device_combo(GuiContext& ctx, std::string_view icon, std::string& selected,
                  std::span<const std::string> devices);

// Whether the drop-down list of the device combo with this icon is open.
bool device_combo_open(GuiContext& ctx, std::string_view icon);
// Whether any drop-down list is open.
bool dropdown_open(GuiContext& ctx);

// [SECTION] Colour swatch and picker

struct ColorPickerState {
  bool open = false;
  std::size_t slot = 0;  // which of the caller's colours the picker edits
  std::string hex;       // the hexadecimal input as typed
  Hsva hsva;
};

void color_swatch(ColorPickerState& state, GuiContext& ctx, const Rect& r, std::string_view label,
                  std::size_t slot, Rgb color);
void color_picker(ColorPickerState& state, GuiContext& ctx, Rgb& color);

// [SECTION] Incoming-call card

// One caption line centred in the card at card top + y: the icon, then the text.
void paint_card_caption(const Painter& p, const Rect& card, float y, std::string_view text,
                        std::string_view icon, Color color, bool bold);

struct CallCardResult {
  bool declined = false;
  bool answered = false;
};

CallCardResult incoming_call_card(GuiContext& ctx, float time, const Card* card,
                                  std::string_view user, std::string_view display,
                                  std::string_view status, bool muted);

// [SECTION] Profile card header

void profile_header(GuiContext& ctx, const Card& card, std::string_view user);

}  // namespace lumeko
