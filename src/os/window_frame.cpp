/*
 * Reads a window's maximised and focused state from SDL's current window flags, and toggles
 * between maximised and restored by that reading.
 */
#include "os/window_frame.h"

#include <SDL.h>

namespace lumeko::os {

bool window_maximized(const Window& w) {
  return (SDL_GetWindowFlags(w.sdl()) & SDL_WINDOW_MAXIMIZED) != 0;
}

void toggle_maximized(Window& w) {
  if (window_maximized(w))
    SDL_RestoreWindow(w.sdl());
  else
    SDL_MaximizeWindow(w.sdl());
}

bool window_focused(const Window& w) {
  return (SDL_GetWindowFlags(w.sdl()) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

}  // namespace lumeko::os
