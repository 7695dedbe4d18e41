// Internal: the per-frame state of a GUI context (context.cpp, style.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/style.h"

namespace lumeko {

struct GuiContext::State {
  GuiStyle dark;
  GuiStyle light = [] {
    GuiStyle s;
    s.visuals = light_visuals();
    return s;
  }();
  ThemePreference preference = ThemePreference::Dark;
  std::optional<GuiStyle> applied;  // last style written into the toolkit's style
  double time = 0;
  double previous_time = 0;
  float delta = 1.0f / 60;
  std::uint64_t frame = 0;
  bool in_frame = false;
  // The toolkit context that was current when this frame began (another
  // window's frame this one runs inside), made current again when it ends.
  ImGuiContext* outer = nullptr;
  Vec2 screen{800, 600};
  float pixels_per_point = 1;
  bool focused = true;     // the window has input focus (from Focus events)
  bool had_input = false;  // this frame's input carried events
  bool presses = false;    // the toolkit took buttons, keys or text this frame
  // Input not yet handed to the toolkit (see hand_over_input), and the
  // modifier keys as last handed over.
  std::vector<InputEvent> held;
  int modifiers_down = 0;
  std::vector<std::string> dropped;  // files dropped with this frame's input
  std::optional<double> repaint_after;
  std::optional<CursorShape> cursor;
  std::string clipboard_buffer;  // keeps the text handed to the toolkit alive
};

// Writes the style into the toolkit's style (colours, radii, spacing).
void apply_style_to_toolkit(const GuiStyle& s);

}  // namespace lumeko
