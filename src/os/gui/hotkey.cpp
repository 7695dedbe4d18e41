/*
 * Grabs one key with Ctrl+Shift on the root window and turns the key events that follow into
 * single presses. Both grab() and release() cover the same four lock-key variants, because X
 * matches a grab's modifiers exactly. The caller must pass releases to is_press() too: held_
 * blocks a second press until the release clears it.
 */
#include "os/gui/hotkey.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "os/gui/x11_display.h"

namespace lumeko::os {
namespace {

constexpr unsigned kModifiers = ControlMask | ShiftMask;
constexpr unsigned kRelevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// NumLock has no fixed modifier bit, so it is looked up in the server's map of eight rows of
// max_keypermod keycodes. A match in row 4, for example, gives 1 << 4 = 16, which is Mod2Mask;
// without a match the mask is 0.
unsigned find_num_lock_mask(Display* d) {
  unsigned mask = 0;
  const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(d);
  if (map == nullptr) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (num_lock != 0 && map->modifiermap[mod * map->max_keypermod + k] == num_lock) {
        mask = 1u << mod;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

GlobalHotkey::GlobalHotkey(Display* d, KeySym key)
    : display_(d), root_(DefaultRootWindow(d)), keycode_(XKeysymToKeycode(d, key)) {
  num_lock_mask_ = find_num_lock_mask(d);
  // Held keys then repeat as presses without releases, which is_press() filters out.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
}

GlobalHotkey::~GlobalHotkey() {
  release();
}

bool GlobalHotkey::grab() {
  if (grabbed_) return true;
  if (keycode_ == 0) return false;
  const unsigned locks[] = {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  XErrorTrap trap(display_);
  for (unsigned lock : locks) {
    XGrabKey(display_, keycode_, kModifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
  }
  // One refused variant undoes all four, so the hotkey never works in just some lock states.
  if (trap.failed()) {
    for (unsigned lock : locks)
      XUngrabKey(display_, keycode_, kModifiers | lock, root_);
    return false;
  }
  grabbed_ = true;
  held_ = false;
  return true;
}

void GlobalHotkey::release() {
  if (!grabbed_) return;
  const unsigned locks[] = {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  XErrorTrap trap(display_);
  for (unsigned lock : locks)
    XUngrabKey(display_, keycode_, kModifiers | lock, root_);
  grabbed_ = false;
  held_ = false;
}

bool GlobalHotkey::is_press(const XEvent& event) {
  if (!grabbed_ || event.xany.send_event) return false;
  if (event.type != KeyPress && event.type != KeyRelease) return false;
  const XKeyEvent& k = event.xkey;
  if (k.keycode != keycode_ || k.root != root_) return false;
  if (event.type == KeyRelease) {
    held_ = false;
    return false;
  }
  // CapsLock and NumLock are masked out before comparing, while Alt or Super held as well makes
  // the combination differ.
  if ((k.state & kRelevant) != kModifiers) return false;
  if (held_) return false;
  held_ = true;
  return true;
}

}  // namespace lumeko::os
