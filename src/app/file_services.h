// The program's transfer and clipboard services for the desktop: the transfer
// jobs on the run time, the image preparation and the X clipboard's picture.
#pragma once

#include <functional>

#include "desktop/state.h"
#include "net/runtime.h"

namespace lumeko {

// Fills the transfers, fetches, paste and image loading of `files`; `wake`
// asks the UI for a frame, also while the window is hidden.
void add_program_transfers(FileServices& files, Runtime& runtime, std::function<void()> wake);

}  // namespace lumeko
