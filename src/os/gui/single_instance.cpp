/*
 * Uses ownership of an X selection as the mark of the running copy: a new start messages the
 * owner, or claims the selection for its own tray window.
 */
#include "os/gui/single_instance.h"

#include "os/gui/x11_display.h"

namespace lumeko::os {

HandOver hand_over_to_running(Display* d) {
  const Window owner = XGetSelectionOwner(d, intern_atom(d, kInstanceSelection));
  if (owner == None) return HandOver::none_running;
  // Zeroed because is_show_request refuses a message with any nonzero data word.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = owner;
  ev.xclient.message_type = intern_atom(d, kShowMessage);
  ev.xclient.format = 32;
  XErrorTrap trap(d);
  const Status sent = XSendEvent(d, owner, False, NoEventMask, &ev);
  if (sent == 0 || trap.failed()) return HandOver::failed;
  return HandOver::handed_over;
}

bool claim_instance(Display* d, Window tray) {
  const Atom selection = intern_atom(d, kInstanceSelection);
  XSetSelectionOwner(d, selection, tray, CurrentTime);
  // XSetSelectionOwner returns no result, so the owner is read back to learn whether the claim
  // took.
  return XGetSelectionOwner(d, selection) == tray;
}

bool is_show_request(Display* d, Window tray, const XEvent& event) {
  if (event.type != ClientMessage) return false;
  const XClientMessageEvent& m = event.xclient;
  if (m.window != tray || m.format != 32) return false;
  if (m.message_type != intern_atom(d, kShowMessage)) return false;
  for (long v : m.data.l) {
    if (v != 0) return false;  // the request carries no arguments
  }
  return true;
}

}  // namespace lumeko::os
