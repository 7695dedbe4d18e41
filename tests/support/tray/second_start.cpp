// A second program start as the shell begins one: it hands over to the running
// copy on the display and ends with 0, or ends with 3 when there is none.
#include "tray/tray.h"

int main() {
  return lumeko::hand_over_to_running_copy() ? 0 : 3;
}
