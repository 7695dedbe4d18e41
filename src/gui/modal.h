// Modal windows centred over the whole screen, each over a dimmed backdrop.
//
// Modals stack in the order they opened, wherever in a frame their code runs:
// one that opens while others are open goes on top of them, takes the pointer
// and the keyboard (the kit's Tab order stays inside it), and when it closes
// the one below it is on top again. A modal whose code stops showing it (its
// state went away) is taken out of the stack at the end of that frame.
//
// Only the top modal sees its backdrop clicked or Escape, and only while no
// pop-up was open above it when the frame began: the press or the key that
// closes a drop-down list closes only the list.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

struct ModalLook {
  Vec2 size;     // the window's outer size in points
  Vec2 padding;  // inner margin
  float rounding = 0;
  float border = 0;           // stroke width; 0 none
  Color fill = kTransparent;  // transparent: the modal paints its own background
  Color stroke = kTransparent;
  Color backdrop = kTransparent;  // laid over everything below the top modal
};

struct ModalFrame {
  bool shown = false;             // the window began: draw its body, then end_modal
  bool opening = false;           // the modal opened in this frame
  bool top = false;               // top-most, and no pop-up was open above it at the frame's start
  bool backdrop_clicked = false;  // top, not opening, a primary press outside the window
  bool escape = false;            // top, not opening, Escape pressed
  Rect rect;                      // the window
  int level = 0;                  // its place in the stack, 0 the lowest
  int windows = 0;                // windows begun for it, the modals below included
};

// Opens the modal on top of the stack unless it is open, and begins its
// window at its own place there. When `shown`, the body follows and then
// end_modal with the same frame; otherwise nothing else is to be done.
ModalFrame begin_modal(GuiContext& ctx, std::string_view name, const ModalLook& look);
// Ends the window begun by begin_modal; `close` takes the modal out of the
// stack (the one below it is on top from the next frame).
void end_modal(GuiContext& ctx, const ModalFrame& frame, bool close);

// Whether the modal is in the stack.
bool modal_open(GuiContext& ctx, std::string_view name);
// Takes the modal out of the stack; the others keep their places.
void close_modal(GuiContext& ctx, std::string_view name);

// A pop-up of the current frame that is not a toolkit popup (a drop-down list
// drawn as a floating area) is open: in the next frame no modal sees a
// backdrop click or Escape.
void note_popup_open(GuiContext& ctx);

// End of frame: modals that were not begun in this frame leave the stack.
// Run by end_frame.
void settle_modals(GuiContext& ctx);

}  // namespace lumeko
