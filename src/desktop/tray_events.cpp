/*
 * Runs the tray side of one frame: it arms the overlay hotkey, carries out a tray command, and
 * then reports the resulting state back to the tray. The command comes before the icon and the
 * status, so a microphone toggled here shows in the same frame. The chat of the latest
 * notification is remembered in the desktop, which lets a later tray command open it. What the
 * tray was last told about the call and the unread count is kept there too, so an unchanged status
 * is not sent again.
 */
#include "desktop/tray_events.h"

#include "session/session.h"
#include "session/voice.h"
#include "tray/platform/popup.h"

namespace lumeko {

void TrayWindowLink::set_overlay_hotkey(bool on) {
  lumeko::set_overlay_hotkey(tray_, on);
}

void TrayWindowLink::update_tray_icon(bool muted, std::uint8_t overlay, bool animation) {
  lumeko::update_tray_icon(tray_, muted, overlay, animation);
}

void TrayWindowLink::set_tray_status(std::uint8_t in_call, std::uint64_t unread, bool balloon) {
  lumeko::set_tray_status(tray_, in_call, unread, balloon);
}

std::uint64_t count_marked_rooms(const SessionState& session) {
  std::uint64_t n = 0;
  for (const auto& [key, room] : session.rooms)
    if (room.unread || session.settings.marked.contains(key.room)) ++n;
  return n;
}

namespace {

// The overlay's row in the popup: 2 without an overlay, else 1 shown, 0 hidden.
std::uint8_t overlay_row(const DesktopState& desktop) {
  const Games& games = desktop.session_state.settings.games;
  if (!in_call(desktop) || !games.overlay || games.streamer) return 2;
  return desktop.overlay_state.hidden_by_hotkey ? 0 : 1;
}

// Step 4: whether this frame's notification shows a balloon.
bool take_notification(DesktopState& desktop, bool may_notify) {
  SessionState& s = desktop.session_state;
  if (!s.last_notification) return false;
  // The notification is taken out before the gates are looked at, so one that arrives while
  // balloons are not allowed is dropped, not shown later.
  ChatTarget chat = std::move(*s.last_notification);
  s.last_notification.reset();
  const bool may = may_notify && !s.sharing_screen && !s.settings.games.streamer &&
                   s.settings.card.mood != do_not_disturb;
  if (!may) return false;
  const Instant now = s.now();
  // Without a remembered chat the balloon is due at once. Otherwise 3 whole seconds since the last
  // one are too few and 4 are enough. The chat is replaced even when no balloon is due, so the
  // tray opens the newest one.
  const bool due =
      !desktop.notified_chat || whole_seconds(desktop.balloon_at, now) > kBalloonQuietSeconds;
  desktop.notified_chat = std::move(chat);
  if (due) desktop.balloon_at = now;
  return due;
}

}  // namespace

void handle_tray_event(DesktopState& desktop, DesktopTray* tray, bool may_notify,
                       TrayCommand command) {
  SessionState& s = desktop.session_state;
  const Games& games = s.settings.games;
  // 1. The overlay hotkey only where it is useful.
  if (tray) tray->set_overlay_hotkey(in_call(desktop) && games.overlay && !games.streamer);
  // 2. The commands that concern the desktop.
  switch (command) {
    case TrayCommand::toggle_mic:
      if (in_call(desktop)) toggle_microphone(desktop);
      break;
    case TrayCommand::toggle_overlay:
      desktop.overlay_state.hidden_by_hotkey = !desktop.overlay_state.hidden_by_hotkey;
      break;
    case TrayCommand::open_last_chat: {
      std::optional<ChatTarget> chat = std::move(desktop.notified_chat);
      // Moving from an optional leaves it engaged, so it has to be emptied by hand.
      desktop.notified_chat.reset();
      // The room may have gone since its balloon was shown.
      if (chat && find_room(s, *chat)) {
        desktop.friends_page = false;
        open_chat(desktop, std::move(chat));
      }
      break;
    }
    default:
      break;
  }
  // 3-4.
  const std::uint64_t unread = count_marked_rooms(s);
  // Runs even without a tray, so that a pending notification does not wait for one to appear.
  const bool balloon = take_notification(desktop, may_notify);
  if (!tray) return;
  // 5. The icon follows the microphone and the overlay.
  const bool muted = s.audio && s.audio->capture->muted.load();
  tray->update_tray_icon(muted, overlay_row(desktop), s.settings.theme.animation);
  // 6. The status, only when something changed.
  const std::uint8_t call = in_call(desktop) ? 1 : 0;
  // The starting value 2 matches neither call state and so forces the first report. A due balloon
  // forces one even when the numbers are unchanged.
  if (desktop.tray_in_call == 2 || desktop.tray_in_call != call || desktop.tray_unread != unread ||
      balloon) {
    desktop.tray_in_call = call;
    desktop.tray_unread = unread;
    tray->set_tray_status(call, unread, balloon);
  }
}

}  // namespace lumeko
