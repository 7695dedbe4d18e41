// The colour swatch and the colour picker of the controls module.
#include <imgui.h>

#include <algorithm>
#include <array>

#include "gui/mesh.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr Color kRingWhite66{139, 139, 139, 66};
constexpr Color kRingWhite55{128, 128, 128, 55};
constexpr Color kShadowBlack{0, 0, 0, 140};

constexpr std::array<Rgb, 8> kQuickColors = {{{0x6F, 0xAB, 0xFF},
                                              {0x8E, 0x7A, 0xFF},
                                              {0xFF, 0x91, 0xC2},
                                              {0xFF, 0x9F, 0x5E},
                                              {0x44, 0xDA, 0xBF},
                                              {0xF4, 0xF7, 0xFF},
                                              {0x19, 0x20, 0x31},
                                              {0x0B, 0x0E, 0x15}}};

// Where x lies along a span, 0..1; a span of no width gives 0 left of it and
// 1 from it on (a picker squeezed narrower than its fixed parts).
float fraction_along(float x, float left, float width) {
  // Testing for not above zero also catches a negative width, which the picker reaches when its
  // row is narrower than 191; dividing by it would mirror the fraction.
  if (!(width > 0)) return x < left ? 0.0f : 1.0f;
  return std::clamp((x - left) / width, 0.0f, 1.0f);
}

// A 37 x 13 vertex gradient over the rectangle, coloured per vertex.
template <class ColorAt>
void paint_gradient(const Painter& p, const Rect& r, ColorAt color_at) {
  // These count cells, not vertices. The colour callbacks divide i by 36 and j by 12, so a change
  // here must be made there too, or the last column and row miss the fraction 1.
  constexpr int cols = 36, rows = 12;
  Mesh mesh;
  // One texture coordinate serves the whole mesh, so any variation across it comes from the vertex
  // colours.
  const Vec2 uv = white_uv(p);
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      const Rgb c = color_at(i, j);
      mesh.vertices.push_back({r.left + r.width() * static_cast<float>(i) / cols,
                               r.top + r.height() * static_cast<float>(j) / rows, uv.x, uv.y,
                               pack(rgb(c.r, c.g, c.b))});
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      // Rows hold cols + 1 vertices. Cell i = 2, j = 1 has a = 39, b = 40, c = 76 and d = 77,
      // giving the triangles 39-40-77 and 39-77-76, which share the diagonal a-d.
      const std::uint32_t a = static_cast<std::uint32_t>(j * (cols + 1) + i);
      const std::uint32_t b = a + 1, c = a + cols + 1, d = c + 1;
      mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
    }
  }
  append_mesh(p, mesh);
  // A band of the panel colour rounds the gradient's corners.
  stroke_rect_inside(p, r.expand(6), 12, {6, panel_color()});
}

// The wider dark stroke goes first so that it shows beside the lighter one, keeping the marker
// visible on bright and dark colours alike.
void marker(const Painter& p, Vec2 c) {
  stroke_circle(p, c, 7, {4, kShadowBlack});
  stroke_circle(p, c, 7, {2, text_color()});
}

// Sets the colour and both of its edited forms together, for a pick that comes from neither the
// gradients nor the typed code.
void take_color(ColorPickerState& s, Rgb& color, Rgb c) {
  color = c;
  s.hex = hex_digits(c);
  s.hsva = hsva_from_rgb(c);
}

}  // namespace

// One state serves several swatches: `slot` tells which of them is open, so a click on another
// swatch moves the picker there instead of closing it.
void color_swatch(ColorPickerState& state, GuiContext& ctx, const Rect& r, std::string_view label,
                  std::size_t slot, Rgb color) {
  // The slot number keeps the ids of swatches apart.
  const WidgetId id = kit::derived_id(kit::widget_id("swatch"), static_cast<int>(slot));
  const kit::Sensed s = kit::sense_click(ctx, r, id);
  const bool is_open = state.open && state.slot == slot;
  const float hover = hover_amount(ctx, id, s.hovered || s.held);
  const float t = is_open ? 1.0f : hover;
  const Painter p = window_painter(ctx);
  paint_row_frame(p, r, t);
  const float c = r.center().y;
  fill_circle(p, {r.left + 24, c}, 13, to_color(color));
  stroke_circle(p, {r.left + 24, c}, 13, {1, kRingWhite66});
  paint_text_at(p, {r.left + 47, c - 9}, label, 13, text_color(), true);
  paint_text_at(p, {r.left + 47, c + 9}, "#" + hex_digits(color), 12, muted_text_color(), false);
  paint_icon(p, r.right - 16, c, "chevron", 15, muted_text_color());
  if (s.ring) kit::paint_focus_ring(p, r, 12);
  if (s.clicked) {
    if (is_open) {
      state.open = false;
    } else {
      state.open = true;
      state.slot = slot;
      // The picker edits its own copies of the colour, so they are loaded on opening; otherwise it
      // would start from the values of the slot edited before.
      state.hsva = hsva_from_rgb(color);
      state.hex = hex_digits(color);
    }
  }
}

// Handles the gradients' input before painting them, so that the markers and the colour field
// follow a drag within the same frame.
void color_picker(ColorPickerState& state, GuiContext& ctx, Rgb& color) {
  const Rect P = kit::take_rect({kit::available_width(), 155});
  kit::sense_nothing(P);
  // The 187 on the right is kept for the quick colours and the hexadecimal input. With 400
  // available, the field is 209 wide and 112 high.
  const Rect F{P.left + 4, P.top + 5, P.right - 187, P.top + 117};
  const Rect B{F.left, P.top + 132, F.right, P.top + 146};
  const ImVec2 m = ImGui::GetIO().MousePos;

  const WidgetId spectrum = kit::widget_id("spectrum");
  // The two gradients are pointer-only: the keyboard reaches the colour through
  // the quick colours and the hexadecimal input.
  const kit::Sensed field = kit::sense_click(ctx, F, kit::derived_id(spectrum, 0),
                                             CursorShape::Crosshair, kit::Focusable::no);
  // A drag may leave the rectangle while held; the clamping in fraction_along then pins the value
  // to the edge.
  if (field.held) {
    state.hsva.s = fraction_along(m.x, F.left, F.width());
    // Screen y grows downwards while value grows upwards: 28 below the top of the 112 high field
    // gives 1 - 0.25 = 0.75.
    state.hsva.v = 1 - fraction_along(m.y, F.top, F.height());
  }
  const kit::Sensed hue =
      kit::sense_click(ctx, {B.left, B.top - 4, B.right, B.bottom + 4},
                       kit::derived_id(spectrum, 1), CursorShape::Crosshair, kit::Focusable::no);
  if (hue.held) state.hsva.h = fraction_along(m.x, B.left, B.width());

  const Painter p = window_painter(ctx);
  const Hsva now = state.hsva;
  paint_gradient(p, F, [&](int i, int j) {
    return rgb_from_hsva({now.h, static_cast<float>(i) / 36, 1 - static_cast<float>(j) / 12, 1});
  });
  paint_gradient(p, B, [](int i, int) {
    return rgb_from_hsva({static_cast<float>(i) / 36, 1, 1, 1});
  });
  marker(p, {F.left + now.s * F.width(), F.bottom - now.v * F.height()});
  marker(p, {B.left + now.h * B.width(), B.center().y});
  // The colour is written back only during a drag, so showing the picker does not alter it by a
  // round trip. state.hsva is not recomputed from the result, because a grey or black colour
  // carries no hue and the hue marker would lose its place.
  if (field.held || hue.held) {
    color = rgb_from_hsva(state.hsva);
    state.hex = hex_digits(color);
  }

  const WidgetId quick = kit::widget_id("quick");
  for (std::size_t i = 0; i < kQuickColors.size(); ++i) {
    // Four to a row; the integer division picks the row. Index 6 is column 2, row 1, so its centre
    // is 68 left of P.right and 57 below P.top.
    const Vec2 c{P.right - 150 + 41 * static_cast<float>(i % 4),
                 P.top + 20 + 37 * static_cast<float>(i / 4)};
    const kit::Sensed s = kit::sense_click(ctx, Rect::from_center(c, {30, 30}),
                                           kit::derived_id(quick, static_cast<int>(i)));
    const float h = hover_amount(ctx, s.id, s.hovered || s.held);
    fill_circle(p, c, 12 + 2 * h, to_color(kQuickColors[i]));
    stroke_circle(p, c, 13, {1, kRingWhite55});
    if (s.ring) kit::paint_focus_ring_circle(p, c, 14);
    // The gradients are already painted by now, so they show this pick on the next frame.
    if (s.clicked) take_color(state, color, kQuickColors[i]);
  }

  const Rect H{P.right - 187, P.top + 96, P.right - 26, P.top + 140};
  const WidgetId hex_id = kit::widget_id("hex-input");
  // The flag keeps the hover test true while another item is held active.
  const bool over = H.contains({m.x, m.y}) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  paint_row_frame(p, H, over || kit::active_id() == hex_id ? 1.0f : 0.0f);
  paint_text_at(p, {H.left + 13, H.center().y}, "#", 15, muted_text_color(), true);
  TextEntryOptions o;
  o.font = o.hint_font = text_font(16, true);
  o.text_color = text_color();
  o.hint_color = muted_text_color();
  // Leaves room for a pasted code with its "#", which parse_hex_input drops.
  o.max_chars = 7;
  const FieldResponse typed =
      text_entry(ctx, {H.left + 32, H.top, H.right - 32, H.bottom}, hex_id, state.hex, "", o);
  if (typed.changed) {
    // An incomplete code such as "6FAB" parses to none and leaves the colour alone. The typed text
    // is not rewritten, so the cursor and letter case stay as entered.
    if (const auto c = parse_hex_input(state.hex)) {
      color = *c;
      state.hsva = hsva_from_rgb(*c);
    }
  }
  if (icon_button(ctx, Rect::from_size({H.right - 31, H.top + 5}, {29, 34}), "copy-hex", "copy",
                  "Копировать цвет", muted_text_color())) {
    // Copies the current colour, not the typed text, which may be half finished.
    ImGui::SetClipboardText(("#" + hex_digits(color)).c_str());
  }
}

}  // namespace lumeko
