// The whole content of the main window on a visible frame: the program's own
// title bar with the window buttons and the resize borders, and below it the
// signed-in page or, while signed out, the sign-in page with its rules page
// and its card, plus the start-up splash.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/context.h"
#include "shell/app_state.h"
#include "shell/login.h"

namespace lumeko {

struct Painter;

// What the frame's buttons and the card ask of the window and the program.
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  virtual bool maximized() = 0;
  virtual void toggle_maximized() = 0;
  virtual void minimize() = 0;
  virtual void request_close() = 0;  // handled by the next frame's close step
  virtual void start_move() = 0;     // a drag from the title bar
  virtual bool tray_available() = 0;
  // Leaving the signed-in page: no call, no unread messages, no balloon.
  virtual void set_tray_status_signed_out() = 0;
  virtual SignInServices& sign_in() = 0;
  // The update badge: the updater's services, and quitting once it started
  // the installer.
  virtual UpdaterServices& updater_services() = 0;
  virtual void close_window() = 0;
};

void login_screen(GuiContext& ctx, AppState& app, ScreenHost& host,
                  std::optional<std::uint32_t> paste, bool busy);

// The sign-in backdrop over a rectangle: with a sign-in look, its background
// colour and over it its background value as the wallpaper painter shows it
// (intensity, wall colour and landscape switch of the look); without one, the
// panel backdrop in the accent.
void render_login_backdrop(const Painter& painter, const Rect& rect, const Theme* look,
                           bool animated);

}  // namespace lumeko
