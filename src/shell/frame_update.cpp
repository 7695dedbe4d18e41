/*
 * Runs one frame of the program. It takes the pending tray command, handles a request to close,
 * ticks the updater, and then either draws the window or, while hidden or minimized, does a
 * background step. Background steps finish a sign-in into a desktop, or turn an ended session back
 * into sign-in state that can resume. All of this works on the one AppState, whose desktop is
 * present only while signed in, and platform effects go through the host.
 */
#include "shell/frame_update.h"

namespace lumeko {

namespace {

void quit(AppState& app, FrameHost& host) {
  // Set first, so that any frame still arriving after this returns early in app_update and does no
  // more work.
  app.quitting = true;
  host.install_update(app.updater);
  host.close_window();
  host.request_redraw();
}

void restore_window(AppState& app, FrameHost& host) {
  if (app.tray) host.set_background_wake(false, false);
  app.hidden = false;
  host.show_window();
  host.request_redraw();
}

void visible_frame(AppState& app, FrameHost& host, std::optional<std::uint32_t> paste, bool busy) {
  host.request_redraw_after(kVisibleRedraw);
  if (!app.desktop) {
    // The saved look is read once and then kept in app.login_effect. Missing or unreadable bytes
    // give the default theme, so sign-in can be drawn either way.
    if (!app.login_effect) app.login_effect = login_effect_from(host.read_login_effect());
    host.apply_login_theme(*app.login_effect);
    if (app.tray) host.update_tray_icon(app.login_effect->animation);
  } else {
    host.apply_desktop_theme(*app.desktop);
  }
  host.draw_window(app, paste, busy);
}

}  // namespace

std::string_view updater_endpoint(const AppState& app) {
  // The result only borrows the text from app, so it must be used before the desktop or the
  // sign-in state changes.
  return app.desktop ? app.desktop->session_state.endpoint : app.login.endpoint_text;
}

Theme login_effect_from(const std::optional<std::string>& bytes) {
  if (!bytes) return Theme{};
  Result<Theme> theme = read_theme(*bytes);
  return theme ? *theme : Theme{};
}

void prepare_resume(LoginState& login, SessionState& session,
                    const std::optional<ChatTarget>& open_chat) {
  login.rejoin_room = std::move(session.rejoin);
  // Moving from an optional leaves it engaged, so the reset is what really empties the session's
  // copy.
  session.rejoin.reset();
  login.reopen_chat.reset();
  if (open_chat) login.reopen_chat = ReopenChat{session.user_name, open_chat->room, std::nullopt};
  login.resume_pending = true;
  login.resume_secret = device_key_of(session);
  login.status_text.clear();
}

void app_update(AppState& app, FrameHost& host) {
  const std::optional<std::uint32_t> paste = host.take_paste_request();
  if (app.quitting) return;
  const TrayCommand command = host.take_tray_command();

  if (!app.desktop && app.tray && host.overlay_hotkey_registered())
    host.unregister_overlay_hotkey();
  if (app.desktop) host.handle_tray_event(*app.desktop, app.hidden || !host.focused(), command);

  bool force = false;
  switch (command) {
    case TrayCommand::open:
    case TrayCommand::check_updates:
    case TrayCommand::open_last_chat:
      restore_window(app, host);
      if (command == TrayCommand::check_updates) {
        host.open_updates_window(app.updater);
        force = true;
      }
      break;
    case TrayCommand::quit:
      quit(app, host);
      return;
    default:
      break;
  }

  if (host.close_requested()) {
    if (!host.tray_available()) {
      quit(app, host);
      return;
    }
    host.cancel_close();
    host.hide_window();
    host.set_background_wake(true, app.desktop && in_call(*app.desktop));
    // Set before the visibility check below, so the frame that hides the window already continues
    // as a background frame.
    app.hidden = true;
    if (app.desktop) host.pause_desktop_media(*app.desktop);
  }

  const bool busy = app.desktop && desktop_busy(*app.desktop);
  host.updater_tick(app.updater, updater_endpoint(app), busy, force);

  const bool minimized = host.minimized();
  if (!app.hidden && !minimized) {
    visible_frame(app, host, paste, busy);
    return;
  }

  // Background frame.
  if (minimized) {
    // Only a minimized window schedules its next frame here; a hidden one had its background wake
    // set when it was closed to the tray. A running call selects a different interval.
    host.request_redraw_after(app.desktop && in_call(*app.desktop) ? kMinimizedCallRedraw
                                                                   : kMinimizedRedraw);
  }
  if (!app.desktop) {
    if (auto session = submit_sign_in(app.login, host.sign_in())) {
      app.desktop = new_desktop_state(std::move(*session));
      app.desktop->files = host.sign_in().desktop_file_services();
      app.desktop->screen_service = host.sign_in().screen_share_service();
    }
    return;
  }
  reopen_chat_step(app.login, app.desktop->session_state, host.sign_in().now());
  (void)host.desktop_background_step(*app.desktop);
  SessionState& session = app.desktop->session_state;
  if (session.ended) {
    // Everything the next sign-in needs must be copied out before the desktop is reset, because
    // session refers to an object inside it.
    prepare_resume(app.login, session, app.desktop->current_chat);
    host.set_tray_status_signed_out();
    app.desktop.reset();
    (void)submit_sign_in(app.login, host.sign_in());
    return;
  }
  // A call offer brings the window back and draws it in this same frame, without waiting for the
  // next redraw.
  if (session.call_offer) {
    restore_window(app, host);
    visible_frame(app, host, paste, busy);
  }
}

}  // namespace lumeko
