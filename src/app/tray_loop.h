// The tray as the program runs it: the tray window and its icon beside the main
// window, and the event loop's wait, which also watches the tray window's input
// and its timers so that a hidden window still gets its frames.
#pragma once

#include <memory>
#include <vector>

#include "gui/context.h"
#include "tray/tray.h"

namespace lumeko {

namespace os {
class Window;
}

class TrayWaker;

// A wake-up posted from another thread (a background job's redraw) while a
// frame is due within this long waits for that frame instead of running one
// of its own: one frame of the 25-a-second animations, so the mascot's new
// pictures (15 a second) and the landscape (0.04 s) share their frames.
inline constexpr double kWakeJoinsFrameSeconds = 0.045;
bool wake_waits_for_frame(double seconds_to_frame);

class AppTray {
 public:
  // Creates the tray window and docks the icon with the brand fox. Without a
  // display or a tray window the program runs without one.
  AppTray(os::Window& window, GuiContext& gui);
  // Removes the icon and the tray window.
  ~AppTray();
  AppTray(const AppTray&) = delete;
  AppTray& operator=(const AppTray&) = delete;

  TrayState& state() { return state_; }
  // The hidden tray window exists.
  bool exists() const { return state_.window != nullptr; }

  // Waits up to `seconds` for a reason to run a frame: window input, a paint
  // the tray or a background job posted, or the time running out. Meanwhile it
  // handles the tray window's input and runs its due timers. Returns the
  // window's input events of the frame.
  std::vector<InputEvent> wait(os::Window& window, double seconds);

 private:
  TrayState state_;
  std::unique_ptr<TrayWaker> waker_;
};

}  // namespace lumeko
