// The signed-in desktop and the notification-area icon: the overlay hotkey
// only during a call with the overlay on outside streamer mode, the tray
// commands that concern the desktop, new-message balloons (gated and at most
// one every 4 s), and the tray's tooltip, unread count and popup status.
#pragma once

#include <cstdint>

#include "desktop/state.h"
#include "tray/tray.h"

namespace lumeko {

// What the desktop tells the tray; the program's one wraps its TrayState.
class DesktopTray {
 public:
  virtual ~DesktopTray() = default;
  virtual void set_overlay_hotkey(bool on) = 0;
  // overlay: 0 hidden, 1 shown, 2 no overlay row.
  virtual void update_tray_icon(bool muted, std::uint8_t overlay, bool animation) = 0;
  virtual void set_tray_status(std::uint8_t in_call, std::uint64_t unread, bool balloon) = 0;
};

// The tray of the program.
class TrayWindowLink final : public DesktopTray {
 public:
  explicit TrayWindowLink(TrayState& tray) : tray_(tray) {}
  void set_overlay_hotkey(bool on) override;
  void update_tray_icon(bool muted, std::uint8_t overlay, bool animation) override;
  void set_tray_status(std::uint8_t in_call, std::uint64_t unread, bool balloon) override;

 private:
  TrayState& tray_;
};

// A balloon waits at least this long after the last one (whole seconds above 3).
inline constexpr std::int64_t kBalloonQuietSeconds = 3;

// Every frame while signed in, before anything is drawn. `tray` is null when
// there is no tray window; `may_notify` while the window is hidden or unfocused.
void handle_tray_event(DesktopState& desktop, DesktopTray* tray, bool may_notify,
                       TrayCommand command);

// Rooms that are unread or marked unread.
std::uint64_t count_marked_rooms(const SessionState& session);

}  // namespace lumeko
