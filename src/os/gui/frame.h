// What the program's own title bar asks of the main window beyond the window
// class: the maximised state and focus, through the window manager where it
// supports them.
#pragma once

#include "os/gui/window.h"

namespace lumeko::os {

bool window_maximized(const Window& w);
void toggle_maximized(Window& w);
bool window_focused(const Window& w);
// Hands a press of the primary button over to the window manager, which then
// moves the window with the pointer (nothing happens without one). The
// program sees the button released at once.
void start_window_move(Window& w);

}  // namespace lumeko::os
