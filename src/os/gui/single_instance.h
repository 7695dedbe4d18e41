// One running copy per X display: the tray window owns a selection, and a second
// start sends the owner a "show" client message and ends.
#pragma once

#include <X11/Xlib.h>

namespace lumeko::os {

inline constexpr const char* kInstanceSelection = "LUMEKO_TRAY_V1";
inline constexpr const char* kShowMessage = "LUMEKO_SHOW";

enum class HandOver : unsigned char {
  none_running,  // no copy owns the selection: start normally
  handed_over,   // the running copy was asked to show itself: end now
  failed,        // a copy owns it but the message could not be sent: start normally
};

// Looks for a running copy on the display and asks it to show its window.
HandOver hand_over_to_running(Display* d);

// Makes `tray` the owner of the instance selection; true when it took.
bool claim_instance(Display* d, Window tray);

// True only for a well-formed show request addressed to `tray`. Every other
// message another process may send is not acted on.
bool is_show_request(Display* d, Window tray, const XEvent& event);

}  // namespace lumeko::os
