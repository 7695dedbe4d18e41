// Losing the X server: Xlib ends the program from inside whatever call
// noticed it, past every owner on the stack. While the guard lives, that end
// still writes "closed" when no page did.
#pragma once

#include "wizard/wizard.h"

namespace lumeko {

namespace os {
class Window;
}

class DisplayLossGuard {
 public:
  DisplayLossGuard(os::Window& window, WizardApp& app);
  ~DisplayLossGuard();
  DisplayLossGuard(const DisplayLossGuard&) = delete;
  DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

 private:
  void* display_ = nullptr;  // Display*, none without an X11 window
};

}  // namespace lumeko
