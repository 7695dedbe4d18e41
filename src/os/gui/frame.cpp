/*
 * Answers the title bar's questions from SDL's current window flags, so no window state is kept
 * here, and starts a window drag by speaking to the X server directly. The drag has a fixed order:
 * locate the pointer, tell our own window the button is up, give up the pointer, then ask the
 * window manager to take over.
 */
#include "os/gui/frame.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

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

void start_window_move(Window& w) {
  SDL_SysWMinfo info;
  // SDL reads this version before it fills the struct. Under another video driver, such as
  // Wayland, there is no X window and the function returns.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.sdl(), &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  const ::Window win = info.info.x11.window;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, win, &root, &child, &rx, &ry, &wx, &wy, &mask)) return;
  // The window manager takes the pointer and sees the real release; tell the
  // window that the button is up so that the GUI does not keep it held.
  XEvent up{};
  up.xbutton.type = ButtonRelease;
  up.xbutton.display = d;
  up.xbutton.window = win;
  up.xbutton.root = root;
  up.xbutton.x = wx;
  up.xbutton.y = wy;
  up.xbutton.x_root = rx;
  up.xbutton.y_root = ry;
  up.xbutton.state = mask;
  up.xbutton.button = Button1;
  up.xbutton.same_screen = True;
  XSendEvent(d, win, False, ButtonReleaseMask, &up);
  // The button press left this client with an implicit pointer grab, which would keep the window
  // manager from grabbing the pointer for the move.
  XUngrabPointer(d, CurrentTime);
  XEvent move{};
  move.xclient.type = ClientMessage;
  move.xclient.window = win;
  move.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  move.xclient.format = 32;
  move.xclient.data.l[0] = rx;
  move.xclient.data.l[1] = ry;
  move.xclient.data.l[2] = 8;  // move
  move.xclient.data.l[3] = Button1;
  move.xclient.data.l[4] = 1;  // a normal application
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &move);
  XFlush(d);
}

}  // namespace lumeko::os
