// The per-frame update of the frame object: tray commands and close requests
// become window actions, the updater ticks, a hidden or minimised window runs
// a reduced background frame, a visible one applies the theme and draws the
// whole window. What it does to the window, the tray, the updater and the
// screens goes through FrameHost, so the order of steps can be followed
// headless.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/app_state.h"
#include "shell/login.h"
#include "tray/tray.h"

namespace lumeko {

class FrameHost {
 public:
  virtual ~FrameHost() = default;
  // Inputs of this frame.
  virtual std::optional<std::uint32_t> take_paste_request() = 0;
  virtual TrayCommand take_tray_command() = 0;
  virtual bool close_requested() = 0;  // this frame: title bar, Alt+F4 or the system
  virtual bool minimized() = 0;
  virtual bool focused() = 0;
  virtual bool tray_available() = 0;  // the notification-area icon exists
  virtual bool overlay_hotkey_registered() = 0;
  // Window actions.
  virtual void cancel_close() = 0;
  virtual void show_window() = 0;  // visible, not minimised, focused
  virtual void hide_window() = 0;
  virtual void close_window() = 0;
  virtual void request_redraw() = 0;
  virtual void request_redraw_after(double seconds) = 0;
  // Tray.
  virtual void unregister_overlay_hotkey() = 0;
  virtual void set_background_wake(bool on, bool fast) = 0;
  virtual void update_tray_icon(bool animation) = 0;
  virtual void set_tray_status_signed_out() = 0;
  // Updater.
  virtual void updater_tick(UpdaterState& updater, std::string_view endpoint_text, bool busy,
                            bool force) = 0;
  virtual void open_updates_window(UpdaterState& updater) = 0;
  virtual void install_update(UpdaterState& updater) = 0;  // at quit: never restarts
  // Screens.
  virtual void handle_tray_event(DesktopState& desktop, bool inactive, TrayCommand command) = 0;
  virtual void pause_desktop_media(DesktopState& desktop) = 0;
  // True when the window must show again (a call rings) or the session ended.
  virtual bool desktop_background_step(DesktopState& desktop) = 0;
  virtual std::optional<std::string> read_login_effect() = 0;  // "login-effect.json" bytes
  virtual void apply_login_theme(const Theme& theme) = 0;
  virtual void apply_desktop_theme(DesktopState& desktop) = 0;
  virtual void draw_window(AppState& app, std::optional<std::uint32_t> paste, bool busy) = 0;
  virtual SignInServices& sign_in() = 0;
};

// Redraw cadence of a minimised window: in a call and otherwise.
inline constexpr double kMinimizedCallRedraw = 0.120, kMinimizedRedraw = 1.0;
inline constexpr double kVisibleRedraw = 60.0;

void app_update(AppState& app, FrameHost& host);

// A session that ended hands its voice room, the chat that was open and its
// device key to the automatic sign-in; `desktop` is dropped by the caller.
void prepare_resume(LoginState& login, SessionState& session,
                    const std::optional<ChatTarget>& open_chat);

// The sign-in look from the bytes of "login-effect.json": the default theme
// when there are none or they are no valid theme.
Theme login_effect_from(const std::optional<std::string>& bytes);

// The endpoint the updater checks: the session's while signed in, else the
// sign-in card's.
std::string_view updater_endpoint(const AppState& app);

}  // namespace lumeko
