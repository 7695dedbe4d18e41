// A global key combination as a passive key grab on the root window, taken for
// every state of NumLock and CapsLock so that the combination works with either on.
#pragma once

#include <X11/Xlib.h>

namespace lumeko::os {

class GlobalHotkey {
 public:
  // Ctrl+Shift+<keysym> on the root window of the default screen.
  GlobalHotkey(Display* d, KeySym key);
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  // Takes the grabs; false (and nothing held) when another client holds one of them.
  bool grab();
  void release();
  bool grabbed() const { return grabbed_; }

  // True once per press of the combination: key repeats while it is held do not count.
  bool is_press(const XEvent& event);

 private:
  Display* display_;
  Window root_;
  KeyCode keycode_;
  unsigned num_lock_mask_ = 0;
  bool grabbed_ = false;
  bool held_ = false;
};

}  // namespace lumeko::os
